#!/usr/bin/env python3
"""The benchmark table: every row with our figure, the peer's, the ratio and
the goal, from Google Benchmark's JSON (karrowin_bench) and the whole-process
JSON (whole_process.py). Each figure is the best of its repetitions: the
machine is shared, and the best run is the one least disturbed.

With --write FILE the table replaces the part of FILE between the markers
<!-- results:begin --> and <!-- results:end --> (the notes around it stay).
"""

import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys

BEGIN, END = "<!-- results:begin -->", "<!-- results:end -->"


def best_runs(path):
    """name -> the iteration run with the least real time."""
    with open(path) as f:
        data = json.load(f)
    best = {}
    for run in data["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        # A fixed iteration count shows in the name ("/iterations:3").
        name = re.sub(r"/iterations:\d+$", "", run.get("run_name", run["name"]))
        if name not in best or run["real_time"] < best[name]["real_time"]:
            best[name] = run
    return data.get("context", {}), best


def seconds(run, key="real_time"):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return run[key] * scale


def fmt_time(s):
    return f"{s * 1000:.0f} ms" if s < 10 else f"{s:.1f} s"


def fmt_ratio(r):
    return f"{r:.2f}x"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, row, work, ours, peer_name, peer, ratio, goal, ok, note=""):
        self.rows.append([row, work, ours, peer_name, peer, ratio, goal,
                          "met" if ok else "**missed**", note])

    def markdown(self):
        head = ["row", "work", "ours", "peer", "peer's figure", "ratio", "goal", "", "also"]
        out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        out += ["| " + " | ".join(r) + " |" for r in self.rows]
        return "\n".join(out)


def in_process_rows(table, runs):
    def get(name):
        return runs.get(name)

    def mbps(run):
        return f"{run['bytes_per_second'] / 1e6:.0f} MB/s"

    for arg, what in ((0, "20 MB schedule file"), (1, "20 MB history file")):
        ours, each = get(f"BM_OurLoad/{arg}"), get(f"BM_OurLoadEach/{arg}")
        pug, lx, bare = get(f"BM_Pugixml/{arg}"), get(f"BM_Libxml2/{arg}"), get(f"BM_BarePass/{arg}")
        if not (ours and pug):
            continue
        ratio = seconds(ours) / seconds(pug)
        also = [f"LoadEach {fmt_time(seconds(each))} ({mbps(each)})" if each else "",
                f"libxml2 {fmt_time(seconds(lx))} ({mbps(lx)})" if lx else "",
                f"bare getc pass {fmt_time(seconds(bare))} ({mbps(bare)})" if bare else ""]
        table.add("XML read", f"{what} into the tree (`Load`)",
                  f"{fmt_time(seconds(ours))} ({mbps(ours)})", "pugixml load_file",
                  f"{fmt_time(seconds(pug))} ({mbps(pug)})", fmt_ratio(ratio), "<= 1.5x pugixml",
                  ratio <= 1.5, "; ".join(a for a in also if a))

    start, bare = get("BM_HistoryStart"), get("BM_BarePass/2")
    if start and bare:
        ratio = seconds(start) / seconds(bare)
        rss = start.get("rss_per_file_byte", 0)
        read, each = get("BM_OurLoad/2"), get("BM_OurLoadEach/2")
        also = [f"file {start.get('file_MB', 0):.0f} MB",
                f"LoadEach {fmt_time(seconds(each))}, peak {each.get('peak_rss_MB', 0):.0f} MB"
                if each else "",
                f"Load {fmt_time(seconds(read))}, peak {read.get('peak_rss_MB', 0):.0f} MB"
                if read else ""]
        table.add("history start", f"ReadNotificationHistory, {start.get('records', 0):.0f} records",
                  fmt_time(seconds(start)), "a bare read of the same file",
                  fmt_time(seconds(bare)), fmt_ratio(ratio), "<= 3x", ratio <= 3,
                  "; ".join(a for a in also if a))
        table.add("history start", "peak RSS of ReadNotificationHistory (child process)",
                  f"{start.get('peak_rss_MB', 0):.0f} MB", "file size",
                  f"{start.get('file_MB', 0):.0f} MB", fmt_ratio(rss), "<= 0.25x file", rss <= 0.25)

    old, young = get("BM_SchedulingTick/5"), get("BM_SchedulingTick/1")
    if old and young:
        ratio = seconds(old) / seconds(young)
        table.add("scheduling",
                  f"first tick of a day: RaiseRequiredEvents + CheckCompliance, "
                  f"{old.get('tasks', 0):.0f} tasks, {old.get('records', 0):.0f} records, "
                  "StartDate 5 years back",
                  fmt_time(seconds(old)), "same, StartDate 1 year back", fmt_time(seconds(young)),
                  fmt_ratio(ratio), "<= 1.2x", ratio <= 1.2,
                  f"{old.get('events_raised', 0):.0f} events raised")
        table.add("scheduling", "the same first tick, absolute", fmt_time(seconds(old)), "", "",
                  "", "< 1 s", seconds(old) < 1.0,
                  f"CPU {fmt_time(seconds(old, 'cpu_time'))}")

    small, big = get("BM_ProcessQueue/1000"), get("BM_ProcessQueue/10000")
    if small and big:
        ratio = seconds(big) / seconds(small)
        table.add("queue", f"ProcessQueue, {big.get('events', 0):.0f} due internal-message events",
                  fmt_time(seconds(big)), f"itself at {small.get('events', 0):.0f} events",
                  fmt_time(seconds(small)), fmt_ratio(ratio), "<= 12x", ratio <= 12,
                  f"{big.get('internal_messages', 0):.0f} internal messages written")


