"""The Python package's calls beside the library's own on the same bytes, with zlib
and (where Debian has python3-zstandard) zstandard on the same input, and
pandas.read_csv of a squeezed CSV beside the same CSV gzipped.

    /usr/bin/python3 bench/python_speed.py BUILD_DIR [INPUT]

INPUT defaults to 100 MB of generated CSV text (a seeded generator, the same
bytes on every machine). The library rows are the calls alone through ctypes
into an output buffer made once (vorn_squeeze, vorn_restore_into); each
Python row shows its time over its library row, which the package holds to
1.15 at most on one thread. threads=0 rows use every CPU, as the programs do.
The read_csv rows run in a fresh interpreter each and show its peak memory.
Environment: RUNS (default 7), WARMUP (1), CSV_MB (size of the read_csv
input, default 100). Rows take turns round by round; the median and the
fastest run are shown.
"""
import ctypes
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
RUNS = int(os.environ.get("RUNS", "7"))
WARMUP = int(os.environ.get("WARMUP", "1"))
CSV_MB = int(os.environ.get("CSV_MB", "100"))


def generated_csv(size):
    """CSV text of about size bytes from a fixed linear congruential generator."""
    words = [b"alpha", b"bravo", b"charlie", b"delta", b"echo", b"foxtrot", b"golf", b"hotel", b"india"]
    state = 31
    lines = [b"id,name,city,amount,note\n"]
    total = len(lines[0])
    row = 0
    while total < size:
        state = (state * 6364136223846793005 + 1442695040888963407) & (2 ** 64 - 1)
        a, b, c = (state >> 20) % 9, (state >> 30) % 9, (state >> 40) % 100000
        line = b"%d,%s %s,%s,%d.%02d,%s\n" % (row, words[a], words[b], words[(a + b) % 9], c, c % 100,
                                             words[c % 9] * (1 + c % 3))
        lines.append(line)
        total += len(line)
        row += 1
    return b"".join(lines)


def timed(rows):
    """{label: [seconds, ...]} of each row (label, call), round by round."""
    times = {label: [] for label, _ in rows}
    for round_number in range(WARMUP + RUNS):
        for label, call in rows:
            start = time.perf_counter()
            call()
            took = time.perf_counter() - start
            if round_number >= WARMUP:
                times[label].append(took)
    return times


READ_CSV = """
import resource, sys, time
import pandas, vorn
how, path = sys.argv[1], sys.argv[2]
start = time.perf_counter()
if how == "plain":
    frame = pandas.read_csv(path)
elif how == "gzip":
    frame = pandas.read_csv(path, compression="gzip")
elif how == "vorn.open":
    with vorn.open(path) as f:
        frame = pandas.read_csv(f)
else:
    frame = pandas.read_csv("vorn://" + path)
took = time.perf_counter() - start
print(took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, len(frame))
"""


