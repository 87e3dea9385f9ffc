"""Squeeze and restore whole trees, on local processes or a Dask cluster.

    from vorn.bulk import restore_tree
    report = restore_tree("archive", "restored")           # all cores
    report = restore_tree("archive", "restored", client=c) # a dask.distributed.Client

Files go out in batches (not one task per small file); each worker reads
and writes the paths itself, so on a cluster every worker must see the same
file system at the same paths. One bad file never stops the rest: it is
counted in the report's failures with its reason. The run keeps a record in
the target folder while it goes on, so no file that it wrote is replaced,
whichever batch or worker comes second.
"""
import contextlib
import dataclasses
import math
import os
import signal
import sys
import threading
import time
from typing import Dict, List, Tuple

from vorn.bulk import _files, _record, _run, _target, _tree
from vorn.bulk._names import squeezed_name

__all__ = ["squeeze_tree", "restore_tree", "SqueezeReport", "RestoreReport", "Interrupted"]

# A batch is at most this many files, and a worker gets about four batches,
# so the load evens out while a task still carries many small files.
MAX_BATCH = 256
BATCHES_PER_WORKER = 4


@dataclasses.dataclass
class _Report:
    bytes: int = 0  # bytes written under dst
    skipped: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, reason) left alone
    failures: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, reason)
    warnings: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, text)
    # The reason of each failure without the member's name, for summing up.
    causes: Dict[Tuple[str, str], str] = dataclasses.field(default_factory=dict, repr=False, compare=False)

    def _done(self, size):
        raise NotImplementedError


@dataclasses.dataclass
class SqueezeReport(_Report):
    squeezed: int = 0  # squeezed files written

    def _done(self, size):
        self.squeezed += 1
        self.bytes += size


@dataclasses.dataclass
class RestoreReport(_Report):
    restored: int = 0  # restored files written (a stream of several members gives several)

    def _done(self, size):
        self.restored += 1
        self.bytes += size


class Interrupted(KeyboardInterrupt):
    """A run stopped by Ctrl-C; .report says what was written until then."""

    def __init__(self, report):
        super().__init__("interrupted")
        self.report = report


def _batches(items, workers):
    size = max(1, min(MAX_BATCH, math.ceil(len(items) / (max(1, workers) * BATCHES_PER_WORKER))))
    return [items[i:i + size] for i in range(0, len(items), size)]


def _bar(kind, total, progress):
    if progress and sys.stderr.isatty():
        try:
            from tqdm import tqdm
        except ImportError:  # no bar without python3-tqdm; the work is the same
            pass
        else:
            return tqdm(total=total, unit="file", file=sys.stderr, desc=kind)
    return contextlib.nullcontext(None)


def _cluster_workers(client):
    try:
        return max(1, sum(client.nthreads().values()))
    except Exception:
        return 1


def _count(report, outcomes):
    for outcome in outcomes:
        what, path = outcome[0], outcome[1]
        if what == "done":
            report._done(outcome[2])
        elif what == "skipped":
            report.skipped.append((path, outcome[2]))
        elif what == "failed":
            report.failures.append((path, outcome[2]))
            report.causes[(path, outcome[2])] = outcome[3] if len(outcome) > 3 else outcome[2]
        else:
            report.warnings.append((path, outcome[2]))


def _unfinished(report, batch, commits, reason):
    """A batch without outcomes: what it put in place counts, as the disk
    says; the rest fail with the reason (none when the run was stopped)."""
    for item in batch:
        sizes = commits.get(_record.Record.key_of(item[0]), [])
        for size in sizes:
            report._done(size)
        if not sizes and reason:
            report.failures.append((item[0], reason))
            report.causes[(item[0], reason)] = reason


@contextlib.contextmanager
def _interrupts_held():
    """A second Ctrl-C does not cut the cleaning up short."""
    held = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN) if held else None
    try:
        yield
    finally:
        if held:
            signal.signal(signal.SIGINT, previous)


def _work(kind, report, src, dst, items, inputs, client, workers, progress, force):
    os.makedirs(dst, exist_ok=True)
    root = os.path.abspath(dst)
    start = time.time()
    record = _record.Record.create(root)
    run = _files.Run(kind, root, force, inputs, record)
    failed = {}  # index of a batch ended as a whole: its reason
    counted = set()
    batches = []
    interrupted = False
    runner = None
    try:
        if client is not None:
            batches = _batches(items, _cluster_workers(client))
            runner = _run.Cluster(run, batches, client)
        else:
            workers = workers or len(os.sched_getaffinity(0))
            batches = _batches(items, workers)
            runner = _run.Local(run, batches, workers)
        with _bar(kind, len(items), progress) as bar:
            for index, outcomes in runner.results():
                if isinstance(outcomes, BaseException):
                    failed[index] = "%s: %s" % (type(outcomes).__name__, outcomes)
                else:
                    _count(report, outcomes)
                    counted.add(index)
                if bar is not None:
                    bar.update(len(batches[index]))
        runner.close()
    except KeyboardInterrupt:
        interrupted = True
    finally:
        with _interrupts_held():
            record.stop()
            if runner is not None and (interrupted or sys.exc_info()[0] is not None):
                runner.stop()
            commits = record.commits()
            for index, batch in enumerate(batches):
                if index not in counted:
                    _unfinished(report, batch, commits, None if interrupted else failed.get(index, "not run"))
            _target.sweep(root, {item[1] for item in items}, record.run_id, start)
            record.remove()
    for listed in (report.failures, report.warnings, report.skipped):
        listed.sort()
    if interrupted:
        raise Interrupted(report)
    return report


def squeeze_tree(src, dst, *, client=None, workers=None, progress=True, force=False):
    """Squeezes every regular file under src into the same folder under dst,
    named as vorn names it (hello.txt -> hello.tQt, README -> README.QQQ),
    under its host name's bytes as vorn stores it.

    A name that vorn takes as squeezed already (dump.sql), links and other
    entries that are no regular file are skipped with the reason. A name that
    vorn refuses (longer than 127 bytes) and an output that exists already
    (unless force) are failures with the reason. Returns a SqueezeReport;
    Ctrl-C raises Interrupted with the report of what was written.
    """
    report = SqueezeReport()
    items = []
    taken = {}
    files = _tree.list_files(src, dst, report)
    for path, relative in files:
        name, reason = squeezed_name(os.path.basename(path))
        if reason == "ignored ( already squeezed?)":
            report.skipped.append((path, reason))
            continue
        if reason:
            report.failures.append((path, reason))
            continue
        key = (relative, name)
        if key in taken:
            report.failures.append((path, "%s is also the squeezed name of %s" % (name, taken[key])))
            continue
        taken[key] = path
        items.append((path, relative, name))
    return _work("squeeze", report, src, dst, items, _tree.run_inputs(src, dst, files), client, workers, progress,
                 force)


def restore_tree(src, dst, *, client=None, workers=None, progress=True, force=False):
    """Restores every squeezed file under src (known by its magic, whatever its
    name) to its stored name in the same folder under dst, with unvorn's
    checks and name safety. Files that are not squeezed, links and other
    entries that are no regular file are skipped with the reason. Returns a
    RestoreReport; Ctrl-C raises Interrupted with the report of what was
    written.
    """
    report = RestoreReport()
    files = _tree.list_files(src, dst, report)
    return _work("restore", report, src, dst, files, _tree.run_inputs(src, dst, files), client, workers, progress,
                 force)
