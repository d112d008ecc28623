#!/usr/bin/env python3
"""kill -9 at random and at aimed moments of the service's ticks, against the test servers.

Each round feeds reports of every kind into the mailbox and onto the FTP
server, or with --protocol sftp the SFTP server (sample mails with an attached sample file, lab mails, one with its
results and PDF certificate, sample, station, borehole, project and lab
result files), sometimes drops the personnel file into the store while the
service runs, starts build/NetworkDataService with a one-second period and
ends it: one round in ten with SIGTERM (a clean stop), the others with
SIGKILL, after a random time or at a moment that matters, found by watching
the store, the SMTP sink and the SMS stub with inotify (a message accepted,
a report filed, a ledger entry made, a file being replaced whole). The
schedule's rules deliver by e-mail, SMS, internal message and forwarding of
the task's schedule, to recipients the sink takes, one it refuses for now
(retried) and one it refuses for good (a dead letter).

With --mail imap the service drains the mailbox over IMAP and moves each
handled message to a processed folder; kills are also aimed between a
message's record in the intake ledger and its move. A message gone from
INBOX must then be in that folder, once.

After each kill, while nothing runs, the check notes what the kill's moment
allows, from outside: the report whose "being handled" mark the intake
ledger holds open may be handled once more (with its history entries,
events and notifications), and the delivery whose effect (a mail the sink
accepted, an SMS request, an internal message, a history record, a dead
letter) is newer than the delivery ledger's last entry may be made once
more. Nothing else may be repeated, and a clean stop allows nothing.

Invariants after every round:
  - a killed run ended by the kill, a stopped one with status 0 within a
    minute; any other end fails the round;
  - a report gone from its server has been handled: its history entry, its
    filed files, its events delivered or queued;
  - every repeated report, mail, SMS, internal message, history record and
    dead letter is one a kill's moment allowed, each allowance used once;
  - a report kept aside (the service was killed twice in a row while handling
    it) is accounted for, not lost: it stays on its server, and before the
    last runs a person's --release lets them handle it like any other;
  - each report gone from its server shows once in the intake journal as
    --reports reads it, and its files hold no more records of it than the
    kills' moments allowed; no line of the journal is torn;
  - the ledgers stay small.
After the last clean runs: every report handled, every delivery made once
(the refused-for-now recipient's e-mail still waits, the refused-for-good
one is a dead letter), no temporary file left.

The test servers come from the environment (tests/servers/start DIR, then
source DIR/servers.env). With KARROWIN_TEST_USER set (scripts/test makes that
user), the service runs as that user, as installed: its app-data folder is
the user's, the store is shared through the user's group (setgid folders the
group may write) and the store's drop-ins stay files of this account, mode
0644. Routine progress goes to stdout; the exit status is 0 when every
invariant held."""

import argparse
import ctypes
import email.message
import email.policy
import hashlib
import json
import os
import pwd
import quopri
import random
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
REPORT = r"K[0-9a-f]{6}[nb]\d{5}x"

# The people of the store: crew 1 by mail and SMS, crew 2 by mail, each
# with a field address the task's schedule is forwarded to; a mailbox the sink
# refuses for now (451) and one it refuses for good (550).
PEOPLE = (
    (1, "Crew", "One", "crew1@karrowin.test", "crew1.field@karrowin.test", "5550101", "1"),
    (2, "Crew", "Two", "crew2@karrowin.test", "crew2.field@karrowin.test", "", ""),
    (3, "Slow", "Mailbox", "later@tempfail.test", "", "", ""),
    (4, "Gone", "Mailbox", "nobody@reject.test", "", "", ""),
)
# The refused-for-now recipient's e-mail is retried at every cycle for a
# day, one SMTP session each, and the gateway takes one SMS a second: only
# the rarer lab mails name them, so the cycles (and a clean stop, which waits
# for its cycle) stay short.
RULES = (
    # event, type, personnel, send to field
    ("Sample Collected", "Email", "Crew, One*1; Crew, Two*2", True),
    ("Boring or Well Completed", "Internal", "Crew, One*1; Crew, Two*2", False),
    ("Received by Lab", "Email", "Crew, Two*2; Slow, Mailbox*3; Gone, Mailbox*4", False),
    ("Received by Lab", "SMS", "Crew, One*1", False),
    ("Lab Analysis Received", "Internal", "Crew, One*1", False),
)
SAMPLE_SUBJECT = "Karrowin Message Sample Collected"
# What one handling of a report of each kind delivers: (route, to, subject
# or event, how many), the report's id completing each key. The history
# holds one record per event, and one per recipient of an internal message.
DELIVERIES = {
    "sample": (("email", "crew1@karrowin.test", SAMPLE_SUBJECT, 1),
               ("email", "crew2@karrowin.test", SAMPLE_SUBJECT, 1),
               ("history", "Sample Collected", "", 1)),
    "borehole": (("internal", "1", "Karrowin Message Boring or Well Completed", 1),
                 ("internal", "2", "Karrowin Message Boring or Well Completed", 1),
                 ("history", "Boring or Well Completed", "", 2)),
    "lab-received": (("email", "crew2@karrowin.test", "Karrowin Message Received by Lab", 1),
                     ("sms", "15550101", "", 1),
                     ("dead", "4", "", 1),
                     ("history", "Received by Lab", "", 2)),
    "lab-attached": (("internal", "1", "Karrowin Message Lab Analysis Received", 1),
                     ("history", "Lab Analysis Received", "", 1)),
}
# Deliveries that may or may not come (lab receipts are limited per address
# and day) but never twice beyond what a kill allows.
OPTIONAL = {"lab-attached": (("email", "lab@northfield.test", "Lab Analysis Received by Client"),)}


