#!/usr/bin/env python3
"""Prints the comparison table from the manifest that compare.sh writes.

Manifest lines, tab-separated:
  time   GROUP  ORIGINAL_BYTES  JSON      (hyperfine's --export-json layout)
  size   FILE   BYTES  BITS_PER_BYTE  BOUND  VORN  GZIP1  GZIP6  ZSTD1
  rss    LABEL  INPUT_BYTES  PEAK_KIB  MINOR_FAULTS
  check  WHAT   ok|FAILED
"""

import json
import statistics
import sys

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


def main(path):
    times, sizes, rss, checks = {}, [], [], []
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
        if group not in times:
            return
        commands = times[group][1]
        if ours not in commands or peer not in commands:
            return
        peer_time = statistics.median(commands[peer])
        if peer_time <= 0:
            return
        value = statistics.median(commands[ours]) / peer_time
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


if __name__ == "__main__":
    main(sys.argv[1])
