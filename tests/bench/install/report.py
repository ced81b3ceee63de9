#!/usr/bin/env python3
"""Prints the install benchmark's figures from the results of run.sh.

    report.py RESULTS_DIR [--payload payload.txt] [--logdecode corvane-logdecode]
    report.py --profile LOG [--start TIME --end TIME] [--logdecode corvane-logdecode]

RESULTS_DIR holds, per case and round, CASE.N.result (the runner's line:
wall_ms, exit code, start and end time) and, for the logged demo runs,
CASE.N.log. Medians, ratios to NSIS and the targets come first, then the
demo's per-step profile: the time of each phase of its /QUIET installation,
taken from the log records' times (the median of the logged runs, phase by
phase), and the longest waits between two records of the median run.

A log is read as the log collector writes it (one line per record: local
time with milliseconds, pid, tid, level, source:line, message) or as the
logger's file sink writes it (back-to-back 5120-byte records; decoded with
corvane-logdecode, which prints the same lines). The second form
lets --profile read a log file the installer wrote itself.
"""
import argparse
import datetime
import glob
import os
import re
import statistics
import subprocess
import sys

CASES = [
    ("empty", "an empty 32-bit program (the floor of any start)"),
    ("nsis", "NSIS 3 installer (makensis, SetCompress off), /S"),
    ("payload", "Corvane, payload-only package, /QUIET"),
    ("copy", "CopyFileW of the same files (a process of its own)"),
    ("demo-quiet", "demo installer, /QUIET"),
    ("demo-silent", "demo installer, /SILENT"),
    ("demo-logged", "demo installer, /QUIET, log collector running"),
    ("payload-logged", "payload-only Corvane, /QUIET, log collector running"),
]
TARGETS = {"payload": 1.2, "demo-quiet": 3.0}
# Launch to the first log record of a /QUIET run: at most this many ms above
# the empty program's whole run.
FIRST_RECORD_TARGET_MS = 150

# Where each phase of the demo's installation begins: the first record whose
# message contains the text (or one of the texts). A phase lasts until the
# next one that was found.
PHASES = [
    ("start-up: process start, loader, runtime, support library", None),
    ("unpack: working folder, container, configuration, start-up files",
     "CPackageParser::Initialize()->szTempDirectoryName"),
    ("texts of the system language", "Set language, id ="),
    ("version gate, instance lock, wizard, worker start", "CCorvaneApp::InitInstance()->Start-up took"),
    ("install: autorun task deleted, product programs closed", "CPackageExecutor::Install()->CloseAppBeforeInstallation"),
    ("install: occupancy check (OS proxy, or its skip)",
     ("COsProxy::Init()-> enter", "CPackageExecutor::CheckOccupiedModules()->None of the modules exists")),
    ("install: DeployFiles (files, COM registration, own copy)", "CPackageExecutor::Install()->DeployFiles"),
    ("install: RegisterFiles", "CPackageExecutor::Install()->RegisterFiles"),
    ("install: SetShortcut (14 languages)", "CPackageExecutor::Install()->SetShortcut"),
    ("install: SetRegistry", "CPackageExecutor::Install()->SetRegistry"),
    ("install: RegisterRootCert", "CPackageExecutor::Install()->RegisterRootCert"),
    ("install: SetChromeRegistry", "CPackageExecutor::Install()->SetChromeRegistry"),
    ("install: SetChromeFile, AddTrustedSites, AddCompatViewSite", "CPackageExecutor::Install()->SetChromeFile"),
    ("install: StartAppAfterInstallation", "CPackageExecutor::Install()->StartAppAfterInstallation"),
    ("install: RebuildIconCache", "CPackageExecutor::Install()->RebuildIconCache"),
    ("autorun task created, worker end, wizard closed", "CPackageExecutor::Install()->Finished!"),
    ("exit: working folder removed, process end", "CPackageParser::Finalize Enter"),
]

LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) pid=(\d+) tid=(\d+) (\S+)\s+(\S+?):(\d+) (.*)$")
RESULT = re.compile(r"wall_ms=([\d.]+) exit=(-?\d+) start=(\S+ \S+) end=(\S+ \S+)")


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")


def read_log_lines(path, logdecode=None):
    """The log's lines, from a collector's text log or a file of records."""
    data = open(path, "rb").read()
    if len(data) % 5120 == 0 and data and b"\n" not in data[:132]:
        tool = logdecode or "corvane-logdecode"
        text = subprocess.run([tool, path], stdout=subprocess.PIPE, check=False).stdout
    else:
        text = data
    return text.decode("utf-8", errors="replace").splitlines()