def env(name):
    value = os.environ.get(name)
    if not value:
        sys.exit("crashtest: %s is not set (start the test servers and source servers.env)" % name)
    return value


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1")
    except OSError:
        return ""


def mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return 0


def count(text, token):
    """Occurrences of token not followed by a letter or digit."""
    return len(re.findall(re.escape(token) + r"(?![A-Za-z0-9])", text))


def elements(text, name):
    return re.findall(r"<%s>(.*?)</%s>" % (name, name), text, re.S)


def entries(text, name):
    """The top-level entries of a record file (an entry's own fields may
    bear its element's name: a queued event has an Event field)."""
    return re.findall(r"\n<%s>\n(.*?)\n</%s>\n" % (name, name), text, re.S)


def xml_entries(fields_of, root, container):
    out = '<?xml version="1.0" encoding="UTF-8"?>\r\n<%s>\r\n\t<%s>\r\n' % (root, container)
    for fields in fields_of:
        out += "\t\t<entry>\r\n"
        for name, value in fields:
            out += '\t\t\t<field name="%s">%s</field>\r\n' % (name, value)
        out += "\t\t</entry>\r\n"
    return out + "\t</%s>\r\n</%s>\r\n" % (container, root)


def personnel_xml():
    return xml_entries([(("PersonnelID", p[0]), ("FirstName", p[1]), ("LastName", p[2]),
                         ("Email", p[3]), ("FieldEmail", p[4]), ("CellNumber", p[5]),
                         ("CountryCode", p[6])) for p in PEOPLE], "Personnel", "people")


def schedule_files(borings):
    """The store's schedule files, the borings named by the borehole reports."""
    task = (("ProjectID", "PF"), ("ScheduleID", 1), ("Task", 1),
            ("TaskName", "Fault drill sampling"), ("Status", "In Progress"),
            ("Reoccurring", 0), ("AllDayEvent", 1), ("StartDate", 80000), ("MediaType", "Fluid"))
    rules = [(("ProjectID", "PF"), ("ScheduleID", 1), ("NotificationID", n + 1), ("Event", event),
              ("Type", kind), ("Personnel", people), ("Timing", "0 days after"),
              ("SendToField", int(field)), ("FieldSendMethod", 0))
             for n, (event, kind, people, field) in enumerate(RULES)]
    stations = [(("ProjectID", "PF"), ("ScheduleID", 1), ("StationName", "ST1"))]
    boring_entries = [(("ProjectID", "PF"), ("ScheduleID", 1), ("Type", 0), ("ID", "PF:" + b),
                       ("BoringName", b), ("Depth", "12.5")) for b in borings]
    return {
        "Personnel.xml": personnel_xml(),
        "Schedule.xml": xml_entries([task], "schedule", "tasks"),
        "ScheduleNotifications.xml": xml_entries(rules, "ScheduleNotifications", "rules"),
        "ScheduleStations.xml": xml_entries(stations, "ScheduleStations", "stations"),
        "ScheduleBorings.xml": xml_entries(boring_entries, "ScheduleBorings", "borings"),
        "Schedules/Schedule1.xml": '<Schedule ID="1"><Task>Fault drill sampling</Task></Schedule>\n',
    }


def mail(sender, subject, report, text, attachments=()):
    """The raw message, CR LF line ends as POP3 hands it over."""
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m["From"] = sender
    m["To"] = "labmail@karrowin.test"
    m["Subject"] = subject
    m["Message-Id"] = "<%s@karrowin.test>" % report
    m.set_content(text)
    for name, data, kind in attachments:
        maintype, subtype = kind.split("/")
        m.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
    return m.as_bytes()


def sample_mail(report):
    text = ("Project ID: PF\r\n\r\nStation: ST1\r\n\r\nSample Number: %s\r\n\r\n"
            "Sample Media: Water\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n" % report)
    attached = "PF_Sample_%s_Station_ST1.xml" % report
    return mail("Field <field@karrowin.test>", "Sample attached for Project PF", report, text,
                [(attached, ("<Sample>%s</Sample>\n" % report).encode(), "application/xml")])


def lab_text(report, dated):
    return ("Project ID: PF \r\n\r\nSample Number: %s \r\n\r\nLab Reference ID: %s \r\n\r\n"
            "Parameters: pH, Lead\r\n\r\n%s\r\n\r\nLaboratory: Northfield Analytical\r\n"
            % (report, report, dated))


def lab_received_mail(report):
    return mail("Northfield Lab <lab@northfield.test>", "Lab sample received", report,
                lab_text(report, "Date Received: 01/06/2026"))


def pdf(report):
    return b"%PDF-1.4\r\n\x00\xff " + report.encode() + b"\n%%EOF\n"


def lab_attached_mail(report):
    return mail("Northfield Lab <lab@northfield.test>", "Lab analysis attached", report,
                lab_text(report, "Date Analysed: 02/06/2026"),
                [("LR_%s.xml" % report, ("<LabResults>%s</LabResults>\n" % report).encode(),
                  "application/xml"),
                 ("COA_%s.pdf" % report, pdf(report), "application/pdf")])