def whole_process_rows(table, path):
    """Each whole run's figure is "ours": the `--once` run minus the same run
    on an empty mailbox or FTP tree (the fixed start cost), best of the
    rounds; the peer does the same protocol work in one session."""
    with open(path) as f:
        data = json.load(f)

    def rounds(values):
        return ", ".join(f"{v:.2f}" for v in values) + " s"

    def rounds_ms(values):
        return ", ".join(f"{v * 1000:.0f}" for v in values) + " ms"

    if "schedule" in data:
        # Medians: the row weighs a whole start, whose page faults and syncs
        # vary from round to round more than the others' protocol work.
        d = data["schedule"]
        median = statistics.median
        ours = median(d["ours"]) - median(d["ours_empty"])
        peer = median(d["peer"])
        ratio = ours / peer
        mb = d["file_bytes"] / 1e6
        table.add("schedule drop-in",
                  f"`NetworkDataService --once` on a store holding a {mb:.0f} MB Schedule.xml, "
                  "less the run on an empty store (median of the rounds)",
                  fmt_time(ours), "pugixml load_file of the same file, in a fresh process",
                  fmt_time(peer), fmt_ratio(ratio), "<= 2x pugixml", ratio <= 2,
                  f"empty-store run {fmt_time(median(d['ours_empty']))}; rounds: ours "
                  f"{rounds_ms(d['ours'])}, pugixml {rounds_ms(d['peer'])}")
        above = median(d["ours_peak"]) - median(d["ours_empty_peak"])
        table.add("schedule drop-in", "peak RSS of that run above the empty-store run's",
                  f"{above / 1e6:.0f} MB", "file size", f"{mb:.0f} MB",
                  fmt_ratio(above / d["file_bytes"]), "< 3x file", above < 3 * d["file_bytes"],
                  f"the run {median(d['ours_peak']) / 1e6:.0f} MB, the empty run "
                  f"{median(d['ours_empty_peak']) / 1e6:.0f} MB; pugixml's load "
                  f"{median(d['peer_peak']) / 1e6:.0f} MB")

    if "mailbox" in data:
        d = data["mailbox"]
        ours = min(d["ours"]) - min(d["ours_empty"])
        peer = min(d["peer_delete"])
        ratio = ours / peer
        table.add("mailbox drain",
                  f"`NetworkDataService --once` draining {d['items']} messages "
                  f"({d['item_bytes'] / 1000:.0f} kB, XML + PDF) from dovecot over STLS, "
                  "less the run on an empty mailbox",
                  fmt_time(ours), "curl, one POP3 session: RETR each message to a file, DELE it",
                  fmt_time(peer), fmt_ratio(ratio), "<= 1.3x", ratio <= 1.3,
                  f"curl RETR only {fmt_time(min(d['peer']))}; empty-run start "
                  f"{fmt_time(min(d['ours_empty']))}; rounds: ours {rounds(d['ours'])}, "
                  f"peer {rounds(d['peer_delete'])}")
    if "imap" in data:
        d = data["imap"]
        ours = min(d["ours"]) - min(d["ours_empty"])
        peer = min(d["peer"])
        ratio = ours / peer
        table.add("IMAP drain",
                  f"`NetworkDataService --once` draining {d['items']} messages "
                  f"({d['item_bytes'] / 1000:.0f} kB, XML + PDF) from dovecot over IMAP "
                  "(STARTTLS) into a processed folder, less the run on an empty mailbox",
                  fmt_time(ours),
                  "curl, one IMAP session: UID FETCH each message to a file, then UID MOVE "
                  "them a hundred at a time",
                  fmt_time(peer), fmt_ratio(ratio), "<= 1.3x", ratio <= 1.3,
                  f"empty-run start {fmt_time(min(d['ours_empty']))}; rounds: ours "
                  f"{rounds(d['ours'])}, peer {rounds(d['peer'])}")
    if "ftp" in data:
        d = data["ftp"]
        work = (f"`NetworkDataService --once` taking {d['items']} sample files "
                f"({d['item_bytes'] / 1000:.1f} kB) from pure-ftpd")
        if "fair_peer" in d:
            ours = min(d["ours_plain"]) - min(d["ours_plain_empty"])
            peer = min(d["fair_peer"])
            ratio = ours / peer
            table.add("FTP intake", work + ", plain FTP, less the run on empty folders",
                      fmt_time(ours),
                      "curl, one connection, active mode: one listing, each file taken and "
                      "deleted (post-quote DELE)", fmt_time(peer), fmt_ratio(ratio), "<= 1.5x",
                      ratio <= 1.5,
                      f"empty-run start {fmt_time(min(d['ours_plain_empty']))}; rounds: ours "
                      f"{rounds(d['ours_plain'])}, peer {rounds(d['fair_peer'])}")
        ours = min(d["ours"]) - min(d["ours_empty"])
        peer = min(d["fair_peer_tls"])
        ratio = ours / peer
        tool = f"curl tool {fmt_time(d['curl_tool'])} (stalls); " if "curl_tool" in d else ""
        table.add("FTP intake", work + ", TLS (data protected), less the run on empty folders",
                  fmt_time(ours), "Python's ftplib, one connection, passive mode, data "
                  "protected: one listing, each file taken and deleted", fmt_time(peer),
                  fmt_ratio(ratio), "<= 1.5x", ratio <= 1.5,
                  tool + f"libcurl taking the files alone (no listing, no DELE) "
                  f"{fmt_time(min(d['peer']))}; empty-run start "
                  f"{fmt_time(min(d['ours_empty']))}; rounds: ours {rounds(d['ours'])}, "
                  f"peer {rounds(d['fair_peer_tls'])}")
    if "sftp" in data:
        d = data["sftp"]
        ours = min(d["ours"]) - min(d["ours_empty"])
        peer = min(d["fair_peer"])
        ratio = ours / peer
        table.add("SFTP intake",
                  f"`NetworkDataService --once` taking {d['items']} sample files "
                  f"({d['item_bytes'] / 1000:.1f} kB) from OpenSSH's internal-sftp, less the run "
                  "on empty folders", fmt_time(ours),
                  "curl, one SSH connection, host key checked: one listing, each file taken and "
                  "removed (post-quote rm)", fmt_time(peer), fmt_ratio(ratio), "<= 1.5x",
                  ratio <= 1.5,
                  f"empty-run start {fmt_time(min(d['ours_empty']))}; rounds: ours "
                  f"{rounds(d['ours'])}, peer {rounds(d['fair_peer'])}")

    for key, work in (("dropin_latency", "a personnel file and a schedule written into Service/ "
                       "([Other] WatchDropIns=1) to the mail of the missed sample they show"),
                      ("mail_latency", "a lab report delivered into the IMAP folder "
                       "([LabMail] Idle=1) to the mail of its rule")):
        if key in data:
            d = data[key]
            median = d["median"]
            table.add("early tick", work + ", the service waiting out an hour's period, from "
                      "past MinTickSeconds after its last tick (median of the rounds)",
                      fmt_time(median), "the goal", "10 s", fmt_ratio(median / 10), "< 10 s",
                      median < 10, f"rounds: {rounds(d['seconds'])}")


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    cpus = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    return model, cpus, load


