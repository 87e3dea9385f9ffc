#!/usr/bin/env python3
"""Builds the benchmark corpus from files that ship on this machine image.

Every input list is sorted by byte order of its paths and every piece has a
fixed size, so two machines with the same packages installed get the same
bytes. Generated data (the run-heavy raster) comes from a fixed formula and a
seeded linear congruential generator, never from an unseeded random source.

Usage: corpus.py build OUTDIR     writes the files below into OUTDIR
       corpus.py entropy FILE...  prints, per file: name, size, order-0 entropy
                                  in bits per byte, and the bound in bytes
       corpus.py entropy-of-all LABEL FILE...   the same over the files together
"""

import gzip
import hashlib
import math
import os
import stat
import sys

TEXT_SIZE = 20_000_000
EXEC_SIZE = 20_000_000
LIBS_SIZE = 100_000_000
RUNS_WIDTH, RUNS_HEIGHT = 5000, 4000  # 20,000,000 one-byte pixels
BIG_SIZE = 200_000_000
SMALL_COUNT = 500
SMALL_MIN, SMALL_MAX = 1024, 30 * 1024
ELF_MAX_SIZE = 2_000_000  # larger executables are skipped so no one program dominates
CHUNK = 1 << 22


def log(message):
    print(message, file=sys.stderr, flush=True)


def sorted_files(roots, accept=lambda path: True):
    """Regular files (no symbolic links) under the roots, in byte order of their paths."""
    found = []
    for root in roots:
        if not os.path.isdir(root):
            continue
        for directory, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if not os.path.islink(os.path.join(directory, d))]
            for name in filenames:
                path = os.path.join(directory, name)
                try:
                    mode = os.lstat(path).st_mode
                except OSError:
                    continue
                if stat.S_ISREG(mode) and accept(path):
                    found.append(path)
    return sorted(set(found), key=os.fsencode)


def read_plain(path):
    with open(path, "rb") as f:
        return f.read()


def read_gunzipped(path):
    with gzip.open(path, "rb") as f:
        return f.read()


def is_text(data):
    return b"\0" not in data


def has_suffix(*suffixes):
    return lambda path: path.endswith(suffixes)


def is_elf(path):
    try:
        if os.path.getsize(path) > ELF_MAX_SIZE:
            return False
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


class Source:
    """One kind of input: where its files are, how to read one, and its share in bytes."""

    def __init__(self, label, roots, share, accept=lambda path: True, read=read_plain, keep=is_text):
        self.label, self.roots, self.share = label, roots, share
        self.accept, self.read, self.keep = accept, read, keep


def write_pieces(out, sources, total):
    """Writes each source's files in order until its share is reached, cutting the
    last file; a source that runs short leaves its deficit to the next one. The last
    source's share is whatever remains of `total`."""
    written = 0
    for index, source in enumerate(sources):
        target = total if index == len(sources) - 1 else min(total, written + source.share)
        start = written
        for path in sorted_files(source.roots, source.accept):
            if written >= target:
                break
            try:
                data = source.read(path)
            except (OSError, EOFError, gzip.BadGzipFile):
                continue
            if not data or not source.keep(data):
                continue
            data = data[: target - written]
            out.write(data)
            written += len(data)
        log(f"  {source.label}: {written - start} bytes")
    if written != total:
        sys.exit(f"corpus: only {written} of {total} bytes found for {out.name}")


MANUALS = ["/usr/share/man"]
ENGLISH_MANUALS = [f"/usr/share/man/man{section}" for section in "123456789"]
HEADERS = ["/usr/include"]
LICENCES = ["/usr/share/common-licenses"]
PYTHON = ["/usr/lib/python3", "/usr/lib/python3.11"]
PERL = ["/usr/share/perl", "/usr/share/perl5", "/usr/lib/x86_64-linux-gnu/perl",
        "/usr/lib/x86_64-linux-gnu/perl-base", "/usr/lib/x86_64-linux-gnu/perl5"]
DOCS = ["/usr/share/doc"]


def build_text(path):
    sources = [
        Source("licences", LICENCES, 1_000_000),
        Source("manuals", ENGLISH_MANUALS, 8_000_000, has_suffix(".gz"), read_gunzipped),
        Source("headers", HEADERS, 0),
    ]
    with open(path, "wb") as out:
        write_pieces(out, sources, TEXT_SIZE)


def build_big(path):
    sources = [
        Source("manuals, all languages", MANUALS, 60_000_000, has_suffix(".gz"), read_gunzipped),
        Source("python sources", PYTHON, 35_000_000, has_suffix(".py")),
        Source("perl sources", PERL, 15_000_000, has_suffix(".pm", ".pl", ".pod")),
        Source("documentation", DOCS, 20_000_000, lambda p: not p.endswith(".gz")),
        Source("headers", HEADERS, 0),
    ]
    with open(path, "wb") as out:
        write_pieces(out, sources, BIG_SIZE)