class Servers:
    def __init__(self, sftp):
        self.maildir = env("TEST_POP3_MAILDIR")
        self.uploads = env("TEST_SFTP_UPLOADS" if sftp else "TEST_FTP_UPLOADS")
        self.sink = env("TEST_SMTP_SINK_DIR")
        self.sms = env("TEST_SMS_REQUESTS_DIR")
        self.uid = int(env("TEST_MAIL_UID"))
        self.gid = int(env("TEST_MAIL_GID"))
        # The files on the file server are its account's.
        sftp_user = pwd.getpwnam(env("TEST_SFTP_USER")) if sftp else None
        self.file_owner = ((sftp_user.pw_uid, sftp_user.pw_gid) if sftp_user
                           else (self.uid, self.gid))
        self.delivered = 0
        self.cache = {}
        # What earlier runs left with the sink and the stub is not this run's.
        self.earlier = {folder: set(os.listdir(folder)) for folder in (self.sink, self.sms)}

    def deliver(self, raw):
        # Dovecot numbers messages by the time stamp in their file names.
        self.delivered += 1
        stamp = time.time_ns() // 1000
        name = "%d.M%dP%d.crashtest%d,S=%d" % (stamp // 10**6, stamp % 10**6, os.getpid(),
                                               self.delivered, len(raw))
        tmp = os.path.join(self.maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(raw)
        os.chown(tmp, self.uid, self.gid)
        os.rename(tmp, os.path.join(self.maildir, "new", name))

    def mailbox(self):
        # Dovecot moves a message from new/ to cur/ while a session reads it:
        # a file gone between the listing and the read is looked for again.
        for _ in range(20):
            try:
                texts = []
                for sub in ("new", "cur"):
                    folder = os.path.join(self.maildir, sub)
                    for name in os.listdir(folder):
                        with open(os.path.join(folder, name), "rb") as f:
                            texts.append(f.read().decode("latin-1"))
                return "\n".join(texts)
            except FileNotFoundError:
                time.sleep(0.01)
        sys.exit("crashtest: the mailbox kept changing while it was read")

    def put(self, kind, name, data):
        path = os.path.join(self.uploads, kind, name)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, *self.file_owner)
        # Dated an hour back once whole, so that the settle rule ([FTP]
        # SettleSeconds, 60 s) takes it at the next cycle; until then it is
        # a file being written, which the service leaves.
        old = time.time() - 3600
        os.utime(path, (old, old))

    def on_ftp(self, kind, name):
        return os.path.exists(os.path.join(self.uploads, kind, name))

    def parsed(self, path, parse):
        """parse(text) of a file the servers wrote, once: they never change it."""
        if path not in self.cache:
            self.cache[path] = parse(read(path))
        return self.cache[path]

    def sent(self):
        """[(mtime, key)] of every message the sink and the SMS stub hold; a
        key is (route, to, subject, report)."""
        out = []
        for name in sorted(os.listdir(self.sink)):
            if name.endswith(".eml") and name not in self.earlier[self.sink]:
                path = os.path.join(self.sink, name)
                out += [(mtime(path), key) for key in self.parsed(path, mail_keys)]
        for name in sorted(os.listdir(self.sms)):
            if name.endswith(".json") and name not in self.earlier[self.sms]:
                path = os.path.join(self.sms, name)
                out += [(mtime(path), key) for key in self.parsed(path, sms_keys)]
        return out

    def processed(self):
        """The texts of the IMAP processed folder (a Maildir++ folder)."""
        texts = []
        for sub in ("new", "cur"):
            folder = os.path.join(self.maildir, "." + PROCESSED, sub)
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                texts.append(read(os.path.join(folder, name)))
        return "\n".join(texts)

    def clear(self):
        for sub in ("new", "cur"):
            for folder in (os.path.join(self.maildir, sub),
                           os.path.join(self.maildir, "." + PROCESSED, sub)):
                for name in os.listdir(folder) if os.path.isdir(folder) else []:
                    os.remove(os.path.join(folder, name))
        for kind in ("LabResults", "Samples", "Stations", "Boreholes", "Projects", "Schedules"):
            folder = os.path.join(self.uploads, kind)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))


def mail_keys(raw):
    text = quopri.decodestring(raw.encode("latin-1")).decode("latin-1")
    to = re.search(r"^To: *(.*)$", text, re.M | re.I)
    subject = re.search(r"^Subject: *(.*)$", text, re.M | re.I)
    to = to.group(1).strip().lower() if to else ""
    subject = subject.group(1).strip() if subject else ""
    if subject.startswith("Schedule "):
        return [("forward", to, subject, "")]
    return [("email", to, subject, r) for r in sorted(set(re.findall(REPORT, text)))]


def sms_keys(raw):
    try:
        form = urllib.parse.parse_qs(json.loads(raw).get("body", ""), keep_blank_values=True)
    except ValueError:
        return []
    to = form.get("to", [""])[0]
    return [("sms", to, "", r) for r in sorted(set(re.findall(REPORT, form.get("text", [""])[0])))]


def service_account():
    """(uid, gid) of KARROWIN_TEST_USER, or None when it is not set."""
    name = os.environ.get("KARROWIN_TEST_USER")
    if not name:
        return None
    user = pwd.getpwnam(name)
    return user.pw_uid, user.pw_gid


