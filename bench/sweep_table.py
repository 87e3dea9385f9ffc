#!/usr/bin/env python3
"""The thread-count sweep of decode_threads.sh: its table and its goals.

Reads the manifest decode_threads.sh leaves (tab-separated lines):
  cpus  N                        the count "all threads" stands for
  time  FILE  JSON               hyperfine's --export-json of FILE's commands
  rss   FILE  LABEL  PEAK_KIB    0 where not measured

decode_threads.sh prints `main`'s table; compare_table.py takes `goals` for
its speed goals table.
"""

import json
import statistics
import sys

COUNTS = ("1", "2", "4", "8")
# All threads against zstd -d on the large files.
ZSTD_GOALS = (("BIG.TXT", 0.5), ("LIBS.BIN", 0.6))
# All threads against one on long runs, where the code stream is short.
RUNS_FILE, RUNS_GOAL = "RUNS.BIN", 0.8
DEFAULT_GOAL = 1.1
RSS_FILE, RSS_LIMIT_KIB = "BIG.TXT", 16384
RSS_BASE_FILE, RSS_GROWTH_KIB = "TEXT.TXT", 1024
PROGRAMS = ("type", "unvorn -c")


def load(path):
    """The medians (FILE -> label -> seconds), the peaks and the CPU count."""
    times, rss, cpus = {}, {}, None
    for line in open(path):
        kind, *f = line.rstrip("\n").split("\t")
        if kind == "cpus":
            cpus = f[0]
        elif kind == "time":
            with open(f[1]) as results:
                times[f[0]] = {r["command"]: statistics.median(r["times"])
                               for r in json.load(results)["results"]}
        elif kind == "rss":
            rss[(f[0], f[1])] = int(f[2])
    return times, rss, cpus


def goals(times, cpus):
    """(kind, file, program, ratio, goal) for every speed goal the sweep
    measures; kind is "default" (the default count over the best), "zstd"
    (all threads over zstd -d) or "runs" (all threads over one)."""
    out = []
    for name, t in times.items():
        for cmd in PROGRAMS:
            best = min(t[f"{cmd} T={n}"] for n in COUNTS + (cpus,))
            out.append(("default", name, cmd, t[f"{cmd} default"] / best, DEFAULT_GOAL))
    for name, goal in ZSTD_GOALS:
        for cmd in PROGRAMS:
            if name in times:
                out.append(("zstd", name, cmd, times[name][f"{cmd} T={cpus}"] / times[name]["zstd -d"], goal))
    if RUNS_FILE in times:
        t = times[RUNS_FILE]
        for cmd in PROGRAMS:
            out.append(("runs", RUNS_FILE, cmd, t[f"{cmd} T={cpus}"] / t[f"{cmd} T=1"], RUNS_GOAL))
    return out


AGAINST = {"default": "the best count", "zstd": "zstd -d", "runs": "one thread"}


def verdict(met):
    return "met" if met else "NOT met"


def main(path):
    times, rss, cpus = load(path)
    rows = [["file", "command", "median", "vs zstd -d", "peak RSS"]]
    for name, t in times.items():
        zstd = t["zstd -d"]
        for label, median in t.items():
            peak = rss.get((name, label), 0)
            rows.append([name, label, f"{median * 1000:.1f} ms", f"{median / zstd:.2f}",
                         f"{peak / 1024:.1f} MiB" if peak else "-"])
    lines = [f"{cmd} {'default' if kind == 'default' else f'T={cpus}'} on {name}: {ratio:.2f} of "
             f"{AGAINST[kind]} (goal {goal}): {verdict(ratio <= goal)}"
             for kind, name, cmd, ratio, goal in goals(times, cpus)]
    if RSS_FILE in times:
        for cmd in PROGRAMS:
            label = f"{cmd} T={cpus}"
            peak = rss[(RSS_FILE, label)]
            lines.append(f"{label} on {RSS_FILE}: peak {peak / 1024:.1f} MiB (goal {RSS_LIMIT_KIB // 1024}): "
                         f"{verdict(peak <= RSS_LIMIT_KIB)}")
            if (RSS_BASE_FILE, label) in rss:
                above = peak - rss[(RSS_BASE_FILE, label)]
                lines.append(f"{label}: {above} KiB above {RSS_BASE_FILE}'s (goal {RSS_GROWTH_KIB}): "
                             f"{verdict(above <= RSS_GROWTH_KIB)}")
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for i, r in enumerate(rows):
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
        if i == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    print()
    for line in lines:
        print(line)


if __name__ == "__main__":
    main(sys.argv[1])