def is_shared_library(path):
    name = os.path.basename(path)
    return (name.endswith(".so") or ".so." in name) and is_elf(path)


def build_libs(path):
    """Shared libraries only, from /usr/lib: counts that saturate and codes that
    are nearly all one length, the case that stresses a threaded decoder's joins."""
    sources = [Source("shared libraries", ["/usr/lib"], 0, is_shared_library, keep=lambda d: True)]
    with open(path, "wb") as out:
        write_pieces(out, sources, LIBS_SIZE)


def build_exec(path):
    sources = [
        Source("programs", ["/usr/bin"], EXEC_SIZE // 2, is_elf, keep=lambda d: True),
        Source("libraries", ["/usr/lib"], 0, is_elf, keep=lambda d: True),
    ]
    with open(path, "wb") as out:
        write_pieces(out, sources, EXEC_SIZE)


class Lcg:
    """The classic 31-bit linear congruential generator, seeded: the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (1103515245 * self.state + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def build_runs(path):
    """A sparse 8-bit grey raster: blank background, filled discs and bars of a few
    grey levels (0x90 among them), a white frame, and scattered single dots."""
    width, height = RUNS_WIDTH, RUNS_HEIGHT
    lcg = Lcg(20240601)
    levels = [0x20, 0x40, 0x90, 0xC0, 0xFF]
    discs = [(lcg.next(width), lcg.next(height), 20 + lcg.next(400), levels[lcg.next(len(levels))])
             for _ in range(60)]
    bars = [(lcg.next(height), 1 + lcg.next(40), lcg.next(width // 2), levels[lcg.next(len(levels))])
            for _ in range(30)]
    with open(path, "wb") as out:
        for y in range(height):
            row = bytearray(width)
            if y < 8 or y >= height - 8:
                row[:] = b"\xff" * width
            row[:8] = row[-8:] = b"\xff" * 8
            for top, thickness, left, level in bars:
                if top <= y < top + thickness:
                    row[left : left + width // 3] = bytes([level]) * len(row[left : left + width // 3])
            for cx, cy, r, level in discs:
                dy = y - cy
                if -r <= dy <= r:
                    half = math.isqrt(r * r - dy * dy)
                    lo, hi = max(0, cx - half), min(width, cx + half + 1)
                    row[lo:hi] = bytes([level]) * (hi - lo)
            for _ in range(lcg.next(6)):
                row[lcg.next(width)] = lcg.next(256)
            out.write(row)


def build_small(directory, text_path):
    """500 files of 1 to 30 KiB, sizes from a fixed formula, each cut from its own
    stretch of the varied text so that they differ in kind."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))
    span = os.path.getsize(text_path) // SMALL_COUNT
    with open(text_path, "rb") as text:
        for i in range(1, SMALL_COUNT + 1):
            size = SMALL_MIN + (i * 7919) % (SMALL_MAX - SMALL_MIN + 1)
            text.seek((i - 1) * span)
            data = text.read(size)
            with open(os.path.join(directory, f"F{i:04d}.TXT"), "wb") as out:
                out.write(data)


def build(outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, builder in [("TEXT.TXT", build_text), ("EXEC.BIN", build_exec),
                          ("RUNS.BIN", build_runs), ("BIG.TXT", build_big), ("LIBS.BIN", build_libs)]:
        log(f"{name}:")
        builder(os.path.join(outdir, name))
    log("SMALL/")
    build_small(os.path.join(outdir, "SMALL"), os.path.join(outdir, "BIG.TXT"))
    open(os.path.join(outdir, "EMPTY.TXT"), "wb").close()
    with open(os.path.join(outdir, "ONE.TXT"), "wb") as out:
        out.write(b"A")


def byte_counts(paths):
    counts = [0] * 256
    total = 0
    for path in paths:
        with open(path, "rb") as f:
            while chunk := f.read(CHUNK):
                total += len(chunk)
                for b in range(256):
                    counts[b] += chunk.count(b)
    return counts, total


def entropy(counts, total):
    """Order-0 entropy in bits per byte, and the size bound ceil(H * n / 8) in bytes."""
    if total == 0:
        return 0.0, 0
    bits = -sum(c * math.log2(c / total) for c in counts if c)
    bits = abs(bits)  # a file of one byte value sums to -0.0
    return bits / total, math.ceil(bits / 8)


def print_entropy(paths, label=None):
    counts, total = byte_counts(paths)
    per_byte, bound = entropy(counts, total)
    name = label or paths[0]
    print(f"{name}\t{total}\t{per_byte:.4f}\t{bound}")


def main(argv):
    if len(argv) >= 3 and argv[1] == "build":
        build(argv[2])
    elif len(argv) >= 3 and argv[1] == "entropy":
        for path in argv[2:]:
            print_entropy([path])
    elif len(argv) >= 4 and argv[1] == "entropy-of-all":
        print_entropy(argv[3:], label=argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