class Store:
    def __init__(self, work, binary, timeout, borings, sftp, imap):
        self.work = work
        self.appdata = os.path.join(work, "appdata")
        self.root = os.path.join(work, "store")
        self.service = os.path.join(self.root, "Service")
        self.binary = binary
        self.account = service_account()
        os.makedirs(os.path.join(self.service, "Schedules"))
        for name, text in schedule_files(borings).items():
            with open(os.path.join(self.service, name), "w") as f:
                f.write(text)
        settings_dir = os.path.join(self.appdata, "KOVA/Karrowin4/Network")
        os.makedirs(settings_dir)
        settings = os.path.join(settings_dir, "data_service.ini")

        def server(section, port, user, password):
            return "[%s]\nServer=%s\nPort=%s\nUsername=%s\nPassword=%s\nuseTLS=1\n" % (
                section, env("TEST_HOST"), env(port), env(user), env(password))

        mailbox = server("LabMail", "TEST_POP3_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD")
        if imap:
            mailbox = (server("LabMail", "TEST_IMAP_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD") +
                       "Protocol=imap\nProcessedFolder=%s\n" % PROCESSED)
        ftp = server("FTP", "TEST_FTP_PORT", "TEST_FTP_USER", "TEST_FTP_PASSWORD")
        if sftp:
            ftp = (server("FTP", "TEST_SFTP_PORT", "TEST_SFTP_USER", "TEST_SFTP_PASSWORD") +
                   "Protocol=sftp\nHostKey=%s\n" % env("TEST_SFTP_HOST_KEY"))

        with open(settings, "w") as f:
            f.write("[Other]\nDatastoreDir=%s\nTimer=60\nNetTimeout=%d\nCAFile=%s\n" %
                    (self.root, timeout, env("TEST_CA_FILE")) +
                    mailbox +
                    ftp +
                    server("EMail", "TEST_SMTP_PORT", "TEST_SMTP_USER", "TEST_SMTP_PASSWORD") +
                    "[SMS]\nUrl=%s\nNumber=4930123456\nApiKey=%s\nApiSecret=%s\n" %
                    (env("TEST_SMS_URL"), env("TEST_SMS_API_KEY"), env("TEST_SMS_API_SECRET")))
        os.chmod(settings, 0o600)
        if self.account:
            uid, gid = self.account
            os.chmod(work, 0o711)  # mkdtemp lets only its owner in
            # The build tree may lie below a folder the service account
            # cannot pass (root's home is 0700): it runs a copy from here.
            bin_dir = os.path.join(work, "bin")
            os.mkdir(bin_dir)
            os.chmod(bin_dir, 0o755)
            self.binary = shutil.copy(binary, bin_dir)
            # The README's plain layout: the root sticky.
            for folder, mode in ((self.root, 0o3770), (self.service, 0o2770),
                                 (os.path.join(self.service, "Schedules"), 0o2770)):
                os.chown(folder, os.geteuid(), gid)
                os.chmod(folder, mode)
            for folder, _, files in os.walk(self.appdata):
                for path in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(path, uid, gid)

    def command(self, args):
        """The service's command line with args, under the service account if any."""
        prefix = []
        if self.account:
            uid, gid = self.account
            prefix = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--init-groups", "--"]
        return prefix + [self.binary, "--appdata", self.appdata] + args

    def path(self, name):
        return os.path.join(self.service, name)

    def file(self, name):
        return read(self.path(name))

    def drop(self, name, text):
        """A drop-in as the product's programs leave it: written aside, renamed in."""
        tmp = self.path("." + name + ".writing")
        with open(tmp, "w") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.rename(tmp, self.path(name))

    def queued(self):
        return self.file("Backups/Queue.xml") + self.file("Queue.xml")

    def ledger_bytes(self):
        return sum(os.path.getsize(self.path(n))
                   for n in ("Intake_Ledger.txt", "Delivered_Events.txt")
                   if os.path.exists(self.path(n)))

    def kept_aside(self):
        """The reports the intake ledger keeps aside."""
        return [line for line in self.file("Intake_Ledger.txt").split("\n")
                if line.startswith("aside\t")]

    def open_marks(self):
        """The intake ledger's entries marked "being handled" and not ended:
        a report whose handlers were running."""
        open_ = []
        for line in self.file("Intake_Ledger.txt").split("\n")[:-1]:  # a torn last line: none
            word, _, entry = line.partition("\t")
            if word == "imap" and line.count("\t") == 4:
                line = line.rsplit("\t", 1)[0]  # handled, with where it goes: its mark ends
            if word == "handling":
                open_.append(entry)
            elif line in open_ or (word in ("done", "died", "aside") and entry in open_):
                open_.remove(line if line in open_ else entry)
        return open_

    def leftovers(self):
        found = []
        for folder, _, files in os.walk(self.root):
            found += [os.path.join(folder, f) for f in files if f.startswith(".karrowin-tmp-")]
        return found

    def journal(self):
        """The intake journal as --reports --json reads it (each report once),
        and the records its month files hold, line by line."""
        run = subprocess.run(self.command(["--reports", "--json", "--days", "36600"]),
                             capture_output=True, timeout=60, env=dict(os.environ, LANG="C.UTF-8"))
        if run.returncode != 0:
            return None, "--reports ended with status %d: %s" % (
                run.returncode, run.stdout.decode(errors="replace")[:300])
        lines = []
        folder = self.path("Journal")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else ():
            if name.endswith(".jsonl"):
                with open(os.path.join(folder, name), "rb") as f:
                    lines += [json.loads(line) for line in f if line.strip()]
        return json.loads(run.stdout), lines

    def torn_kept(self):
        return [n for n in os.listdir(self.service) if ".bad-" in n]

    def delivered(self):
        """[(mtime, key)] of what the store itself holds of the deliveries:
        internal messages, history records and dead letters; every entry of a
        file has the file's time."""
        out = []
        for name, element, key in (
                ("User_Notifications.xml", "Message",
                 lambda e: ("internal", first(e, "PersonnelID"), first(e, "Subject"))),
                ("Notification_History.xml", "History", lambda e: ("history", first(e, "Event"), "")),
                ("Backups/DeadLetters.xml", "Event", lambda e: ("dead", first(e, "PersonnelID"), ""))):
            when = mtime(self.path(name))
            for e in entries(self.file(name), element):
                out += [(when, key(e) + (r,)) for r in sorted(set(re.findall(REPORT, e)))]
        return out

    def start(self, log):
        return subprocess.Popen(self.command(["--period-seconds", "1"]), stdout=log,
                                stderr=subprocess.STDOUT, env=dict(os.environ, LANG="C.UTF-8"))


