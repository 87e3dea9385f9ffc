#!/usr/bin/env python3
"""Prints the comparison table from the manifest that compare.sh writes.

Manifest lines, tab-separated:
  time   GROUP  ORIGINAL_BYTES  JSON      (hyperfine's --export-json layout)
  size   FILE   BYTES  BITS_PER_BYTE  BOUND  VORN  GZIP1  GZIP6  ZSTD1
  rss    LABEL  INPUT_BYTES  PEAK_KIB  MINOR_FAULTS
  check  WHAT   ok|FAILED
  sweep  MANIFEST   (decode_threads.sh's, as sweep_table.py reads it)
  floor  ROWS       (io_floor.sh's: floor FILE LABEL SECONDS RATIO)

With --goals, prints only the speed goals table.
"""

import json
import statistics
import sys

import sweep_table

# (our command, peer command, goal or None): time(ours) / time(peer). "(fresh)"
# marks runs whose output was removed beforehand; the others replace an output,
# which costs every tool the file system's freeing of the old file.
SQUEEZE_PAIRS = [("vorn (fresh)", "zstd -1 (fresh)", 0.6), ("vorn", "zstd -1", None),
                 ("vorn (fresh)", "gzip -1 (fresh)", None), ("vorn", "gzip -1", None),
                 ("vorn", "gzip -6", None), ("vorn -", "zstd -1 -c", None)]
# The squeezing goal per file, for the first pair; other files get none.
SQUEEZE_GOALS = {"TEXT.TXT": 0.6, "EXEC.BIN": 0.8}
EXPAND_PAIRS = [("type", "gzip -d", 0.4), ("type", "zstd -d", 2.0), ("type", "cat", None)]
# Restoring must not be slower than gzip -d on any of the files.
RESTORE_PAIRS = [("unvorn -c", "gzip -d", 1.0), ("unvorn -c", "zstd -d", None), ("unvorn", "gzip -d -k", 1.0)]
GOAL_FILE = "TEXT.TXT"  # the goals for expanding are set on this file
RSS_LIMIT_KIB = 2560
RSS_FLAT_KIB = 200
# vorn on all threads: the window of chunks in flight, whatever the size.
THREADED_RSS_LIMIT_KIB = 16384
THREADED_RSS_FLAT_KIB = 1024
PAGE_KIB = 4


def table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(r) for r in rows]
    print("\n".join(out))
    print()


def verdict(value, goal):
    if goal is None:
        return ""
    return "met" if value <= goal else "NOT met"


def seconds(value):
    return f"{value * 1000:.2f} ms" if value < 1 else f"{value:.3f} s"


def read_manifest(path):
    times, sizes, rss, checks, sweep, floors = {}, [], [], [], None, {}
    for line in open(path):
        kind, *fields = line.rstrip("\n").split("\t")
        if kind == "time":
            group, nbytes, json_path = fields
            results = json.load(open(json_path))["results"]
            times[group] = (int(nbytes), {r["command"]: r["times"] for r in results})
        elif kind == "size":
            sizes.append(fields)
        elif kind == "rss":
            rss.append(fields)
        elif kind == "check":
            checks.append(fields)
        elif kind == "sweep":
            sweep = sweep_table.load(fields[0])
        elif kind == "floor":
            for row in open(fields[0]):
                _, name, label, _, ratio = row.rstrip("\n").split("\t")
                floors[(name, label)] = float(ratio)
    return times, sizes, rss, checks, sweep, floors


def median_ratio(times, group, ours, peer):
    """time(ours) / time(peer), their medians in one timed group; None where
    either is missing."""
    if group not in times:
        return None
    commands = times[group][1]
    if ours not in commands or peer not in commands:
        return None
    peer_time = statistics.median(commands[peer])
    if peer_time <= 0:
        return None
    return statistics.median(commands[ours]) / peer_time


# The 2,000 small files: (label, groups, ours, peer, goal). lz4 restores
# beside its inputs, in a folder and a timed group of its own, run after
# unvorn's; its ratio takes unvorn's time from that group.
MANY_PAIRS = [("vorn / zstd -1", ["many"], "vorn (fresh)", "zstd -1 (fresh)", 0.8),
              ("vorn / lz4 -1", ["many"], "vorn (fresh)", "lz4 -1 (fresh)", None),
              ("unvorn -C / zstd -d", ["many-restore"], "unvorn -C", "zstd -d", 0.8),
              ("unvorn -C / lz4 -d", ["many-restore", "many-restore-lz4"], "unvorn -C", "lz4 -d", None)]


def many_ratio(times, groups, ours, peer):
    if any(group not in times for group in groups):
        return None
    merged = {}
    for group in groups:
        merged.update(times[group][1])
    return median_ratio({"many": (0, merged)}, "many", ours, peer)


