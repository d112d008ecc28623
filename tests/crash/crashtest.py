#!/usr/bin/env python3
"""kill -9 at random moments of the service's ticks, against the test servers.

Each round feeds sample reports into the POP3 mailbox and report files onto
the FTP server, starts build/NetworkDataService with a one-second period,
kills it with SIGKILL after a random time (one round in ten ends with SIGTERM,
a clean stop) and checks the invariants on what the servers and the store
hold. A last clean run drains everything and the final invariants are
checked: nothing is lost, and every repetition is one the crashes allow.

Invariants after every round:
  - a report gone from its server has been handled: a mail report has its
    entry in Sample_History.xml, a project file its entry in
    Project_History.xml, a sample file its events queued or sent;
  - an event of a handled report is queued (queue mirror or Queue.xml) or was
    mailed to each of its two recipients;
  - repetitions: reports handled twice are at most one per crash, and mails
    beyond those the repeated handling explains are at most one per crash;
  - a report kept aside (the service was killed twice in a row while handling
    it, which the intake ledger cannot tell from a report that kills it) is
    accounted for, not lost: it stays on its server, and before the last runs
    a person's --release lets them handle it like any other;
  - the ledgers stay small.

The test servers come from the environment (tests/servers/start DIR, then
source DIR/servers.env). With KARROWIN_TEST_USER set (scripts/test makes that
user), the service runs as that user, as installed: its app-data folder is
the user's, the store is shared through the user's group (setgid folders the
group may write) and the store's drop-ins stay files of this account, mode
0644. Routine progress goes to stdout; the exit status is 0 when every
invariant held."""

import argparse
import os
import pwd
import quopri
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
RECIPIENTS = ("crew1@karrowin.test", "crew2@karrowin.test")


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


def count(text, token):
    """Occurrences of token not followed by a letter or digit."""
    return len(re.findall(re.escape(token) + r"(?![A-Za-z0-9])", text))


class Servers:
    def __init__(self):
        self.maildir = env("TEST_POP3_MAILDIR")
        self.uploads = env("TEST_FTP_UPLOADS")
        self.sink = env("TEST_SMTP_SINK_DIR")
        self.uid = int(env("TEST_MAIL_UID"))
        self.gid = int(env("TEST_MAIL_GID"))
        self.delivered = 0
        self.sink_cache = {}

    def deliver(self, raw):
        # Dovecot numbers messages by the time stamp in their file names.
        self.delivered += 1
        stamp = time.time_ns() // 1000
        name = "%d.M%dP%d.crashtest%d,S=%d" % (stamp // 10**6, stamp % 10**6, os.getpid(),
                                               self.delivered, len(raw))
        tmp = os.path.join(self.maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(raw.encode())
        os.chown(tmp, self.uid, self.gid)
        os.rename(tmp, os.path.join(self.maildir, "new", name))

    def mailbox(self):
        texts = []
        for sub in ("new", "cur"):
            folder = os.path.join(self.maildir, sub)
            for name in os.listdir(folder):
                texts.append(read(os.path.join(folder, name)))
        return "\n".join(texts)

    def put(self, kind, name, text):
        path = os.path.join(self.uploads, kind, name)
        with open(path, "w") as f:
            f.write(text)
        os.chown(path, self.uid, self.gid)

    def on_ftp(self, kind, name):
        return os.path.exists(os.path.join(self.uploads, kind, name))

    def mails(self):
        """(recipient, body) of every message the SMTP sink holds."""
        for name in sorted(os.listdir(self.sink)):
            if name.endswith(".eml") and name not in self.sink_cache:
                raw = read(os.path.join(self.sink, name))
                text = quopri.decodestring(raw.encode("latin-1")).decode("latin-1")
                to = re.search(r"^To: *(.*)$", text, re.M | re.I)
                self.sink_cache[name] = (to.group(1).strip().lower() if to else "", text)
        return self.sink_cache.values()

    def clear(self):
        for sub in ("new", "cur"):
            folder = os.path.join(self.maildir, sub)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        for kind in ("LabResults", "Samples", "Stations", "Boreholes", "Projects"):
            folder = os.path.join(self.uploads, kind)
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))


def sample_mail(report):
    return ("From: Field <field@karrowin.test>\r\nTo: labmail@karrowin.test\r\n"
            "Subject: Sample attached for Project PF\r\nMessage-Id: <%s@karrowin.test>\r\n\r\n"
            "Project ID: PF\r\n\r\nStation: ST1\r\n\r\nSample Number: %s\r\n\r\n"
            "Sample Media: Water\r\n\r\nCollected: No\r\n\r\nThis message was sent.\r\n"
            % (report, report))


