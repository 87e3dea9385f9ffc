"""Squeeze and restore whole trees, on local processes or a Dask cluster.

    from vorn.bulk import restore_tree
    report = restore_tree("archive", "restored")           # all cores
    report = restore_tree("archive", "restored", client=c) # a dask.distributed.Client

Files go out in batches (not one task per small file); each worker reads
and writes the paths itself, so on a cluster every worker must see the same
file system at the same paths. One bad file never stops the rest: it is
counted in the report's failures with its reason.
"""
import contextlib
import dataclasses
import math
import os
import sys
from typing import List, Tuple

from vorn.bulk import _files
from vorn.bulk._names import squeezed_name

__all__ = ["squeeze_tree", "restore_tree", "SqueezeReport", "RestoreReport"]

# A batch is at most this many files, and a worker gets about four batches,
# so the load evens out while a task still carries many small files.
MAX_BATCH = 256
BATCHES_PER_WORKER = 4


@dataclasses.dataclass
class _Report:
    bytes: int = 0  # bytes written under dst
    skipped: List[str] = dataclasses.field(default_factory=list)  # files left alone
    failures: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, reason)
    warnings: List[Tuple[str, str]] = dataclasses.field(default_factory=list)  # (path, text)


@dataclasses.dataclass
class SqueezeReport(_Report):
    squeezed: int = 0  # squeezed files written


@dataclasses.dataclass
class RestoreReport(_Report):
    restored: int = 0  # restored files written (a stream of several members gives several)


def _list_files(src, dst, report):
    """(path, folder relative to src) of every file under src, in sorted order;
    the folder dst is left out where it lies inside src. A folder that cannot
    be read is a failure in the report."""
    src = os.path.abspath(src)
    if not os.path.isdir(src):
        raise NotADirectoryError("%s is not a folder" % src)
    dst_real = os.path.realpath(dst)
    found = []

    def unreadable(error):
        report.failures.append((error.filename, error.strerror or str(error)))

    for folder, dirs, files in os.walk(src, onerror=unreadable):
        dirs[:] = sorted(d for d in dirs if os.path.realpath(os.path.join(folder, d)) != dst_real)
        relative = os.path.relpath(folder, src)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                found.append((path, "" if relative == "." else relative))
    return found


def _run_inputs(src, dst, files):
    """The (device, inode) of every input where one tree lies in the other, so no
    output replaces an input of the run; empty where they are apart."""
    s, d = os.path.realpath(src), os.path.realpath(dst)
    if not (s == d or d.startswith(s + os.sep) or s.startswith(d + os.sep)):
        return frozenset()
    inputs = set()
    for path, _ in files:
        try:
            st = os.stat(path)
            inputs.add((st.st_dev, st.st_ino))
        except OSError:
            pass
    return frozenset(inputs)


def _batches(items, workers):
    size = max(1, min(MAX_BATCH, math.ceil(len(items) / (max(1, workers) * BATCHES_PER_WORKER))))
    return [items[i:i + size] for i in range(0, len(items), size)]


def _show_progress(progress):
    return bool(progress) and sys.stderr.isatty()


def _run_local(kind, root, force, inputs, batches, workers, progress):
    import concurrent.futures
    import multiprocessing

    def bar():
        try:
            from tqdm import tqdm
        except ImportError:  # no bar without python3-tqdm; the work is the same
            progress_off = True
        else:
            progress_off = not _show_progress(progress)
        if progress_off:
            return contextlib.nullcontext(_NoBar())
        return tqdm(total=sum(len(b) for b in batches), unit="file", file=sys.stderr, desc=kind)

    if workers <= 1 or len(batches) <= 1:
        with bar() as shown:
            for batch in batches:
                yield batch, _files.run_batch(kind, root, force, inputs, batch)
                shown.update(len(batch))
        return
    # Forked workers start in a few milliseconds with the library loaded and
    # need no import of the caller's main module. The pool starts them all
    # at once, before the bar's thread exists.
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(workers, len(batches)), mp_context=context) as pool:
        futures = {pool.submit(_files.run_batch, kind, root, force, inputs, batch): batch for batch in batches}
        with bar() as shown:
            for future in concurrent.futures.as_completed(futures):
                yield futures[future], _result(future)
                shown.update(len(futures[future]))