def header(context, repetitions, load_before):
    model, cpus, load = machine()
    now = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    lines = [f"Run of {now} on {model}, {cpus} CPUs (nproc).",
             f"Load average (1, 5, 15 min) {load_before or load} at the start, {load} at the end: "
             "the machine is shared with other engineers' builds and tests, so each figure is "
             f"the best of {repetitions} runs."]
    if context.get("library_build_type"):
        lines.append(f"Release build (build-release/); Google Benchmark library "
                     f"{context.get('library_build_type')}.")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--benchmarks")
    parser.add_argument("--whole-process", action="append", default=[])
    parser.add_argument("--repetitions", default="?")
    parser.add_argument("--load-before", default="")
    parser.add_argument("--write")
    args = parser.parse_args()
    table, context = Table(), {}
    if args.benchmarks and os.path.exists(args.benchmarks):
        context, runs = best_runs(args.benchmarks)
        in_process_rows(table, runs)
    for path in args.whole_process:
        if os.path.exists(path):
            whole_process_rows(table, path)
    text = header(context, args.repetitions, args.load_before) + "\n\n" + table.markdown() + "\n"
    print(text)
    missed = sum(1 for r in table.rows if r[7] != "met")
    if args.write:
        old = open(args.write).read() if os.path.exists(args.write) else f"{BEGIN}\n{END}\n"
        if BEGIN not in old:
            old += f"\n{BEGIN}\n{END}\n"
        new = re.sub(re.escape(BEGIN) + ".*?" + re.escape(END),
                     lambda _: f"{BEGIN}\n{text}{END}", old, flags=re.S)
        with open(args.write, "w") as f:
            f.write(new)
        print(f"written to {args.write}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