def main(path):
    times, sizes, rss, checks, _, _ = read_manifest(path)

    print("Checks before timing:")
    for what, outcome in checks:
        print(f"  {outcome:6}  {what}")
    print()

    print("Wall time, median of the timed runs (MB/s = original bytes / median / 10^6):")
    print()
    rows = []
    for group, (nbytes, commands) in times.items():
        for label, samples in commands.items():
            median = statistics.median(samples)
            speed = f"{nbytes / median / 1e6:.1f}" if nbytes >= 1_000_000 else "-"
            spread = f"{seconds(min(samples))} .. {seconds(max(samples))}"
            rows.append([group, label, seconds(median), spread, speed, len(samples)])
    table(["input", "command", "median", "min .. max", "MB/s", "runs"], rows)

    print("Ours against each peer (ratio of median wall times; below 1 is faster):")
    print()
    rows = []

    def ratio_row(group, ours, peer, goal, label=None):
        value = median_ratio(times, group, ours, peer)
        if value is None:
            return
        rows.append([label or group, f"{ours} / {peer}", f"{value:.2f}",
                     f"<= {goal}" if goal else "", verdict(value, goal)])

    for group in times:
        name = group.split("-", 1)[-1]
        if group.startswith("squeeze-"):
            for ours, peer, goal in SQUEEZE_PAIRS:
                ratio_row(group, ours, peer, SQUEEZE_GOALS.get(name) if goal else None)
        elif group.startswith("expand-"):
            for ours, peer, goal in EXPAND_PAIRS:
                ratio_row(group, ours, peer, goal if name == GOAL_FILE else None)
            for ours, peer, goal in RESTORE_PAIRS:
                ratio_row(group, ours, peer, goal)
    ratio_row("small", "vorn '*.TXT' (fresh)", "gzip -1 -k (fresh)", 0.8, "500 small files")
    ratio_row("small", "vorn '*.TXT'", "gzip -1 -k", None, "500 small files")
    for group in times:
        if group.startswith("tiny-"):
            ratio_row(group, "vorn (fresh)", "gzip -1 (fresh)", 0.9)
            ratio_row(group, "vorn", "gzip -1", None)
            ratio_row(group, "type", "gzip -d", None)
            ratio_row(group, "unvorn -c", "gzip -d", 1.0)
    table(["input", "ratio", "value", "goal", ""], rows)

    print("Squeezed size against the order-0 entropy bound of the original bytes")
    print("(the run-length pre-coder lets vorn go below it on files with long runs):")
    print()
    rows = []
    for name, nbytes, bits, bound, vorn, gz1, gz6, zst1 in sizes:
        nbytes, bound, vorn = int(nbytes), int(bound), int(vorn)
        rows.append([name, nbytes, f"{float(bits):.3f}", bound, vorn,
                     f"{vorn / bound:.3f}" if bound else "-",
                     f"{vorn / nbytes:.3f}" if nbytes else "-", gz1, gz6, zst1])
    table(["file", "bytes", "H0 bits/byte", "bound", "vorn", "vorn / bound", "vorn / bytes",
           "gzip -1", "gzip -6", "zstd -1"], rows)

    print(f"Peak RSS (/usr/bin/time -v, largest of 3 runs); goal for vorn, type and unvorn: "
          f"<= {RSS_LIMIT_KIB} KiB, and within {RSS_FLAT_KIB} KiB from 1 MB to 200 MB in the pages faulted in")
    print("(minor page faults times 4 KiB, counted exactly; each fault of the data brings in one page, one of")
    print("the program file may bring several; the peak itself moves in steps of the kernel's counter")
    print("batches between runs of one input):")
    print()
    rows = []
    peak, faulted = {}, {}
    for label, nbytes, kib, faults in rss:
        kib = int(kib)
        peak[label], faulted[label] = kib, int(faults) * PAGE_KIB
        ours = label.startswith(("vorn", "type", "unvorn"))
        limit = THREADED_RSS_LIMIT_KIB if label.endswith("(all threads)") else RSS_LIMIT_KIB
        goal = "met" if kib <= limit else "NOT met"
        rows.append([label, nbytes, kib, f"{kib / 1024:.2f}", faulted[label], goal if ours else ""])
    table(["command", "input bytes", "peak KiB", "MiB", "faulted KiB", "<= 2.5 MiB (all threads: 16 MiB)"], rows)
    rows = []
    for small_label, big_label in [("vorn MEG.TXT", "vorn BIG.TXT"), ("vorn - MEG.TXT", "vorn - BIG.TXT"),
                                   ("type MEG.TQT", "type BIG.TQT"),
                                   ("unvorn -c MEG.TQT", "unvorn -c BIG.TQT")]:
        if small_label in peak and big_label in peak:
            growth = faulted[big_label] - faulted[small_label]
            rows.append([f"{small_label} -> {big_label}", peak[big_label] - peak[small_label], growth,
                         "met" if abs(growth) <= RSS_FLAT_KIB else "NOT met"])
    if rows:
        table(["growth from 1 MB to 200 MB", "peak KiB", "faulted KiB", f"within {RSS_FLAT_KIB} KiB"], rows)
    rows = []
    for program, small_file, big_file in [("vorn", "TEXT.TXT", "BIG.TXT"), ("type", "TEXT.TQT", "BIG.TQT"),
                                          ("unvorn -c", "TEXT.TQT", "BIG.TQT")]:
        small_label = f"{program} {small_file} (all threads)"
        big_label = f"{program} {big_file} (all threads)"
        if small_label in peak and big_label in peak:
            growth = peak[big_label] - peak[small_label]
            rows.append([f"{small_label} -> {big_label}", growth,
                         "met" if growth <= THREADED_RSS_FLAT_KIB else "NOT met"])
    if rows:
        table(["growth on all threads, 20 MB to 200 MB", "peak KiB", f"within {THREADED_RSS_FLAT_KIB} KiB"], rows)

    for label, groups, ours, peer, goal in MANY_PAIRS:
        value = many_ratio(times, groups, ours, peer)
        if value is not None:
            print(f"2,000 small files, {label}: {value:.2f}" + (f" (goal {goal})" if goal else ""))