def first(text, name):
    found = elements(text, name)
    return found[0].strip() if found else ""


class Watch:
    """inotify on the folders where the moments that matter show, through
    libc: the binary has no hook for the test."""
    IN_MODIFY, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x2, 0x80, 0x100, 0x200
    libc = ctypes.CDLL(None, use_errno=True)

    def __init__(self, folders):
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        for folder in folders:
            if os.path.isdir(folder):
                wd = self.libc.inotify_add_watch(self.fd, folder.encode(),
                                                 self.IN_MODIFY | self.IN_MOVED_TO | self.IN_CREATE
                                                 | self.IN_DELETE)
                if wd >= 0:
                    self.folders[wd] = folder

    def events(self, timeout):
        """[(folder, name, mask)] seen within timeout seconds."""
        ready, _, _ = select.select([self.fd], [], [], max(0, timeout))
        if not ready:
            return []
        data = os.read(self.fd, 1 << 16)
        out, at = [], 0
        while at + 16 <= len(data):
            wd, mask, _, size = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + size].rstrip(b"\0").decode("latin-1")
            out.append((self.folders.get(wd, ""), name, mask))
            at += 16 + size
        return out

    def close(self):
        os.close(self.fd)


# The moments a kill is aimed at, each told by what it shows outside.
AIMS = {
    # A message accepted by the sink or the gateway: its ledger entry is due.
    "send": lambda t, folder, name: folder in (t.servers.sink, t.servers.sms)
    and (name.endswith(".eml") or name.endswith(".json")),
    # A report filed or recorded: its server's delete is due.
    "filing": lambda t, folder, name: folder.startswith(os.path.join(t.store.service, "Uploads"))
    or folder.endswith("COAs") or name.endswith("_History.xml"),
    # A ledger entry made.
    "ledger": lambda t, folder, name: name in ("Intake_Ledger.txt", "Delivered_Events.txt"),
    # A file being replaced whole.
    "replace": lambda t, folder, name: name.startswith(".karrowin-tmp-"),
}
# The IMAP processed folder (--mail imap).
PROCESSED = "Processed"
# With --mail imap: a message noted handled in the intake ledger, its move
# still to come (the moves follow the session's last message).
IMAP_AIMS = {
    "record": lambda t, folder, name: name == "Intake_Ledger.txt"
    and t.store.file(name).rstrip("\n").rsplit("\n", 1)[-1].startswith("imap\t"),
}