def records(lines):
    """(time, pid, tid, level, source, message) of the installer's process:
    the one that logged its installation mode."""
    parsed = []
    for line in lines:
        m = LINE.match(line)
        if m:
            parsed.append((parse_time(m.group(1)), int(m.group(2)), int(m.group(3)), m.group(4), m.group(5),
                           m.group(7)))
    pid = next((r[1] for r in parsed if "Installation mode:" in r[5]), None)
    return [r for r in parsed if pid is None or r[1] == pid]


def phases(recs, start=None, end=None):
    """[(label, milliseconds)] in order; phases whose marker was not logged
    are left out (their time counts in the phase before)."""
    points = []
    if start is not None:
        points.append((PHASES[0][0], start))
    for label, marker in PHASES[1:]:
        markers = (marker,) if isinstance(marker, str) else marker
        hit = next((r[0] for r in recs if any(m in r[5] for m in markers)), None)
        if hit is not None:
            points.append((label, hit))
    if start is None and recs:
        points.insert(0, ("start-up, from its first record", recs[0][0]))
    stop = end if end is not None else (recs[-1][0] if recs else None)
    out = []
    for i, (label, at) in enumerate(points):
        until = points[i + 1][1] if i + 1 < len(points) else stop
        if until is not None:
            out.append((label, max(0.0, (until - at).total_seconds() * 1000)))
    return out


def gaps(recs, count=10):
    """The longest waits between two consecutive records."""
    out = []
    for a, b in zip(recs, recs[1:]):
        out.append(((b[0] - a[0]).total_seconds() * 1000, a, b))
    out.sort(key=lambda g: -g[0])
    return out[:count]


def template(message):
    """A message without its variable parts: paths, names and numbers."""
    text = re.sub(r"[A-Za-z]:\\[^,]*", "PATH", message)
    return re.sub(r"[0-9A-Fa-f]*\d[0-9A-Fa-f]*", "N", text).strip()


def repeated(recs, least=200):
    """Waits that recur: gaps between records of the same two kinds, summed,
    where they come at least twice and add up to `least` ms or more."""
    groups = {}
    for a, b in zip(recs, recs[1:]):
        ms = (b[0] - a[0]).total_seconds() * 1000
        key = (template(a[5]), template(b[5]))
        groups.setdefault(key, []).append(ms)
    out = [(sum(v), len(v), k) for k, v in groups.items() if len(v) >= 2 and sum(v) >= least]
    out.sort(key=lambda g: -g[0])
    return out


def short(message, width=70):
    return message if len(message) <= width else message[:width - 3] + "..."


def read_results(directory):
    results = {}
    for path in glob.glob(os.path.join(directory, "*.result")):
        name, round_ = os.path.basename(path)[:-len(".result")].rsplit(".", 1)
        m = RESULT.search(open(path).read())
        if m:
            results.setdefault(name, []).append(
                (int(round_), float(m.group(1)), int(m.group(2)), parse_time(m.group(3)), parse_time(m.group(4))))
    return results