class _NoBar:
    def update(self, count):
        pass


def _run_cluster(kind, root, force, inputs, batches, client, progress):
    from distributed import as_completed
    from distributed import progress as dask_progress

    futures = client.map(_files.run_batch, [kind] * len(batches), [root] * len(batches),
                         [force] * len(batches), [inputs] * len(batches), batches, pure=False)
    batch_of = {f.key: b for f, b in zip(futures, batches)}
    if _show_progress(progress):
        dask_progress(futures)
    for future in as_completed(futures):
        yield batch_of[future.key], _result(future)


def _result(future):
    """A batch's outcomes, or the reason that the whole batch failed."""
    try:
        return future.result()
    except Exception as e:  # a worker lost, the library missing on a worker...
        return e


def _cluster_workers(client):
    try:
        return max(1, sum(client.nthreads().values()))
    except Exception:
        return 1


def _run(kind, report, src, dst, items, inputs, client, workers, progress, force):
    os.makedirs(dst, exist_ok=True)
    root = os.path.abspath(dst)
    if client is not None:
        runs = _run_cluster(kind, root, force, inputs, _batches(items, _cluster_workers(client)), client, progress)
    else:
        workers = workers or len(os.sched_getaffinity(0))
        runs = _run_local(kind, root, force, inputs, _batches(items, workers), workers, progress)
    for batch, outcomes in runs:
        if isinstance(outcomes, BaseException):
            reason = "%s: %s" % (type(outcomes).__name__, outcomes)
            report.failures += [(item[0], reason) for item in batch]
            continue
        for outcome in outcomes:
            what, path = outcome[0], outcome[1]
            if what == "done":
                report.bytes += outcome[2]
                if kind == "squeeze":
                    report.squeezed += 1
                else:
                    report.restored += 1
            elif what == "skipped":
                report.skipped.append(path)
            elif what == "failed":
                report.failures.append((path, outcome[2]))
            else:
                report.warnings.append((path, outcome[2]))
    report.failures.sort()
    report.warnings.sort()
    report.skipped.sort()
    return report


def squeeze_tree(src, dst, *, client=None, workers=None, progress=True, force=False):
    """Squeezes every file under src into the same folder under dst, named as
    vorn names it (hello.txt -> hello.tQt, README -> README.QQQ).

    A name that vorn refuses (Q as the extension's second letter, longer than
    127 bytes, no code page 437 form) and an output that exists already
    (unless force) are failures with the reason. Returns a SqueezeReport.
    """
    report = SqueezeReport()
    items = []
    taken = {}
    files = _list_files(src, dst, report)
    for path, relative in files:
        name, reason = squeezed_name(os.path.basename(path))
        if reason:
            report.failures.append((path, reason))
            continue
        key = (relative, name)
        if key in taken:
            report.failures.append((path, "%s is also the squeezed name of %s" % (name, taken[key])))
            continue
        taken[key] = path
        items.append((path, relative, name))
    return _run("squeeze", report, src, dst, items, _run_inputs(src, dst, files), client, workers, progress, force)


def restore_tree(src, dst, *, client=None, workers=None, progress=True, force=False):
    """Restores every squeezed file under src (known by its magic, whatever its
    name) to its stored name in the same folder under dst, with unvorn's
    checks and name safety. Files that are not squeezed are skipped.
    Returns a RestoreReport.
    """
    report = RestoreReport()
    files = _list_files(src, dst, report)
    return _run("restore", report, src, dst, files, _run_inputs(src, dst, files), client, workers, progress, force)