class Crashtest:
    def __init__(self, servers, store, borings, imap=False):
        self.imap = imap
        self.servers = servers
        self.store = store
        self.borings = list(borings)
        self.reports = []           # (kind, report id, where): where it waits on its server
        self.allowed = {}           # report id or delivery key: repeats the kills allow
        self.crashes = 0
        self.aimed = {}
        self.inside_replace = 0
        self.leftovers = set()
        self.next_report = 0
        self.repeats = 0

    def report_id(self):
        self.next_report += 1
        return "K%sn%05dx" % (RUN, self.next_report)

    def feed(self, rng):
        for _ in range(rng.randint(0, 2)):
            r = self.report_id()
            self.servers.deliver(sample_mail(r))
            self.reports.append(("sample-mail", r, None))
        if rng.random() < 0.15:
            r = self.report_id()
            self.servers.deliver(lab_received_mail(r))
            self.reports.append(("lab-received", r, None))
        if rng.random() < 0.4:
            r = self.report_id()
            self.servers.deliver(lab_attached_mail(r))
            self.reports.append(("lab-attached", r, None))
        files = []
        for _ in range(rng.randint(0, 2)):
            files.append(("sample-file", "Samples", "PF_Sample_%s_Station_ST1.xml",
                          "<Sample>%s</Sample>\n"))
        if rng.random() < 0.4 and self.borings:
            files.append(("borehole", "Boreholes", "Project_PF_Borehole_%s.xml",
                          "<Borehole>%s</Borehole>\n"))
        if rng.random() < 0.3:
            files.append(("station", "Stations", "Project_PF_Station_%s.xml",
                          "<Station>%s</Station>\n"))
        if rng.random() < 0.3:
            files.append(("project", "Projects", "Project_%s.xml", "<Project>%s</Project>\n"))
        if rng.random() < 0.3:
            files.append(("coa", "LabResults", "COA_%s.pdf", None))
        for kind, folder, pattern, content in files:
            r = self.borings.pop(0) if kind == "borehole" else self.report_id()
            data = pdf(r) if content is None else (content % r).encode()
            self.servers.put(folder, pattern % r, data)
            self.reports.append((kind, r, (folder, pattern % r, data)))

    def deliveries(self):
        """[(mtime, key)] of every delivery made, of this run's reports."""
        return self.servers.sent() + self.store.delivered()

    def delivery_keys(self, folder, name):
        """The keys of the delivery a change in a watched folder shows."""
        if folder == self.servers.sink and name.split(".")[0].isdigit():
            # The sink writes a message's envelope (NNNN.json), then the
            # message (NNNN.eml), then answers: a message whose data the
            # killed service had sent is written after the kill.
            path = os.path.join(folder, name.split(".")[0] + ".eml")
            for _ in range(100):
                if os.path.exists(path):
                    return self.servers.parsed(path, mail_keys)
                time.sleep(0.01)
            return []
        if folder == self.servers.sms and name.endswith(".json"):
            return self.servers.parsed(os.path.join(folder, name), sms_keys)
        files = {(self.store.service, "User_Notifications.xml"): "internal",
                 (self.store.service, "Notification_History.xml"): "history",
                 (self.store.path("Backups"), "DeadLetters.xml"): "dead"}
        route = files.get((folder, name))
        if route is None:
            return []
        # The last entry of the file is the one being written.
        made = [(when, key) for when, key in self.store.delivered() if key[0] == route]
        return [key for _, key in made[-1:]]

    def note_kill(self, log_problem, seen):
        """What the kill's moment allows, from the store as the kill left it."""
        self.crashes += 1
        marks = self.store.open_marks()
        if len(marks) > 1:
            log_problem("%d reports marked as being handled at once" % len(marks))
        for entry in marks:
            report = self.report_of(entry)
            if report is None:
                log_problem("a report marked as being handled that was never fed: %r" % entry)
            else:
                self.allowed[report] = self.allowed.get(report, 0) + 1
        # The ledger's last entry; a ledger emptied after a pass was removed,
        # which Service/ shows.
        # The delivery in flight: the last message the servers or the store
        # show after the delivery ledger's last change, in the order inotify
        # reported them (one queue for every folder watched). An event's
        # history record and its "recorded" entry come before the served
        # entry of the route just taken: past those, the message before them
        # is still in flight.
        key = None
        last = self.store.file("Delivered_Events.txt").rstrip("\n").rsplit("\n", 1)[-1]
        recorded = last.startswith("recorded\t")
        for folder, name in reversed(seen):
            if folder == self.store.service and name == "Delivered_Events.txt":
                if recorded:
                    continue
                break
            keys = self.delivery_keys(folder, name)
            if keys:
                key = keys[-1]
                self.allowed[key] = self.allowed.get(key, 0) + 1
                if key[0] != "history":
                    break
        with open(os.path.join(self.store.work, "kills.txt"), "a") as f:
            f.write("%.3f kill %d: marks %s; in flight %s; ledger %s; last seen %s\n" % (
                time.time(), self.crashes, marks, key,
                self.store.file("Intake_Ledger.txt").split("\n")[-3:],
                [name for _, name in seen[-8:]]))
        leftovers = self.store.leftovers()
        if leftovers:
            self.inside_replace += 1
            self.leftovers.update(leftovers)

    def report_of(self, entry):
        fields = entry.split("\t")
        if fields[0] == "pop" and len(fields) >= 3:
            return DIGESTS.get(fields[2])
        if fields[0] == "imap" and len(fields) >= 4:
            return DIGESTS.get(fields[3])
        if fields[0] == "ftp" and len(fields) >= 2:
            found = re.findall(REPORT, fields[1])
            return found[0] if found else None
        return None

    def check(self, final=False):
        problems = []
        mailbox = self.servers.mailbox()
        processed = self.servers.processed() if self.imap else ""
        store = self.store
        history = {name: store.file(name) for name in (
            "Sample_History.xml", "Lab_History.xml", "Borehole_History.xml",
            "Project_History.xml", "Station_History.xml")}
        made = {}
        for _, key in self.deliveries():
            made[key] = made.get(key, 0) + 1
        queued = store.queued()
        kept = "\n".join(store.kept_aside())
        repeats = 0
        # The intake journal: each report handled shows once when read, and
        # its files hold a record more of it only for a handling a kill's
        # moment allowed to repeat.
        read, written = store.journal()
        shown, lines = {}, {}
        if read is None:
            problems.append(written)
            read, written = {"reports": [], "unreadableLines": 0}, []
        if read["unreadableLines"]:
            problems.append("the journal holds %d lines that are no record" % read["unreadableLines"])
        for records, counts in ((read["reports"], shown), (written, lines)):
            for r in records:
                report = self.journal_report(r)
                if report and r.get("outcome") == "handled":
                    counts[report] = counts.get(report, 0) + 1

        def repeated(what, key, times):
            # Repeats beyond one are allowed only as often as kills allowed them.
            nonlocal repeats
            repeats += max(0, times - 1)
            if times - 1 > self.allowed.get(key, 0):
                problems.append("%s: %d times, %d allowed by the kills' moments"
                                % (what, times, 1 + self.allowed.get(key, 0)))

        for kind, report, where in self.reports:
            if where is None:
                on_server = ("Message-Id: <%s@" % report) in mailbox
            else:
                on_server = self.servers.on_ftp(where[0], where[1])
            if final and on_server:
                problems.append("%s %s: still on its server after the last run" % (kind, report))
            if on_server and not final:
                if report in kept or any(report in m for m in store.open_marks()):
                    continue
            handled = self.handlings(kind, report, where, history)
            if not on_server and handled == 0:
                problems.append("%s %s: gone from its server but never handled" % (kind, report))
            if self.imap and where is None:
                # Moved, never deleted, and once: a copy only once it left INBOX.
                copies = processed.count("Message-Id: <%s@" % report)
                if copies != (0 if on_server else 1):
                    problems.append("%s %s: %d times in the processed folder, %s INBOX"
                                    % (kind, report, copies, "in" if on_server else "gone from"))
            if not on_server and shown.get(report, 0) != 1:
                problems.append("%s %s: gone from its server, shown %d times in the journal"
                                % (kind, report, shown.get(report, 0)))
            if lines.get(report, 0) > 1 + self.allowed.get(report, 0):
                problems.append("%s %s: %d journal records, %d allowed by the kills' moments"
                                % (kind, report, lines[report], 1 + self.allowed.get(report, 0)))
            # Without a history entry a second handling shows only in what it
            # delivers: as often as the kills allowed.
            handlings = 1 + self.allowed.get(report, 0)
            if handled is None:
                handled = handlings
            else:
                repeated("%s %s handled" % (kind, report), report, handled)
            group = {"sample-mail": "sample", "sample-file": "sample"}.get(kind, kind)
            for route, to, subject, each in DELIVERIES.get(group, ()):
                key = (route, to, subject, report)
                times = made.get(key, 0)
                if times == 0 and not on_server and handled:
                    waiting = count(queued, report) > 0
                    if final or not waiting:
                        problems.append("%s %s: no %s to %s, nor queued" % (kind, report, route, to))
                # A repeated report delivers once more; so does a repeated send.
                # A handling a kill cut short after it queued its events but
                # before its history entry (the lab handler queues first)
                # leaves no entry to count: the kill's allowance stands.
                per = each * max(handled, handlings)
                if times > per + self.allowed.get(key, 0):
                    problems.append("%s %s: %s to %s %d times, %d allowed"
                                    % (kind, report, route, to, times,
                                       per + self.allowed.get(key, 0)))
                repeats += max(0, times - per)
            for route, to, subject in OPTIONAL.get(group, ()):
                key = (route, to, subject, report)
                times, per = made.get(key, 0), max(handled, handlings)
                if times > per + self.allowed.get(key, 0):
                    problems.append("%s %s: %s to %s %d times, %d allowed"
                                    % (kind, report, route, to, times,
                                       per + self.allowed.get(key, 0)))
                repeats += max(0, times - per)
        forwards = sum(n for key, n in made.items() if key[0] == "forward")
        mailed = [made.get(("email", "crew1@karrowin.test", SAMPLE_SUBJECT, r), 0)
                  for _, r, _ in self.reports]
        samples, reports = sum(mailed), sum(1 for n in mailed if n)
        # The schedule goes to both crews' field addresses with each "Sample
        # Collected" event, the rule that sends to the field.
        extra = sum(n for key, n in self.allowed.items() if isinstance(key, tuple)
                    and key[0] == "forward")
        if forwards > 2 * samples + extra or (final and forwards < 2 * reports):
            problems.append("%d schedules forwarded for %d sample mails to crew 1 of %d reports"
                            % (forwards, samples, reports))
        if final:
            for block in entries(queued, "Event"):
                if "<Event>Received by Lab</Event>" not in block:
                    problems.append("an event other than the refused-for-now recipient's still "
                                    "queued after the last run: %s" % block[:200])
                    break
            gone = [p for p in self.leftovers if os.path.exists(p)]
            if gone:
                problems.append("temporary files of an interrupted replace left: %s" % gone[:3])
            for name in ("Personnel.xml", "ScheduleBorings.xml"):
                if os.path.exists(store.path(name)):
                    problems.append("the drop-in %s was never taken" % name)
        if store.ledger_bytes() > 256 * 1024:
            problems.append("ledgers grew to %d bytes" % store.ledger_bytes())
        self.repeats = repeats
        return problems

    def journal_report(self, record):
        """The report a journal record is of: a mail by its digest, a file by
        its name."""
        if record.get("source") == "mail":
            return DIGESTS.get(record.get("sha256", ""))
        if record.get("source") == "ftp":
            found = re.findall(REPORT, record.get("id", ""))
            return found[0] if found else None
        return None

    def handlings(self, kind, report, where, history):
        """How often the report was handled, as its server and the store show."""
        filed = {
            "sample-mail": "Uploads/Samples/PF_Sample_%s_Station_ST1.xml",
            "lab-attached": "Uploads/Lab Results/LR_%s.xml",
            "sample-file": "Uploads/Samples/PF_Sample_%s_Station_ST1.xml",
            "borehole": "Uploads/Boreholes/Project_PF_Borehole_%s.xml",
            "station": "Uploads/Stations/Project_PF_Station_%s.xml",
            "project": "Uploads/Projects/Project_%s.xml",
            "coa": "../EDMS/COAs/COA_%s.pdf",
        }.get(kind)
        if filed and not os.path.exists(self.store.path(filed % report)):
            return 0
        if kind == "lab-attached" and not os.path.exists(
                self.store.path("../EDMS/COAs/COA_%s.pdf" % report)):
            return 0
        entries = {
            "sample-mail": ("Sample_History.xml", "<SampleNumber>" + report),
            "lab-received": ("Lab_History.xml", "<SampleNumber>%s " % report),
            "lab-attached": ("Lab_History.xml", "<SampleNumber>%s " % report),
            "borehole": ("Borehole_History.xml", "<BoreholeName>" + report),
            "project": ("Project_History.xml", "<ProjectID>" + report),
        }.get(kind)
        if entries:
            return history[entries[0]].count(entries[1])
        return None  # filed; a second filing writes the same file