def print_profile(runs, logdecode, what="the demo's /QUIET installation"):
    """runs: [(log path, start, end, wall ms)]. Phase medians; gaps of the median run."""
    table = {}
    order = []
    per_run = []
    for log, start, end, wall in runs:
        recs = records(read_log_lines(log, logdecode))
        if not recs:
            continue
        ph = phases(recs, start, end)
        per_run.append((wall, recs, ph))
        for label, ms in ph:
            if label not in table:
                table[label] = []
                order.append(label)
            table[label].append(ms)
    if not per_run:
        print("profile: no log records reached the collector")
        return
    total = statistics.median(w for w, _, _ in per_run)
    print("profile of %s, from the log records' times (median of %d logged runs, phase by phase;"
          " total %.2f s):" % (what, len(per_run), total / 1000))
    for label in order:
        ms = statistics.median(table[label])
        print("  %-66s %7.0f ms %5.1f%%" % (label, ms, 100 * ms / total if total else 0))
    per_run.sort(key=lambda r: r[0])
    wall, recs, _ = per_run[len(per_run) // 2]
    print("  longest waits between two records (the median run, %.2f s):" % (wall / 1000))
    for ms, a, b in gaps(recs):
        print("    %6.0f ms  after  %s" % (ms, short(a[5])))
        print("               before %s" % short(b[5]))
    again = repeated(recs)
    if again:
        print("  waits that recur (the median run): count x mean = total")
        for total_ms, count, (after, before) in again[:8]:
            print("    %3d x %5.0f ms = %6.0f ms  after %s, before %s"
                  % (count, total_ms / count, total_ms, short(after, 40), short(before, 40)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results", nargs="?")
    parser.add_argument("--payload")
    parser.add_argument("--logdecode")
    parser.add_argument("--profile", help="print the profile of one log")
    parser.add_argument("--start", help="the process's start, as the log writes times")
    parser.add_argument("--end")
    args = parser.parse_args()

    if args.profile:
        start = parse_time(args.start) if args.start else None
        end = parse_time(args.end) if args.end else None
        recs = records(read_log_lines(args.profile, args.logdecode))
        wall = ((end or recs[-1][0]) - (start or recs[0][0])).total_seconds() * 1000 if recs else 0
        print_profile([(args.profile, start, end, wall)], args.logdecode, "the installation in " + args.profile)
        return 0

    results = read_results(args.results)
    payload = ""
    if args.payload and os.path.exists(args.payload):
        count, size = open(args.payload).read().split()
        payload = " (%s files, %.1f MB)" % (count, int(size) / 1e6)
    medians = {name: statistics.median(r[1] for r in rs) for name, rs in results.items()}
    rounds = max((len(rs) for rs in results.values()), default=0)
    print("install: %d runs of each case, interleaved, each in a fresh copy of one booted prefix; medians%s"
          % (rounds, payload))
    load = [os.path.join(args.results, name) for name in ("load-start.txt", "load-end.txt", "seconds.txt")]
    if all(os.path.exists(p) for p in load):
        start_load, end_load = (open(p).read().split("load average:")[-1].strip() for p in load[:2])
        print("  load average (1, 5, 15 min) %s at the start, %s at the end; the runs took %.0f min"
              % (start_load, end_load, int(open(load[2]).read()) / 60))
    base = medians.get("nsis")
    print("  %-50s %9s %9s %9s %8s" % ("case", "median", "min", "max", "/ NSIS"))
    for name, label in CASES:
        if name not in results:
            print("  %-50s   (no result)" % label)
            continue
        walls = [r[1] for r in results[name]]
        ratio = medians[name] / base if base else float("nan")
        note = ""
        if name in TARGETS:
            note = "  target <= %.1f: %s" % (TARGETS[name], "met" if ratio <= TARGETS[name] else "not met")
        codes = sorted({r[2] for r in results[name] if r[2] != 0})
        if codes:
            note += "  [exit codes other than 0: %s]" % ", ".join(str(c) for c in codes)
        print("  %-50s %7.2f s %7.2f s %7.2f s %8.2f%s" % (label, medians[name] / 1000, min(walls) / 1000,
                                                          max(walls) / 1000, ratio, note))
    for plain, logged, what in (("demo-quiet", "demo-logged", "the demo's"),
                                ("payload", "payload-logged", "the payload-only")):
        if plain in medians and logged in medians:
            print("  the log collector adds %.2f s to %s /QUIET run"
                  % ((medians[logged] - medians[plain]) / 1000, what))
    # Launch to the first log record (the logged runs: the runner's start and
    # the collector's record times are both local times with milliseconds).
    empty = medians.get("empty")
    for name, what in (("payload-logged", "payload-only Corvane /QUIET"), ("demo-logged", "demo /QUIET")):
        firsts = []
        for r in sorted(results.get(name, [])):
            log = os.path.join(args.results, "%s.%d.log" % (name, r[0]))
            if not os.path.exists(log):
                continue
            recs = records(read_log_lines(log, args.logdecode))
            if recs:
                firsts.append((recs[0][0] - r[3]).total_seconds() * 1000)
        if firsts:
            first = statistics.median(firsts)
            line = "  launch to the first log record, %s: %.0f ms (median of %d)" % (what, first, len(firsts))
            if empty is not None:
                above = first - empty
                line += "; %.0f ms above the empty program's %.0f ms, target <= %d: %s" % (
                    above, empty, FIRST_RECORD_TARGET_MS, "met" if above <= FIRST_RECORD_TARGET_MS else "not met")
            print(line)
    for name, what in (("demo-logged", "the demo's /QUIET installation"),
                       ("payload-logged", "the payload-only package's /QUIET installation")):
        logged = []
        for r in sorted(results.get(name, [])):
            log = os.path.join(args.results, "%s.%d.log" % (name, r[0]))
            if os.path.exists(log):
                logged.append((log, r[3], r[4], r[1]))
        if logged:
            print()
            print_profile(logged, args.logdecode, what)
    return 0


if __name__ == "__main__":
    sys.exit(main())
