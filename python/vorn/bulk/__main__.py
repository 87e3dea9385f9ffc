"""python3 -m vorn.bulk squeeze|restore SRC DST [--scheduler ADDRESS] [--workers N] [-f] [-q]

Squeezes or restores a whole tree, on N local processes (default: all
cores) or on the Dask cluster whose scheduler is at ADDRESS. Each failure
goes to standard error with its reason, a summary to standard output at the
end; the status is 0, or 1 when any file failed.
"""
import argparse
import sys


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
    except (OSError, ValueError, TimeoutError) as e:
        print("vorn.bulk: %s" % e, file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    if not options.quiet:
        for path, text in report.warnings:
            print("vorn.bulk: %s: warning: %s" % (path, text), file=sys.stderr)
    for path, reason in report.failures:
        print("vorn.bulk: %s: %s" % (path, reason), file=sys.stderr)
    if not options.quiet:
        print(summary(options.command, report))
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main())
