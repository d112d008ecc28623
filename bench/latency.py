#!/usr/bin/env python3
"""Latency rows: how long a drop-in, or a mail, waits before the service acts
on it while it waits out a timer period of an hour.

Drop-in ([Other] WatchDropIns=1): the service runs in the foreground; at
least MinTickSeconds after its last tick the bench writes a personnel file
and a schedule whose one task missed its sample, and times the moment the
non-compliance mail reaches the SMTP sink. Mail ([LabMail] Protocol=imap,
Idle=1): the same, from a lab report delivered into the mailbox to its
receipt rule's mail in the sink. Medians of the rounds; the goal is under
10 s for each.

Reads the TEST_* variables of DIR/servers.env from the environment.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ENV = os.environ
MIN_TICK_SECONDS = 5


def log(text):
    print(f"    {text}", flush=True)


def store_xml(root, container, entries):
    out = f'<?xml version="1.0" encoding="UTF-8"?>\r\n<{root}>\r\n\t<{container}>\r\n'
    for entry in entries:
        out += "\t\t<entry>\r\n"
        for name, value in entry:
            out += f'\t\t\t<field name="{name}">{value}</field>\r\n'
        out += "\t\t</entry>\r\n"
    return out + f"\t</{container}>\r\n</{root}>\r\n"


def personnel():
    return store_xml("Personnel", "people", [[
        ("PersonnelID", "1"), ("Username", "JDoe"), ("FirstName", "Jane"), ("LastName", "Doe"),
        ("Email", "jane.doe@karrowin.test"), ("FieldEmail", "jane.field@karrowin.test"),
        ("CellNumber", ""), ("CountryCode", "")]])


def days_now():
    """The store's date-time: days since 1899-12-30, local time."""
    t = time.time() - time.timezone + (3600 if time.localtime().tm_isdst > 0 else 0)
    return t / 86400 + 25569


def schedule(event, timing="1 days after"):
    start = int(days_now()) - 3 + 0.5  # three days overdue
    tasks = store_xml("schedule", "tasks", [[
        ("ProjectID", "P40"), ("ScheduleID", "5"), ("Task", "1"), ("TaskName", "Soil boring"),
        ("Description", "bench"), ("PermitRequired", "0"), ("Status", "In Progress"), ("Reoccurring", "0"),
        ("Reoccurrence", ""), ("AllDayEvent", "1"), ("StartDate", f"{start:.6f}"),
        ("Priority", "Normal"), ("MediaType", "Solid"), ("SubMediaType", "Soil"),
        ("Variances", ""), ("Methodology", ""), ("CaptureMethod", ""), ("LabName", ""),
        ("LabID", "4")]])
    rules = store_xml("ScheduleNotifications", "rules", [[
        ("ProjectID", "P40"), ("ScheduleID", "5"), ("NotificationID", "1"), ("Event", event),
        ("Type", "Email"), ("Personnel", "Jane, Doe*1"), ("Timing", timing),
        ("SendToField", "0"), ("FieldSendMethod", "0")]])
    return tasks, rules


def settings(appdata, store, extra):
    folder = os.path.join(appdata, "KOVA", "Karrowin4", "Network")
    os.makedirs(folder)
    host = ENV["TEST_HOST"]
    sections = {
        "Other": [f"DatastoreDir={store}", "Timer=60", f"CAFile={ENV['TEST_CA_FILE']}",
                  "NetTimeout=10", f"MinTickSeconds={MIN_TICK_SECONDS}"],
        "EMail": [f"Server={host}", f"Port={ENV['TEST_SMTP_PORT']}",
                  f"Username={ENV['TEST_SMTP_USER']}", f"Password={ENV['TEST_SMTP_PASSWORD']}",
                  "useTLS=1"],
        "LabMail": [],
    }
    for section, line in extra:
        sections[section].append(line)
    text = "".join(f"[{s}]\r\n" + "".join(f"{k}\r\n" for k in keys) for s, keys in sections.items())
    path = os.path.join(folder, "data_service.ini")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)


def sink_count():
    return len(os.listdir(ENV["TEST_SMTP_SINK_DIR"]))


