"""python3 -m vorn.bulk squeeze|restore SRC DST [--scheduler ADDRESS] [--workers N] [-f] [-q]

Squeezes or restores a whole tree, on N local processes (default: all
cores) or on the Dask cluster whose scheduler is at ADDRESS. Each failure
goes to standard error with its reason, a summary to standard output at the
end (a reason that many files share once, with the count); the status
is 0, 1 when any file failed, 130 after Ctrl-C, which stops the run at once.
"""
import argparse
import collections
import sys

from vorn.bulk._names import shown


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m vorn.bulk",
        description="Squeeze or restore every file of a tree, as vorn and unvorn do, on local "
                    "processes or a Dask cluster.")
    parser.add_argument("command", choices=["squeeze", "restore"])
    parser.add_argument("src", help="the folder whose files are read")
    parser.add_argument("dst", help="the folder that the files are written to, in the same relative folders")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running Dask scheduler, such as tcp://10.0.0.5:8786 (all workers must see "
                             "SRC and DST at the same paths)")
    parser.add_argument("--workers", type=int, metavar="N", help="local processes (default: all cores)")
    parser.add_argument("-f", "--force", action="store_true", help="replace files that exist under DST")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress, warnings or summary")
    options = parser.parse_args(argv)
    if options.workers is not None and options.workers < 1:
        parser.error("--workers must be 1 or more")
    return options


def summary(command, report):
    if command == "squeeze":
        done = "squeezed %d file%s" % (report.squeezed, "" if report.squeezed == 1 else "s")
    else:
        done = "restored %d file%s" % (report.restored, "" if report.restored == 1 else "s")
    return "vorn.bulk: %s (%d bytes written), %d skipped, %d failed" % (
        done, report.bytes, len(report.skipped), len(report.failures))


# A reason that more files than this share is one line with the count.
MOST_SHOWN = 3


def failure_lines(report, dst):
    """The failures as printed: one line each, a reason that many files
    share summed up in one line with the count."""
    counts = collections.Counter(report.causes.get(f, f[1]) for f in report.failures)
    lines, summed = [], set()
    for path, reason in report.failures:
        cause = report.causes.get((path, reason), reason)
        if counts[cause] <= MOST_SHOWN:
            lines.append("vorn.bulk: %s: %s" % (shown(path), shown(reason)))
        elif cause not in summed:
            summed.add(cause)
            if cause == "already exists":
                lines.append("vorn.bulk: %d files already exist in %s; use -f to replace them"
                             % (counts[cause], shown(dst)))
            else:
                lines.append("vorn.bulk: %d files failed: %s" % (counts[cause], shown(cause)))
    return lines


def main(argv=None):
    options = parse(sys.argv[1:] if argv is None else argv)
    import vorn.bulk

    client = None
    try:
        if options.scheduler:
            try:
                from distributed import Client
            except ImportError:
                print("vorn.bulk: --scheduler needs Dask's distributed (Debian: python3-distributed)",
                      file=sys.stderr)
                return 1
            client = Client(options.scheduler)
        work = vorn.bulk.squeeze_tree if options.command == "squeeze" else vorn.bulk.restore_tree
        report = work(options.src, options.dst, client=client, workers=options.workers,
                      progress=not options.quiet, force=options.force)
    except vorn.bulk.Interrupted as e:
        print("vorn.bulk: interrupted", file=sys.stderr)
        if not options.quiet:
            print(summary(options.command, e.report))
        return 130
    except (OSError, ValueError, TimeoutError, ImportError) as e:
        print("vorn.bulk: %s" % shown(str(e)), file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    if not options.quiet:
        for path, text in report.warnings:
            print("vorn.bulk: %s: warning: %s" % (shown(path), shown(text)), file=sys.stderr)
    for line in failure_lines(report, options.dst):
        print(line, file=sys.stderr)
    if not options.quiet:
        print(summary(options.command, report))
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