RUN = ""
DIGESTS = {}  # SHA-256 of a fed message: its report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--max-seconds", type=float, default=1200,
                        help="stop starting rounds after this long")
    parser.add_argument("--binary", default=os.path.join(SOURCE, "build/NetworkDataService"))
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--protocol", choices=("ftp", "sftp"), default="ftp",
                        help="how the file reports reach the service")
    parser.add_argument("--mail", choices=("pop3", "imap"), default="pop3",
                        help="how the mailbox is drained (imap: each message moved to a folder)")
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    global RUN
    # The SMTP sink and the SMS stub keep what earlier runs sent: ids of
    # this run only, whatever the seed.
    RUN = os.urandom(3).hex()
    servers = Servers(args.protocol == "sftp")
    servers.clear()
    work = tempfile.mkdtemp(prefix="karrowin-crashtest-")
    borings = ["K%sb%05dx" % (RUN, n) for n in range(args.rounds + 1)]
    store = Store(work, os.path.abspath(args.binary), 10, borings, args.protocol == "sftp",
                  args.mail == "imap")
    test = Crashtest(servers, store, borings, args.mail == "imap")
    if args.mail == "imap":
        AIMS.update(IMAP_AIMS)
    deliver = servers.deliver

    def deliver_noted(raw):
        DIGESTS[hashlib.sha256(raw).hexdigest()] = re.search(
            REPORT.encode(), raw).group(0).decode()
        deliver(raw)

    servers.deliver = deliver_noted
    print("crashtest: seed %d, work folder %s, file reports by %s" % (seed, work, args.protocol))
    started = time.monotonic()
    failed = False
    rounds = 0
    kept_aside = 0
    problems = []
    try:
        with open(os.path.join(work, "service.out"), "ab") as log:
            while rounds < args.rounds and time.monotonic() - started < args.max_seconds:
                rounds += 1
                test.feed(rng)
                clean = rng.random() < 0.1
                aim = None if clean or rng.random() < 0.4 else rng.choice(sorted(AIMS))
                folders = [servers.sink, servers.sms, store.service,
                           store.path("Backups"), os.path.join(store.root, "EDMS/COAs")]
                uploads = store.path("Uploads")
                if os.path.isdir(uploads):
                    folders += [os.path.join(uploads, n) for n in os.listdir(uploads)]
                watch = Watch(folders)
                seen = []
                process = store.start(log)
                drop_at = rng.uniform(0, 1.5) if rng.random() < 0.2 else None
                wait = rng.uniform(0, 2.0) if aim is None else 3.0
                deadline = time.monotonic() + wait
                hits = rng.randint(1, 3)
                while time.monotonic() < deadline and process.poll() is None:
                    if drop_at is not None and time.monotonic() > deadline - wait + drop_at:
                        store.drop("Personnel.xml", personnel_xml())
                        drop_at = None
                    for folder, name, _ in watch.events(min(0.05, deadline - time.monotonic())):
                        seen.append((folder, name))
                        if aim and AIMS[aim](test, folder, name):
                            hits -= 1
                            if hits == 0:
                                deadline = 0
                                break
                if aim and hits == 0:
                    test.aimed[aim] = test.aimed.get(aim, 0) + 1
                ended_before = process.poll()
                process.send_signal(signal.SIGTERM if clean else signal.SIGKILL)
                try:
                    process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    where = os.path.join(work, "hung-stop.txt")
                    with open(where, "w") as f:
                        subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex",
                                        "thread apply all bt"], stdout=f,
                                       stderr=subprocess.STDOUT, timeout=60)
                    process.kill()
                    process.wait()
                    problems.append("the stop hung: still running a minute after SIGTERM "
                                    "(its stacks in %s)" % where)
                # A SIGTERM that comes before the service has set up its
                # handlers ends it at once, before it has done anything.
                expected = (0, -signal.SIGTERM) if clean else (-signal.SIGKILL,)
                if ended_before is not None or process.returncode not in expected:
                    problems.append("the service ended with status %s, not by the %s"
                                    % (process.returncode, "stop" if clean else "kill"))
                # The servers finish what the killed service had sent them.
                time.sleep(0.2)
                while True:
                    more = watch.events(0)
                    if not more:
                        break
                    seen += [(folder, name) for folder, name, _ in more]
                watch.close()
                if clean:
                    with open(os.path.join(work, "kills.txt"), "a") as f:
                        f.write("%.3f stop, status %s\n" % (time.time(), process.returncode))
                else:
                    test.note_kill(problems.append, seen)
                problems += test.check()
                if problems:
                    print("round %d: %s" % (rounds, "; ".join(problems[:20])))
                    failed = True
                    break
            if not failed:
                # Reports kept aside stay on their servers until a person
                # releases them; then the clean runs handle them. The first
                # clean run's start keeps aside a report the last kill was
                # the second death on: released before the second run.
                # Two clean runs: the second takes what a last crash left
                # in flight on the servers.
                for _ in range(2):
                    if store.kept_aside():
                        kept_aside += len(store.kept_aside())
                        subprocess.run(store.command(["--release"]), stdout=log,
                                       stderr=subprocess.STDOUT, timeout=60, check=True,
                                       env=dict(os.environ, LANG="C.UTF-8"))
                        if store.kept_aside():
                            print("final: --release left %d reports kept aside"
                                  % len(store.kept_aside()))
                            failed = True
                    run = subprocess.run(store.command(["--once"]), stdout=log,
                                         stderr=subprocess.STDOUT, timeout=300,
                                         env=dict(os.environ, LANG="C.UTF-8"))
                    if run.returncode != 0:
                        problems.append("--once ended with status %d" % run.returncode)
                problems += test.check(final=True)
                if problems:
                    print("final: %s" % "; ".join(problems[:20]))
                    failed = True
    finally:
        servers.clear()
    seconds = time.monotonic() - started
    kinds = {}
    for kind, _, _ in test.reports:
        kinds[kind] = kinds.get(kind, 0) + 1
    print("crashtest: %d rounds in %.0f s, %d killed with SIGKILL (aimed: %s; %d inside a "
          "replace), %d reports (%s), %d repeats allowed by the kills' moments and %d made, "
          "%d torn records kept, %d reports kept aside and released"
          % (rounds, seconds, test.crashes,
             ", ".join("%s %d" % kv for kv in sorted(test.aimed.items())) or "none",
             test.inside_replace, len(test.reports),
             ", ".join("%s %d" % kv for kv in sorted(kinds.items())),
             sum(test.allowed.values()), test.repeats, len(store.torn_kept()), kept_aside))
    if failed:
        print("crashtest: FAILED (seed %d); the store and the service output stay in %s"
              % (seed, work))
        return 1
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    print("crashtest: every invariant held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