def wait_for(done, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return time.monotonic()
        time.sleep(0.02)
    sys.exit(f"bench: {what} did not happen within {seconds} s")


def one_round(binary, work, round_no, extra, trigger, prepare=None):
    appdata = os.path.join(work, f"appdata-{round_no}")
    store = os.path.join(work, f"store-{round_no}")
    os.makedirs(os.path.join(store, "Service"))
    settings(appdata, store, extra)
    if prepare:
        prepare(store)
    out = open(os.path.join(work, f"out-{round_no}.txt"), "w+")
    service = subprocess.Popen([binary, "--appdata", appdata], stdout=out,
                               stderr=subprocess.STDOUT, env=dict(ENV, LANG="C.UTF-8"))
    try:
        wait_for(lambda: "started; tick:" in open(out.name).read(), 60, "the start")
        time.sleep(MIN_TICK_SECONDS + 1)  # measured from past the least gap after a tick
        before = sink_count()
        start = time.monotonic()
        trigger(store)
        try:
            end = wait_for(lambda: sink_count() > before, 60, "the notification")
        except SystemExit:
            log(open(out.name).read())
            log(open(os.path.join(appdata, "KOVA", "Karrowin4", "Logs",
                                  "network_service.xml")).read())
            raise
        return end - start
    finally:
        service.terminate()
        service.wait(30)
        out.close()
        shutil.rmtree(appdata)
        shutil.rmtree(store)


def drop_store_files(store, event, timing):
    tasks, rules = schedule(event, timing)
    service = os.path.join(store, "Service")
    for name, text in (("Personnel.xml", personnel()), ("Schedule.xml", tasks),
                       ("ScheduleNotifications.xml", rules)):
        with open(os.path.join(service, ".drop"), "w") as f:
            f.write(text)
        os.rename(os.path.join(service, ".drop"), os.path.join(service, name))


def drop_in(store):
    drop_store_files(store, "Non-compliant: Sample Not Collected", "1 days after")


# The lab mailbox over IMAP with IDLE; handled messages are deleted.
IMAP_SETTINGS = [("LabMail", line) for line in (
    f"Server={ENV.get('TEST_HOST', '')}", f"Port={ENV.get('TEST_IMAP_PORT', '')}",
    f"Username={ENV.get('TEST_POP3_USER', '')}", f"Password={ENV.get('TEST_POP3_PASSWORD', '')}",
    "useTLS=1", "Protocol=imap", "Idle=1")]


def lab_rule(store):
    drop_store_files(store, "Received by Lab", "")


def deliver_lab_report(store):
    """A lab's receipt of a sample of the task, put into the Maildir's INBOX
    as a delivery agent does (tmp, then new)."""
    raw = ("From: Northfield Lab <lab@northfield.test>\r\nTo: labmail@karrowin.test\r\n"
           "Subject: Lab sample received\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
           "Project ID: P40 \r\n\r\nSample Number: S4 \r\n\r\nLab Reference ID: LR-9 \r\n\r\n"
           "Parameters: pH\r\n\r\nDate Received: 01/06/2026\r\n\r\n"
           "Laboratory: Northfield Analytical\r\n\r\nCOC: 4471\r\n").encode()
    maildir = ENV["TEST_POP3_MAILDIR"]
    name = f"{time.time_ns()}.M{os.getpid()}.karrowin-bench,S={len(raw)}"
    tmp = os.path.join(maildir, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(raw)
    if os.geteuid() == 0:
        os.chown(tmp, int(ENV["TEST_MAIL_UID"]), int(ENV["TEST_MAIL_GID"]))
    os.rename(tmp, os.path.join(maildir, "new", name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="karrowin-latency-")
    os.chmod(work, 0o755)
    results = {}
    try:
        figures = [one_round(args.binary, work, r, [("Other", "WatchDropIns=1")], drop_in)
                   for r in range(args.rounds)]
        log("drop-in to its notification: " + ", ".join(f"{s:.2f} s" for s in figures))
        results["dropin_latency"] = {"seconds": figures, "median": statistics.median(figures)}
        figures = [one_round(args.binary, work, args.rounds + r, IMAP_SETTINGS, deliver_lab_report,
                             lab_rule) for r in range(args.rounds)]
        log("mail to its notification: " + ", ".join(f"{s:.2f} s" for s in figures))
        results["mail_latency"] = {"seconds": figures, "median": statistics.median(figures)}
    finally:
        shutil.rmtree(work)
    with open(args.out, "w") as f:
        json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
