#!/usr/bin/env python3
"""Whole-process rows: against the test servers (tests/servers/start), and
one on the store alone.

Mailbox drain: one `NetworkDataService --once` draining N messages (about
20 KB, one XML and one PDF attachment) from dovecot over STLS, against the
curl tool in one POP3 session retrieving each message to a file and
deleting it (and retrieving only, for reference). FTP intake: one `--once`
taking M sample files from pure-ftpd, plain, against the curl tool in active
mode over one connection (one listing, each file taken and deleted); and
over TLS against Python's ftplib doing the same on one passive connection
(libcurl downloading the files alone, for reference). SFTP intake: one
`--once` taking the same files from the sshd peer's chrooted account,
against the curl tool over one SSH connection (one listing, each file taken
and removed), the host key checked on both sides. "Ours"
is the run less the same run on an empty mailbox or empty folders. Each
round fills the mailbox or folder afresh; the figures of every round are
written as JSON.

IMAP drain: the same messages drained over IMAP (STARTTLS) into a
processed folder, against the curl tool in one IMAP session fetching each
message by UID to a file, then moving them there a hundred at a time (UID
MOVE), as the service does.

Schedule drop-in (no servers): one `--once` on a store holding the bench's
20 MB Schedule.xml (karrowin_bench --make-input schedule), less the same run
on an empty store, against pugixml loading the same file in a fresh process
(karrowin_bench --time-child pugixml); and the run's peak resident set above
the empty run's, against the file's size. Medians of the rounds.

The server rows read the TEST_* variables of DIR/servers.env from the
environment.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage
from email.policy import SMTP

ENV = os.environ


def log(text):
    print(f"    {text}", flush=True)


def own(path):
    """Servers run their sessions as nobody: hand it our files."""
    if os.getuid() == 0:
        os.chown(path, int(ENV["TEST_MAIL_UID"]), int(ENV["TEST_MAIL_GID"]))


# --- inputs ------------------------------------------------------------------

def sample_xml(rng, n, size):
    rows = []
    text = ""
    while len(text) < size:
        rows.append(
            f'  <Result Parameter="P{rng.randrange(200)}" Value="{rng.random() * 100:.4f}" '
            f'Units="mg/L" Qualifier="{rng.choice("UJB ")}" />\r\n')
        text = "".join(rows)
    return (f'<?xml version="1.0" encoding="UTF-8"?>\r\n<Sample Number="S{n:05d}">\r\n'
            f"{text}</Sample>\r\n").encode()


def pdf_bytes(rng, size):
    body = bytes(rng.getrandbits(8) for _ in range(size))
    return b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n" + body + b"\n%%EOF\n"


def sample_names(n):
    project, station = f"P{n % 97}", f"MW-{n % 9 + 1}"
    return project, station, f"{project}_Sample_S{n:05d}_Station_{station}.xml"


def message(rng, n):
    project, station, xml_name = sample_names(n)
    mail = EmailMessage(policy=SMTP)
    mail["From"] = "Field crew <field@karrowin.test>"
    mail["To"] = "labmail@karrowin.test"
    mail["Subject"] = f"Sample attached for Project {project}"
    mail["Message-Id"] = f"<bench-{n}@karrowin.test>"
    mail["Date"] = "Sun, 10 May 2026 09:00:00 +0000"
    mail.set_content(
        f"Project ID: {project}\r\n\r\nStation: {station}\r\n\r\nSample Number: S{n:05d}\r\n\r\n"
        "Sample Media: Groundwater\r\n\r\nCollected: Yes\r\n\r\nDate Collected: 10/05/2026\r\n\r\n"
        "This message was sent by Karrowin Field.\r\n")
    mail.add_attachment(sample_xml(rng, n, 4000), maintype="application", subtype="xml",
                        filename=xml_name)
    mail.add_attachment(pdf_bytes(rng, 11000), maintype="application", subtype="pdf",
                        filename=f"COA_S{n:05d}.pdf")
    return mail.as_bytes()


def make_messages(count):
    rng = random.Random(20260510)
    return [message(rng, n) for n in range(1, count + 1)]


def make_sample_files(count):
    rng = random.Random(3)
    return [(sample_names(n)[2], sample_xml(rng, n, 4000)) for n in range(1, count + 1)]


# --- servers ---------------------------------------------------------------

def maildir():
    return ENV["TEST_POP3_MAILDIR"]


def clear_mailbox():
    for sub in ("new", "cur", "tmp"):
        folder = os.path.join(maildir(), sub)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))


def mailbox_size():
    return sum(len(os.listdir(os.path.join(maildir(), sub))) for sub in ("new", "cur"))


def fill_mailbox(messages):
    """Straight into the Maildir, in order: dovecot orders by the time stamp
    in the name."""
    clear_mailbox()
    base = int(time.time()) - len(messages)
    for i, raw in enumerate(messages):
        name = f"{base + i}.M{i:06d}Q{i}.karrowin-bench"
        tmp = os.path.join(maildir(), "tmp", name)
        with open(tmp, "wb") as f:
            f.write(raw)
        own(tmp)
        os.rename(tmp, os.path.join(maildir(), "new", name))


def samples_folder():
    return os.path.join(ENV["TEST_FTP_UPLOADS"], "Samples")


def sftp_samples_folder():
    return os.path.join(ENV["TEST_SFTP_UPLOADS"], "Samples")


def fill_samples(files, folder=None):
    folder = folder or samples_folder()
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    # An hour old, as settled uploads are: the settle rule ([FTP]
    # SettleSeconds) takes them.
    old = time.time() - 3600
    for name, data in files:
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        own(path)
        os.utime(path, (old, old))
    # On disk before the clock starts: the service's sync of its store must
    # not also write out what the benchmark just put on a server that shares
    # its file system (the SFTP tree lies below /srv), which a peer would not.
    os.sync()


# --- the two sides ---------------------------------------------------------

def timed(command, **kwargs):
    start = time.monotonic()
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"bench: {command[0]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return seconds, done.stdout


def curl_config(work, name, user, password, pairs):
    """A curl config file: credentials stay off the command line."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(f'user = "{user}:{password}"\n')
        for url, out in pairs:
            f.write(f'url = "{url}"\noutput = "{out}"\n')
    os.chmod(path, 0o600)
    return path


