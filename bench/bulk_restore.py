"""restore_tree of the corpus's 500 small files on 4 local workers, side by side
with one unvorn process per file run by xargs -P 4, in one run:

    python3 -m vorn.bulk restore IN OUT --workers 4 -q   (the whole command)
    restore_tree(IN, OUT, workers=4)                     (the call alone, in a fresh interpreter)
    xargs -0 -P 4 -n 1 unvorn -q -C OUT                  (one unvorn per file)
    unvorn -q -C OUT F*.TQT                              (one unvorn for all, for reference)

Usage: /usr/bin/python3 bench/bulk_restore.py BUILD_DIR CORPUS_DIR
Environment: RUNS (default 15), WARMUP (3), KEEP=1 to keep the scratch folder.
Every run starts with OUT removed and after a sync; the commands take turns
round by round, so a slow spell of the machine falls on all of them. The
median and the fastest wall time are shown, with files and MB per second.
"""
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
WORKERS = 4

CALL_ALONE = """
import sys, time
from vorn.bulk import restore_tree
start = time.perf_counter()
report = restore_tree(sys.argv[1], sys.argv[2], workers=%d, progress=False)
took = time.perf_counter() - start
assert not report.failures, report.failures
print(took)
""" % WORKERS


def main(argv):
    if len(argv) != 3:
        print("usage: %s BUILD_DIR CORPUS_DIR" % argv[0], file=sys.stderr)
        return 2
    build, corpus = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    runs, warmup = int(os.environ.get("RUNS", 15)), int(os.environ.get("WARMUP", 3))
    unvorn, vorn, library = (os.path.join(build, "unvorn"), os.path.join(build, "vorn"),
                             os.path.join(build, "libvorn", "libvorn.so.1"))
    for path in (unvorn, vorn, library):
        if not os.path.exists(path):
            print("bulk_restore: %s is not built" % path, file=sys.stderr)
            return 1
    originals = sorted(glob.glob(os.path.join(corpus, "SMALL", "F*.TXT")))
    if len(originals) != 500:
        print("bulk_restore: %s/SMALL has %d files, not 500 (bench/make_corpus.sh)" % (corpus, len(originals)),
              file=sys.stderr)
        return 1
    env = dict(os.environ, VORN_LIBRARY=library, PYTHONPATH=os.path.join(SOURCE, "python"))

    scratch = tempfile.mkdtemp(prefix="vorn-bulk-restore.")
    try:
        plain, squeezed, out = (os.path.join(scratch, d) for d in ("plain", "squeezed", "out"))
        os.mkdir(plain)
        os.mkdir(squeezed)
        for path in originals:
            shutil.copy2(path, plain)
        subprocess.run([vorn, "*.TXT"], cwd=plain, check=True, stderr=subprocess.DEVNULL)
        for path in glob.glob(os.path.join(plain, "*.TQT")):
            shutil.move(path, squeezed)
        files = sorted(glob.glob(os.path.join(squeezed, "*.TQT")))
        restored_bytes = sum(os.path.getsize(p) for p in originals)
        names = b"".join(os.fsencode(p) + b"\0" for p in files)

        def bulk_command():
            subprocess.run([PYTHON, "-m", "vorn.bulk", "restore", squeezed, out, "--workers", str(WORKERS), "-q"],
                           env=env, check=True)

        def call_alone():
            done = subprocess.run([PYTHON, "-c", CALL_ALONE, squeezed, out], env=env, check=True,
                                  stdout=subprocess.PIPE, text=True)
            return float(done.stdout)

        def xargs():
            os.mkdir(out)
            subprocess.run(["xargs", "-0", "-P", str(WORKERS), "-n", "1", unvorn, "-q", "-C", out],
                           input=names, check=True)

        def one_unvorn():
            os.mkdir(out)
            subprocess.run([unvorn, "-q", "-C", out] + files, check=True)

        commands = [
            ("python3 -m vorn.bulk restore --workers 4", bulk_command),
            ("restore_tree(workers=4), the call alone", call_alone),
            ("xargs -P 4 -n 1 unvorn (one per file)", xargs),
            ("unvorn F*.TQT (one process, reference)", one_unvorn),
        ]
        times = {label: [] for label, _ in commands}
        for round_ in range(warmup + runs):
            for label, command in commands:
                shutil.rmtree(out, ignore_errors=True)
                os.sync()
                start = time.perf_counter()
                inner = command()
                took = time.perf_counter() - start
                if round_ == 0:
                    check(out, originals, label)
                if round_ >= warmup:
                    times[label].append(inner if inner is not None else took)

        print("restore of %d small files (%d bytes restored, %d squeezed), %d workers, %d runs after %d warm-up"
              % (len(files), restored_bytes, sum(os.path.getsize(p) for p in files), WORKERS, runs, warmup))
        print("%-44s %10s %10s %10s %8s" % ("command", "median ms", "min ms", "files/s", "MB/s"))
        for label, _ in commands:
            median = statistics.median(times[label])
            print("%-44s %10.1f %10.1f %10.0f %8.1f" % (label, median * 1e3, min(times[label]) * 1e3,
                                                       len(files) / median, restored_bytes / median / 1e6))
    finally:
        if os.environ.get("KEEP") == "1":
            print("scratch kept: %s" % scratch, file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return 0


def check(out, originals, label):
    """Every original file restored, byte for byte, and nothing else."""
    made = sorted(os.listdir(out))
    expected = sorted(os.path.basename(p) for p in originals)
    if made != expected:
        raise SystemExit("bulk_restore: %s restored %d files, not the %d expected" % (label, len(made), len(expected)))
    for path in originals:
        with open(path, "rb") as a, open(os.path.join(out, os.path.basename(path)), "rb") as b:
            if a.read() != b.read():
                raise SystemExit("bulk_restore: %s restored %s wrongly" % (label, os.path.basename(path)))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