def read_csv_rows(folder, csv, environment):
    paths = {"plain": os.path.join(folder, "T.CSV"), "gzip": os.path.join(folder, "T.CSV.gz"),
             "vorn.open": os.path.join(folder, "T.CQV"), "vorn://": os.path.join(folder, "T.CQV")}
    with open(paths["plain"], "wb") as f:
        f.write(csv)
    with gzip.open(paths["gzip"], "wb", compresslevel=6) as f:
        f.write(csv)
    import vorn

    with vorn.open(paths["vorn.open"], "wb", name="T.CSV") as f:
        f.write(csv)
    results = {how: [] for how in paths}
    for round_number in range(WARMUP + max(1, RUNS // 2)):
        for how, path in paths.items():
            done = subprocess.run([sys.executable, "-c", READ_CSV, how, path], env=environment,
                                  stdout=subprocess.PIPE, check=True, text=True)
            took, peak_kib, _ = done.stdout.split()
            if round_number >= WARMUP:
                results[how].append((float(took), int(peak_kib)))
    print("\npandas.read_csv of %d MB of CSV (%s rows' median; peak of the process)" % (len(csv) >> 20, RUNS // 2 or 1))
    for how, runs in results.items():
        print("  %-10s %6.2f s  %5d MB peak" % (how, statistics.median(t for t, _ in runs),
                                             max(p for _, p in runs) >> 10))


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    environment = dict(os.environ, VORN_LIBRARY=os.path.join(build, "libvorn", "libvorn.so.1"),
                       PYTHONPATH=os.pathsep.join([os.path.join(SOURCE, "python"),
                                                   os.path.join(build, "python", "metadata")]))
    os.environ.update(environment)
    sys.path[:0] = environment["PYTHONPATH"].split(os.pathsep)
    import vorn
    from vorn import _library

    lib = _library.lib
    if len(argv) == 3:
        with open(argv[2], "rb") as f:
            data = f.read()
    else:
        data = generated_csv(100_000_000)
    squeezed = vorn.squeeze(data, "T.CSV")
    folder = tempfile.mkdtemp(prefix="vorn-bench-")
    squeezed_path = os.path.join(folder, "T.CQV")
    with open(squeezed_path, "wb") as f:
        f.write(squeezed)

    # The library's own calls into buffers made once (and touched by the warm-up).
    source = ctypes.c_char_p(data)
    packed = ctypes.c_char_p(squeezed)
    squeeze_room = ctypes.create_string_buffer(lib.vorn_squeeze_bound(len(data), 5))
    restore_room = ctypes.create_string_buffer(len(data))
    size = ctypes.c_size_t()

    def library_squeeze():
        assert lib.vorn_squeeze(ctypes.cast(source, ctypes.c_void_p), len(data), b"T.CSV", None,
                                squeeze_room, len(squeeze_room), ctypes.byref(size)) == 0

    def library_restore():
        assert lib.vorn_restore_into(ctypes.cast(packed, ctypes.c_void_p), len(squeezed), restore_room,
                                     len(restore_room), ctypes.byref(size), None) == 0

    def read_file():
        with vorn.open(squeezed_path) as f:
            assert len(f.read()) == len(data)

    rows = [
        ("vorn_squeeze", library_squeeze),
        ("vorn.squeeze", lambda: vorn.squeeze(data, "T.CSV")),
        ("vorn.compress", lambda: vorn.compress(data, "T.CSV")),
        ("vorn.squeeze threads=0", lambda: vorn.squeeze(data, "T.CSV", threads=0)),
        ("vorn_restore_into", library_restore),
        ("vorn.restore", lambda: vorn.restore(squeezed)),
        ("vorn.decompress", lambda: vorn.decompress(squeezed)),
        ("VornFile.read()", read_file),
        ("vorn.decompress threads=0", lambda: vorn.decompress(squeezed, threads=0)),
        ("zlib.compress 6", lambda: zlib.compress(data, 6)),
    ]
    deflated = zlib.compress(data, 6)
    rows.append(("zlib.decompress", lambda: zlib.decompress(deflated)))
    sizes = {"vorn": len(squeezed), "zlib 6": len(deflated)}
    try:
        import zstandard
    except ImportError:
        print("zstandard: not installed (Debian: python3-zstandard); its rows are left out")
    else:
        compressor = zstandard.ZstdCompressor(level=3)
        zstd = compressor.compress(data)
        sizes["zstd 3"] = len(zstd)
        rows.append(("zstandard.compress 3", lambda: compressor.compress(data)))
        rows.append(("zstandard.decompress", lambda: zstandard.ZstdDecompressor().decompress(zstd)))

    times = timed(rows)
    reference = {"squeeze": "vorn_squeeze", "compress": "vorn_squeeze", "restore": "vorn_restore_into",
                 "decompress": "vorn_restore_into", "VornFile": "vorn_restore_into"}
    print("%d MB input on %d CPUs; %s; %d runs, median and fastest"
          % (len(data) >> 20, os.cpu_count(), ", ".join("%s %.1f%%" % (k, 100 * v / len(data))
                                                       for k, v in sizes.items()), RUNS))
    for label, _ in rows:
        median, fastest = statistics.median(times[label]), min(times[label])
        line = "  %-26s %7.3f s  %7.3f s  %6.0f MB/s" % (label, median, fastest, len(data) / median / 1e6)
        base = next((r for k, r in reference.items() if label.startswith(("vorn." + k, k))), None)
        if base and not label.startswith("vorn_"):
            line += "   %.2fx of %s" % (median / statistics.median(times[base]), base)
        print(line)
    read_csv_rows(folder, data[:CSV_MB * 1_000_000].rsplit(b"\n", 1)[0] + b"\n", environment)
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))
    os.rmdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