def curl_retrieve_delete_config(work, count):
    """curl doing the protocol work of a drain: RETR and DELE of each message
    in one session (`next` keeps the connection, DELE needs its own group)."""
    base = f"pop3://{ENV['TEST_HOST']}:{ENV['TEST_POP3_PORT']}/"
    login = (f'user = "{ENV["TEST_POP3_USER"]}:{ENV["TEST_POP3_PASSWORD"]}"\n'
             f'ssl-reqd\ncacert = "{ENV["TEST_CA_FILE"]}"\nsilent\nshow-error\nfail\n')
    out = os.path.join(work, "curl-mail")
    groups = []
    for n in range(1, count + 1):
        groups.append(f'{login}url = "{base}{n}"\noutput = "{out}/{n}.eml"\n')
        groups.append(f'{login}url = "{base}{n}"\nrequest = DELE\nhead\n')
    path = os.path.join(work, "pop3-dele.curl")
    with open(path, "w") as f:
        f.write("next\n".join(groups))
    os.chmod(path, 0o600)
    return path


def curl(config):
    return timed(["curl", "--silent", "--show-error", "--fail", "--fail-early", "--ssl-reqd", "--cacert",
                  ENV["TEST_CA_FILE"], "--path-as-is", "--config", config])


def service_settings(appdata, store, mail, ftp, ftp_port=None, ftp_tls=1, sftp=False,
                     imap=False):
    folder = os.path.join(appdata, "KOVA", "Karrowin4", "Network")
    os.makedirs(folder)
    os.makedirs(store)
    host = ENV.get("TEST_HOST")
    lines = ["[Other]", f"DatastoreDir={store}", "Timer=0"]
    if "TEST_CA_FILE" in ENV:
        lines.append(f"CAFile={ENV['TEST_CA_FILE']}")
    lines.append("[LabMail]")
    if mail:
        port = ENV["TEST_IMAP_PORT"] if imap else ENV["TEST_POP3_PORT"]
        lines += [f"Server={host}", f"Port={port}",
                  f"Username={ENV['TEST_POP3_USER']}", f"Password={ENV['TEST_POP3_PASSWORD']}",
                  "useTLS=1"]
        if imap:
            lines += ["Protocol=imap", f"ProcessedFolder={PROCESSED}"]
    lines.append("[FTP]")
    if sftp:
        lines += [f"Server={host}", "Protocol=sftp", f"Port={ENV['TEST_SFTP_PORT']}",
                  f"Username={ENV['TEST_SFTP_USER']}", f"Password={ENV['TEST_SFTP_PASSWORD']}",
                  f"HostKey={ENV['TEST_SFTP_HOST_KEY']}"]
    elif ftp:
        lines += [f"Server={host}", f"Port={ftp_port or ENV['TEST_FTP_PORT']}",
                  f"Username={ENV['TEST_FTP_USER']}", f"Password={ENV['TEST_FTP_PASSWORD']}",
                  f"useTLS={ftp_tls}"]
    path = os.path.join(folder, "data_service.ini")
    with open(path, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    os.chmod(path, 0o600)


def run_service(binary, work, round_no, mail, ftp, **ftp_server):
    appdata = os.path.join(work, f"appdata-{round_no}")
    store = os.path.join(work, f"store-{round_no}")
    service_settings(appdata, store, mail, ftp, **ftp_server)
    env = dict(ENV, LANG="C.UTF-8")
    seconds, out = timed([binary, "--once", "--appdata", appdata], env=env)
    shutil.rmtree(appdata)
    shutil.rmtree(store)
    return seconds, out


def expect(condition, text):
    if not condition:
        sys.exit(f"bench: {text}")


def mailbox_row(binary, work, count, rounds):
    messages = make_messages(count)
    size = sum(len(m) for m in messages) / count
    log(f"mailbox: {count} messages of {size / 1000:.1f} kB on average")
    base = f"pop3://{ENV['TEST_HOST']}:{ENV['TEST_POP3_PORT']}/"
    out = os.path.join(work, "curl-mail")
    os.makedirs(out)
    config = curl_config(work, "pop3.curl", ENV["TEST_POP3_USER"], ENV["TEST_POP3_PASSWORD"],
                         [(f"{base}{n}", f"{out}/{n}.eml") for n in range(1, count + 1)])
    retrieve_delete = curl_retrieve_delete_config(work, count)
    ours, peer, peer_delete, empty = [], [], [], []
    for r in range(rounds):
        fill_mailbox(messages)
        seconds, _ = curl(config)
        expect(len(os.listdir(out)) == count, "curl did not retrieve every message")
        expect(os.path.getsize(f"{out}/{count}.eml") >= len(messages[-1]) - 100,
               "curl retrieved a short message")
        shutil.rmtree(out)
        os.makedirs(out)
        peer.append(seconds)
        fill_mailbox(messages)
        seconds, _ = timed(["curl", "--config", retrieve_delete])
        expect(mailbox_size() == 0, "curl did not delete every message")
        shutil.rmtree(out)
        os.makedirs(out)
        peer_delete.append(seconds)
        fill_mailbox(messages)
        seconds, text = run_service(binary, work, r, mail=True, ftp=False)
        expect(f"tick: {count} mails handled" in text, f"the service did not drain: {text}")
        expect(mailbox_size() == 0, "the service left messages on the server")
        ours.append(seconds)
        # The fixed cost of a start against an empty mailbox, for reference.
        seconds, text = run_service(binary, work, f"{r}-empty", mail=True, ftp=False)
        empty.append(seconds)
        log(f"round {r + 1}: curl {peer[-1]:.2f} s, curl RETR+DELE {peer_delete[-1]:.2f} s, "
            f"NetworkDataService {ours[-1]:.2f} s (empty mailbox {empty[-1]:.2f} s)")
    return {"items": count, "item_bytes": size, "ours": ours, "peer": peer,
            "peer_delete": peer_delete, "ours_empty": empty}


# The IMAP row's processed folder, a Maildir++ folder of the mailbox.
PROCESSED = "Processed"


def processed_dir():
    return os.path.join(maildir(), "." + PROCESSED)


def imap_session():
    import imaplib
    import ssl
    imap = imaplib.IMAP4(ENV["TEST_HOST"], int(ENV["TEST_IMAP_PORT"]))
    imap.starttls(ssl.create_default_context(cafile=ENV["TEST_CA_FILE"]))
    imap.login(ENV["TEST_POP3_USER"], ENV["TEST_POP3_PASSWORD"])
    return imap


def empty_processed():
    """The processed folder there and empty: neither side pays its CREATE."""
    imap = imap_session()
    imap.create(PROCESSED)
    imap.logout()
    for sub in ("new", "cur"):
        folder = os.path.join(processed_dir(), sub)
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            os.remove(os.path.join(folder, name))


def processed_size():
    return sum(len(os.listdir(os.path.join(processed_dir(), sub))) for sub in ("new", "cur"))


def inbox_uids():
    imap = imap_session()
    imap.select("INBOX")
    _, data = imap.uid("SEARCH", "ALL")
    imap.logout()
    return [int(u) for u in data[0].split()]


def curl_fetch_move_config(work, uids):
    """curl doing the protocol work of the drain: UID FETCH of each message
    to a file, then UID MOVE of a hundred at a time as the service moves
    them (an answer past 16 kB, a hundred EXPUNGE lines more, breaks curl
    7.88's session), in one session (`next` keeps the connection)."""
    base = f"imap://{ENV['TEST_HOST']}:{ENV['TEST_IMAP_PORT']}/INBOX"
    login = (f'user = "{ENV["TEST_POP3_USER"]}:{ENV["TEST_POP3_PASSWORD"]}"\n'
             f'ssl-reqd\ncacert = "{ENV["TEST_CA_FILE"]}"\nsilent\nshow-error\nfail\n')
    out = os.path.join(work, "curl-mail")
    groups = []
    for uid in uids:
        groups.append(f'{login}url = "{base}/;UID={uid}"\noutput = "{out}/{uid}.eml"\n')
    for i in range(0, len(uids), 100):
        share = ",".join(str(u) for u in uids[i:i + 100])
        groups.append(f'{login}url = "{base}"\nrequest = "UID MOVE {share} {PROCESSED}"\n'
                      'output = "/dev/null"\n')
    path = os.path.join(work, "imap-move.curl")
    with open(path, "w") as f:
        f.write("next\n".join(groups))
    os.chmod(path, 0o600)
    return path


def imap_row(binary, work, count, rounds):
    messages = make_messages(count)
    size = sum(len(m) for m in messages) / count
    log(f"IMAP: {count} messages of {size / 1000:.1f} kB on average")
    out = os.path.join(work, "curl-mail")
    os.makedirs(out, exist_ok=True)
    ours, peer, empty = [], [], []
    for r in range(rounds):
        fill_mailbox(messages)
        empty_processed()
        config = curl_fetch_move_config(work, inbox_uids())
        seconds, _ = timed(["curl", "--config", config])
        expect(len(os.listdir(out)) == count, "curl did not fetch every message")
        expect(mailbox_size() == 0 and processed_size() == count, "curl did not move every message")
        shutil.rmtree(out)
        os.makedirs(out)
        peer.append(seconds)
        fill_mailbox(messages)
        empty_processed()
        seconds, text = run_service(binary, work, f"imap-{r}", mail=True, ftp=False, imap=True)
        expect(f"tick: {count} mails handled" in text, f"the service did not drain: {text}")
        expect(mailbox_size() == 0 and processed_size() == count,
               "the service did not move every message")
        ours.append(seconds)
        seconds, text = run_service(binary, work, f"imap-{r}-empty", mail=True, ftp=False,
                                    imap=True)
        empty.append(seconds)
        log(f"round {r + 1}: curl UID FETCH, UID MOVE {peer[-1]:.2f} s, NetworkDataService "
            f"{ours[-1]:.2f} s (empty mailbox {empty[-1]:.2f} s)")
    empty_processed()
    return {"items": count, "item_bytes": size, "ours": ours, "peer": peer, "ours_empty": empty}


def libcurl_fetch(fetcher, url_list, out):
    env = dict(ENV, FETCH_USER=ENV["TEST_FTP_USER"], FETCH_PASSWORD=ENV["TEST_FTP_PASSWORD"])
    return timed([fetcher, url_list, ENV["TEST_CA_FILE"], out], env=env)


def ftplib_take_delete(out):
    """The fair peer of the FTP intake over TLS (bench/peer/ftplib_take_delete.py)."""
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer", "ftplib_take_delete.py")
    env = dict(ENV, FETCH_USER=ENV["TEST_FTP_USER"], FETCH_PASSWORD=ENV["TEST_FTP_PASSWORD"])
    return timed([sys.executable, peer, ENV["TEST_HOST"], ENV["TEST_FTP_PORT"],
                  "../Uploads/Samples", ENV["TEST_CA_FILE"], out], env=env)


def curl_take_delete_config(work, names, out):
    """The fair peer of the FTP intake: the curl tool on the plain server in
    active mode (its passive mode stalls after each transfer), one listing,
    then each file taken and deleted after its transfer (post-quote DELE),
    all over one connection (`next` keeps it)."""
    base = f"ftp://{ENV['TEST_HOST']}:{ENV['TEST_FTP_PLAIN_PORT']}/../Uploads/Samples/"
    login = (f'user = "{ENV["TEST_FTP_USER"]}:{ENV["TEST_FTP_PASSWORD"]}"\n'
             'ftp-port = "-"\npath-as-is\nsilent\nshow-error\nfail\n')
    groups = [f'{login}url = "{base}"\nlist-only\noutput = "{out}/.listing"\n']
    for name in names:
        groups.append(f'{login}url = "{base}{name}"\noutput = "{out}/{name}"\n'
                      f'quote = "-DELE {name}"\n')
    path = os.path.join(work, "ftp-take-delete.curl")
    with open(path, "w") as f:
        f.write("next\n".join(groups))
    os.chmod(path, 0o600)
    return path


def curl_sftp_take_delete_config(work, names, out):
    """The fair peer of the SFTP intake: the curl tool over one SSH
    connection (`next` keeps it), the host key checked by its SHA-256: one
    listing, then each file taken and removed after its transfer
    (post-quote rm)."""
    base = f"sftp://{ENV['TEST_HOST']}:{ENV['TEST_SFTP_PORT']}/~/../Uploads/Samples/"
    key = ENV["TEST_SFTP_HOST_KEY"].removeprefix("SHA256:")
    login = (f'user = "{ENV["TEST_SFTP_USER"]}:{ENV["TEST_SFTP_PASSWORD"]}"\n'
             f'hostpubsha256 = "{key}"\npath-as-is\nsilent\nshow-error\nfail\n')
    groups = [f'{login}url = "{base}"\nlist-only\noutput = "{out}/.listing"\n']
    for name in names:
        groups.append(f'{login}url = "{base}{name}"\noutput = "{out}/{name}"\n'
                      f'quote = "-rm ../Uploads/Samples/{name}"\n')
    path = os.path.join(work, "sftp-take-delete.curl")
    with open(path, "w") as f:
        f.write("next\n".join(groups))
    os.chmod(path, 0o600)
    return path


def sftp_row(binary, work, count, rounds):
    files = make_sample_files(count)
    size = sum(len(d) for _, d in files) / count
    log(f"SFTP: {count} sample files of {size / 1000:.1f} kB on average")
    out = os.path.join(work, "curl-sftp")
    os.makedirs(out)
    folder = sftp_samples_folder()
    take_delete = curl_sftp_take_delete_config(work, [name for name, _ in files], out)
    ours, empty, fair = [], [], []
    for r in range(rounds):
        fill_samples(files, folder)
        seconds, _ = timed(["curl", "--config", take_delete])
        expect(not os.listdir(folder), "curl did not remove every file")
        os.remove(os.path.join(out, ".listing"))
        expect(len(os.listdir(out)) == count, "curl did not download every file")
        shutil.rmtree(out)
        os.makedirs(out)
        fair.append(seconds)
        fill_samples(files, folder)
        seconds, text = run_service(binary, work, f"{r}-sftp", mail=False, ftp=False, sftp=True)
        expect(f"{count} FTP files taken" in text, f"the service did not take the files: {text}")
        expect(not os.listdir(folder), "the service left files on the server")
        ours.append(seconds)
        seconds, text = run_service(binary, work, f"{r}-sftp-empty", mail=False, ftp=False,
                                    sftp=True)
        empty.append(seconds)
        log(f"round {r + 1}: curl take+rm {fair[-1]:.2f} s, NetworkDataService {ours[-1]:.2f} s "
            f"(empty folders {empty[-1]:.2f} s)")
    return {"items": count, "item_bytes": size, "ours": ours, "ours_empty": empty,
            "fair_peer": fair}


def ftp_row(binary, fetcher, work, count, rounds, curl_tool):
    files = make_sample_files(count)
    size = sum(len(d) for _, d in files) / count
    log(f"FTP: {count} sample files of {size / 1000:.1f} kB on average")
    base = f"ftp://{ENV['TEST_HOST']}:{ENV['TEST_FTP_PORT']}/../Uploads/Samples/"
    out = os.path.join(work, "curl-ftp")
    os.makedirs(out)
    config = curl_config(work, "ftp.curl", ENV["TEST_FTP_USER"], ENV["TEST_FTP_PASSWORD"],
                         [(base + name, f"{out}/{name}") for name, _ in files])
    url_list = os.path.join(work, "ftp.urls")
    with open(url_list, "w") as f:
        f.write("".join(base + name + "\n" for name, _ in files))

    def fetched():
        expect(len(os.listdir(out)) == count, "the peer did not download every file")
        shutil.rmtree(out)
        os.makedirs(out)

    # The curl tool stalls about a second after most transfers (libcurl 7.88
    # on a reused passive connection), so the row's peer is libcurl alone,
    # with the poll the service uses against that stall; the tool runs once
    # on request, for the record.
    extra = {}
    if curl_tool:
        fill_samples(files)
        extra["curl_tool"], _ = curl(config)
        fetched()
        log(f"curl tool: {extra['curl_tool']:.2f} s")
    take_delete = curl_take_delete_config(work, [name for name, _ in files], out)
    plain = {"ftp_port": ENV["TEST_FTP_PLAIN_PORT"], "ftp_tls": 0}
    ours, peer, empty, fair, ours_plain, empty_plain, fair_tls = [], [], [], [], [], [], []
    for r in range(rounds):
        fill_samples(files)
        seconds, _ = timed(["curl", "--config", take_delete])
        expect(not os.listdir(samples_folder()), "curl did not delete every file")
        os.remove(os.path.join(out, ".listing"))
        fetched()
        fair.append(seconds)
        fill_samples(files)
        seconds, text = run_service(binary, work, f"{r}-plain", mail=False, ftp=True, **plain)
        expect(f"{count} FTP files taken" in text, f"the service did not take the files: {text}")
        expect(not os.listdir(samples_folder()), "the service left files on the server")
        ours_plain.append(seconds)
        seconds, text = run_service(binary, work, f"{r}-plain-empty", mail=False, ftp=True,
                                    **plain)
        empty_plain.append(seconds)
        fill_samples(files)
        seconds, _ = ftplib_take_delete(out)
        expect(not os.listdir(samples_folder()), "ftplib did not delete every file")
        fetched()
        fair_tls.append(seconds)
        fill_samples(files)
        seconds, _ = libcurl_fetch(fetcher, url_list, out)
        fetched()
        peer.append(seconds)
        seconds, text = run_service(binary, work, r, mail=False, ftp=True)
        expect(f"{count} FTP files taken" in text, f"the service did not take the files: {text}")
        expect(not os.listdir(samples_folder()), "the service left files on the server")
        ours.append(seconds)
        seconds, text = run_service(binary, work, f"{r}-empty", mail=False, ftp=True)
        empty.append(seconds)
        log(f"round {r + 1}: plain: curl take+delete {fair[-1]:.2f} s, NetworkDataService "
            f"{ours_plain[-1]:.2f} s (empty folders {empty_plain[-1]:.2f} s); TLS: ftplib "
            f"take+delete {fair_tls[-1]:.2f} s, libcurl {peer[-1]:.2f} s, NetworkDataService "
            f"{ours[-1]:.2f} s (empty folders {empty[-1]:.2f} s)")
    return {"items": count, "item_bytes": size, "ours": ours, "peer": peer, "ours_empty": empty,
            "fair_peer": fair, "ours_plain": ours_plain, "ours_plain_empty": empty_plain,
            "fair_peer_tls": fair_tls, **extra}


def timed_peak(command, **kwargs):
    """Seconds and peak resident set (bytes) of a command, the peak by GNU
    time: a child of this Python process would report the interpreter's own
    peak when it is the larger (the kernel keeps the larger across exec)."""
    with tempfile.NamedTemporaryFile(mode="r") as peak:
        seconds, out = timed(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command, **kwargs)
        return seconds, out, int(peak.read().split()[-1]) * 1024


def schedule_row(binary, bench, work, rounds):
    env = dict(ENV, KARROWIN_BENCH_DIR=os.path.join(work, "inputs"))
    _, path = timed([bench, "--make-input", "schedule"], env=env)
    source = path.strip()
    size = os.path.getsize(source)
    log(f"schedule drop-in: {source} ({size / 1e6:.1f} MB)")

    def run(round_no, dropin):
        appdata = os.path.join(work, f"appdata-{round_no}")
        store = os.path.join(work, f"store-{round_no}")
        service_settings(appdata, store, mail=False, ftp=False)
        if dropin:
            os.makedirs(os.path.join(store, "Service"))
            shutil.copyfile(source, os.path.join(store, "Service", "Schedule.xml"))
        seconds, text, peak = timed_peak([binary, "--once", "--appdata", appdata],
                                         env=dict(ENV, LANG="C.UTF-8"))
        backup = os.path.join(store, "Service", "Backups", "Schedule.xml")
        if dropin:
            expect(os.path.getsize(backup) == size and
                   not os.path.exists(os.path.join(store, "Service", "Schedule.xml")),
                   f"the service did not take the schedule drop-in: {text}")
        shutil.rmtree(appdata)
        shutil.rmtree(store)
        return seconds, peak

    ours, empty, ours_peak, empty_peak, peer, peer_peak = [], [], [], [], [], []
    for r in range(rounds):
        seconds, peak = run(r, True)
        ours.append(seconds)
        ours_peak.append(peak)
        seconds, peak = run(f"{r}-empty", False)
        empty.append(seconds)
        empty_peak.append(peak)
        _, text = timed([bench, "--time-child", "pugixml", source])
        seconds, peak = text.split()
        peer.append(float(seconds))
        peer_peak.append(int(peak))
        log(f"round {r + 1}: NetworkDataService {ours[-1]:.3f} s, {ours_peak[-1] / 1e6:.0f} MB "
            f"(empty store {empty[-1]:.3f} s, {empty_peak[-1] / 1e6:.0f} MB); pugixml load "
            f"{peer[-1]:.3f} s, {peer_peak[-1] / 1e6:.0f} MB")
    return {"file_bytes": size, "ours": ours, "ours_empty": empty, "ours_peak": ours_peak,
            "ours_empty_peak": empty_peak, "peer": peer, "peer_peak": peer_peak}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fetcher", help="karrowin_libcurl_fetch (the FTP row)")
    parser.add_argument("--bench", help="karrowin_bench (the schedule row)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--files", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rows", default="mailbox,imap,ftp,sftp",
                        help="of mailbox, imap, ftp, sftp, schedule")
    parser.add_argument("--curl-tool", action="store_true",
                        help="also time the curl tool on the FTP files (about 7 minutes)")
    args = parser.parse_args()
    rows = args.rows.split(",")
    for name in ("TEST_POP3_MAILDIR", "TEST_FTP_UPLOADS", "TEST_CA_FILE"):
        expect(rows == ["schedule"] or name in ENV,
               f"{name} is not set: start the test servers first")
    work = tempfile.mkdtemp(prefix="karrowin-bench-")
    try:
        results = {}
        if "schedule" in rows:
            results["schedule"] = schedule_row(args.binary, args.bench, work, args.rounds)
        if "mailbox" in rows:
            results["mailbox"] = mailbox_row(args.binary, work, args.messages, args.rounds)
        if "imap" in rows:
            results["imap"] = imap_row(args.binary, work, args.messages, args.rounds)
        if "ftp" in rows:
            results["ftp"] = ftp_row(args.binary, args.fetcher, work, args.files, args.rounds,
                                     args.curl_tool)
        if "sftp" in rows:
            results["sftp"] = sftp_row(args.binary, work, args.files, args.rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if "mailbox" in rows or "imap" in rows:
            clear_mailbox()
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