def service_account():
    """(uid, gid) of KARROWIN_TEST_USER, or None when it is not set."""
    name = os.environ.get("KARROWIN_TEST_USER")
    if not name:
        return None
    user = pwd.getpwnam(name)
    return user.pw_uid, user.pw_gid


class Store:
    def __init__(self, work, binary, timeout):
        self.appdata = os.path.join(work, "appdata")
        self.root = os.path.join(work, "store")
        self.service = os.path.join(self.root, "Service")
        self.binary = binary
        self.account = service_account()
        shutil.copytree(os.path.join(SOURCE, "tests/integration/fault_store"), self.root)
        settings_dir = os.path.join(self.appdata, "KOVA/Karrowin4/Network")
        os.makedirs(settings_dir)
        settings = os.path.join(settings_dir, "data_service.ini")

        def server(section, port, user, password):
            return "[%s]\nServer=%s\nPort=%s\nUsername=%s\nPassword=%s\nuseTLS=1\n" % (
                section, env("TEST_HOST"), env(port), env(user), env(password))

        with open(settings, "w") as f:
            f.write("[Other]\nDatastoreDir=%s\nTimer=60\nNetTimeout=%d\nCAFile=%s\n" %
                    (self.root, timeout, env("TEST_CA_FILE")) +
                    server("LabMail", "TEST_POP3_PORT", "TEST_POP3_USER", "TEST_POP3_PASSWORD") +
                    server("FTP", "TEST_FTP_PORT", "TEST_FTP_USER", "TEST_FTP_PASSWORD") +
                    server("EMail", "TEST_SMTP_PORT", "TEST_SMTP_USER", "TEST_SMTP_PASSWORD"))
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
            for folder, mode in ((self.root, 0o3770), (self.service, 0o2770)):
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

    def file(self, name):
        return read(os.path.join(self.service, name))

    def queued(self):
        return self.file("Backups/Queue.xml") + self.file("Queue.xml")

    def ledger_bytes(self):
        return sum(os.path.getsize(os.path.join(self.service, n))
                   for n in ("Intake_Ledger.txt", "Delivered_Events.txt")
                   if os.path.exists(os.path.join(self.service, n)))

    def kept_aside(self):
        """The reports the intake ledger keeps aside."""
        return [line for line in self.file("Intake_Ledger.txt").split("\n")
                if line.startswith("aside\t")]

    def torn_kept(self):
        return [n for n in os.listdir(self.service) if ".bad-" in n]

    def start(self, log):
        return subprocess.Popen(self.command(["--period-seconds", "1"]), stdout=log,
                                stderr=subprocess.STDOUT, env=dict(os.environ, LANG="C.UTF-8"))