# The files the goals are set on.
LIBS, TEXTS, FLOOR_FILES = "LIBS.BIN", ("TEXT.TXT", "BIG.TXT"), ("BIG.TXT", "LIBS.BIN")
FLOOR_GOAL = 1.25
# io_floor.sh's rows, each over its floor (squeezing's or restoring's).
FLOOR_ROWS = ["vorn F (fresh)", "vorn - F > fresh file", "unvorn F (fresh)", "unvorn -c F > fresh file"]


def goals(path):
    """The speed goals table: every goal's ratio from this one run, the goal,
    and met or NOT met; "not measured" where the run left its input out."""
    times, _, _, _, sweep, floors = read_manifest(path)
    rows = []

    def add(what, name, value, goal):
        shown = "-" if value is None else f"{value:.2f}"
        rows.append([what, name, shown, f"<= {goal}",
                     "not measured" if value is None else verdict(value, goal)])

    sweep_times, _, cpus = sweep or ({}, {}, None)
    measured = {(kind, name, cmd): ratio
                for kind, name, cmd, ratio, _ in sweep_table.goals(sweep_times, cpus)}

    def add_sweep(kind, what, name, goal):
        for cmd in sweep_table.PROGRAMS:
            add(what.format(cmd=cmd), name, measured.get((kind, name, cmd)), goal)

    all_threads = f"all threads ({cpus})" if cpus else "all threads"
    zstd_goals = dict(sweep_table.ZSTD_GOALS)
    for name in (LIBS, "BIG.TXT"):
        add_sweep("zstd", "{cmd}, " + all_threads + " / zstd -d", name, zstd_goals[name])
    add_sweep("runs", "{cmd}, " + all_threads + " / one thread", sweep_table.RUNS_FILE, sweep_table.RUNS_GOAL)
    for name in list(sweep_times) or ["any"]:
        add_sweep("default", "{cmd}, default count / best of 1, 2, 4, 8, all", name, sweep_table.DEFAULT_GOAL)
    add("vorn -, one thread / lz4 -1", LIBS,
        median_ratio(times, f"squeeze-{LIBS}", "vorn - (one thread)", "lz4 -1 -c"), 0.8)
    for name in TEXTS:
        add("vorn -, one thread / zstd -1 -T1", name,
            median_ratio(times, f"squeeze-{name}", "vorn - (one thread)", "zstd -1 -T1 -c"), 0.5)
    for label in FLOOR_ROWS:
        for name in FLOOR_FILES:
            add(f"{label}, {all_threads} / I/O floor", name, floors.get((name, label)), FLOOR_GOAL)
    for label, groups, ours, peer, goal in MANY_PAIRS:
        if goal:
            add(f"2,000 small files, {label}", "-", many_ratio(times, groups, ours, peer), goal)

    print("Speed goals (ratios of medians timed side by side in this run; below 1 is faster):")
    print()
    table(["what", "file", "ratio", "goal", ""], rows)


if __name__ == "__main__":
    if sys.argv[1] == "--goals":
        goals(sys.argv[2])
    else:
        main(sys.argv[1])