class Crashtest:
    def __init__(self, servers, store):
        self.servers = servers
        self.store = store
        self.mail_reports = []   # sample reports by mail: history + events
        self.sample_files = []   # sample files by FTP: events only
        self.project_files = []  # project files by FTP: history only
        self.crashes = 0
        self.next_report = 0
        # The SMTP sink keeps the mails of earlier runs: ids of this run only.
        self.run = "%06x" % random.randrange(1 << 24)

    def report_id(self):
        self.next_report += 1
        return "C%sn%05dx" % (self.run, self.next_report)

    def feed(self, rng):
        for _ in range(rng.randint(0, 3)):
            report = self.report_id()
            self.servers.deliver(sample_mail(report))
            self.mail_reports.append(report)
        for _ in range(rng.randint(0, 2)):
            report = self.report_id()
            self.servers.put("Samples", "PF_Sample_%s_Station_ST1.xml" % report, "<Sample/>")
            self.sample_files.append(report)
        if rng.random() < 0.5:
            report = self.report_id()
            self.servers.put("Projects", "Project_%s.xml" % report, "<Project/>")
            self.project_files.append(report)

    def sent(self):
        """Mails per (report, recipient)."""
        sent = {}
        for to, text in self.servers.mails():
            for report in re.findall(r"Sample: (C[0-9a-f]{6}n\d{5}x)", text):
                sent[(report, to)] = sent.get((report, to), 0) + 1
        return sent

    def check(self, final=False):
        problems = []
        mailbox = self.servers.mailbox()
        samples = self.store.file("Sample_History.xml")
        projects = self.store.file("Project_History.xml")
        queued = self.store.queued()
        sent = self.sent()
        twice = 0   # reports handled more than once
        extra = 0   # mails beyond one per handling

        def events_accounted(report, handlings, gone):
            # A report still on its server may have been cut short before its
            # events were queued: it is handled again.
            nonlocal extra
            waiting = count(queued, "Sample: " + report)
            for to in RECIPIENTS:
                mails = sent.get((report, to), 0)
                if gone and mails == 0 and waiting == 0:
                    problems.append("%s: event for %s neither sent nor queued" % (report, to))
                extra += max(0, mails - max(handlings, 1))

        for report in self.mail_reports:
            handled = count(samples, "<SampleNumber>" + report)
            on_server = count(mailbox, "Sample Number: " + report) > 0
            if final and on_server:
                problems.append("%s: still in the mailbox after the last run" % report)
            if not on_server and handled == 0:
                problems.append("%s: gone from the mailbox but never handled" % report)
            twice += max(0, handled - 1)
            events_accounted(report, handled, not on_server)
        for report in self.sample_files:
            name = "PF_Sample_%s_Station_ST1.xml" % report
            on_server = self.servers.on_ftp("Samples", name)
            if final and on_server:
                problems.append("%s: still on the FTP server after the last run" % name)
            events_accounted(report, 1, not on_server)
        for report in self.project_files:
            name = "Project_%s.xml" % report
            handled = count(projects, "<ProjectID>" + report)
            on_server = self.servers.on_ftp("Projects", name)
            if final and on_server:
                problems.append("%s: still on the FTP server after the last run" % name)
            if not on_server and handled == 0:
                problems.append("%s: gone from the FTP server but never handled" % name)
            twice += max(0, handled - 1)
        if twice > self.crashes:
            problems.append("%d reports handled twice after %d crashes" % (twice, self.crashes))
        # A sample file handled twice shows only in its mails: one repeated
        # handling sends two more, one repeated send one more.
        if extra > 3 * self.crashes:
            problems.append("%d repeated mails after %d crashes" % (extra, self.crashes))
        if final:
            if count(queued, "<Event>"):
                problems.append("events still queued after the last run")
            for report in self.mail_reports + self.sample_files:
                for to in RECIPIENTS:
                    if sent.get((report, to), 0) == 0:
                        problems.append("%s: never mailed to %s" % (report, to))
        if self.store.ledger_bytes() > 64 * 1024:
            problems.append("ledgers grew to %d bytes" % self.store.ledger_bytes())
        return problems, twice, extra


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=300)
    parser.add_argument("--max-seconds", type=float, default=1200,
                        help="stop starting rounds after this long")
    parser.add_argument("--binary", default=os.path.join(SOURCE, "build/NetworkDataService"))
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    servers = Servers()
    servers.clear()
    work = tempfile.mkdtemp(prefix="karrowin-crashtest-")
    store = Store(work, os.path.abspath(args.binary), timeout=10)
    test = Crashtest(servers, store)
    print("crashtest: seed %d, work folder %s" % (seed, work))
    started = time.monotonic()
    failed = False
    rounds = 0
    kept_aside = 0
    try:
        with open(os.path.join(work, "service.out"), "ab") as log:
            while rounds < args.rounds and time.monotonic() - started < args.max_seconds:
                rounds += 1
                test.feed(rng)
                process = store.start(log)
                time.sleep(rng.uniform(0, 2.0))
                clean = rng.random() < 0.1
                process.send_signal(signal.SIGTERM if clean else signal.SIGKILL)
                try:
                    process.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                if process.returncode == -signal.SIGKILL:
                    test.crashes += 1
                problems, twice, extra = test.check()
                if problems:
                    print("round %d: %s" % (rounds, "; ".join(problems)))
                    failed = True
                    break
            if not failed:
                # Reports kept aside stay on their servers until a person
                # releases them; then the clean runs handle them.
                kept_aside = len(store.kept_aside())
                if kept_aside:
                    subprocess.run(store.command(["--release"]), stdout=log,
                                   stderr=subprocess.STDOUT, timeout=60, check=True,
                                   env=dict(os.environ, LANG="C.UTF-8"))
                    if store.kept_aside():
                        print("final: --release left %d reports kept aside"
                              % len(store.kept_aside()))
                        failed = True
                # Two clean runs: the second takes what a last crash left
                # in flight on the servers.
                for _ in range(2):
                    subprocess.run(store.command(["--once"]), stdout=log,
                                   stderr=subprocess.STDOUT, timeout=300, check=True,
                                   env=dict(os.environ, LANG="C.UTF-8"))
                problems, twice, extra = test.check(final=True)
                if problems:
                    print("final: %s" % "; ".join(problems[:20]))
                    failed = True
    finally:
        servers.clear()
    seconds = time.monotonic() - started
    reports = len(test.mail_reports) + len(test.sample_files) + len(test.project_files)
    print("crashtest: %d rounds in %.0f s, %d killed with SIGKILL, %d reports (%d mails, %d sample "
          "files, %d project files), %d handled twice, %d repeated mails, %d torn records kept, "
          "%d reports kept aside and released"
          % (rounds, seconds, test.crashes, reports, len(test.mail_reports),
             len(test.sample_files), len(test.project_files), twice, extra,
             len(store.torn_kept()), kept_aside))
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
