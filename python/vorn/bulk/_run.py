"""A run's batches on local processes or on a Dask cluster, each runner
able to stop at once: no new file begun, batches not yet started dropped,
and local processes still busy after a short grace ended."""
import concurrent.futures
import multiprocessing

from vorn.bulk import _files

# How long a stopped run's batches get to give up the file they write
# before their local processes are ended.
GRACE = 0.25


def _result(future):
    """A batch's outcomes, or the exception that ended the whole batch."""
    try:
        return future.result()
    except Exception as e:  # a worker lost, a cancelled batch...
        return e


class Local:
    """The batches on forked processes, or in this process for one worker."""

    def __init__(self, run, batches, workers):
        self.run = run
        self.batches = batches
        self.pool = None
        if workers > 1 and len(batches) > 1:
            # Forked workers start in a few milliseconds with the library
            # loaded and need no import of the caller's main module; the pool
            # starts them all at the first submit, before any other thread.
            self.pool = concurrent.futures.ProcessPoolExecutor(
                max_workers=min(workers, len(batches)), mp_context=multiprocessing.get_context("fork"),
                initializer=_files.start_worker)
            self.futures = {}
            try:
                for index, batch in enumerate(batches):
                    self.futures[self.pool.submit(_files.run_batch, run, batch)] = index
            except BaseException:  # Ctrl-C while the batches go out
                self.stop()
                raise

    def results(self):
        """(index of a batch, its outcomes or the exception that ended it), as each ends."""
        if self.pool is None:
            for index, batch in enumerate(self.batches):
                try:
                    outcomes = _files.run_batch(self.run, batch)
                except Exception as e:
                    outcomes = e
                yield index, outcomes
            return
        for future in concurrent.futures.as_completed(self.futures):
            yield self.futures[future], _result(future)

    def stop(self):
        if self.pool is None:
            return
        # The pool's own thread cancels the batches not yet handed to a
        # process: a batch cancelled from here would still be among its
        # pending ones, and the ending of a process below makes that thread
        # fail them all, a cancelled one included (InvalidStateError).
        processes = list((getattr(self.pool, "_processes", None) or {}).values())
        manager = getattr(self.pool, "_executor_manager_thread", None)
        self.pool.shutdown(wait=False, cancel_futures=True)
        concurrent.futures.wait(self.futures, timeout=GRACE)
        # A file squeezed inside one library call ends only with its process;
        # SIGTERM, which waits while a process puts a file in place.
        for process in processes:
            if process.is_alive():
                process.terminate()
        if manager is not None:
            manager.join()
        for process in processes:
            process.join()

    def close(self):
        if self.pool is not None:
            self.pool.shutdown(wait=True)


# What a worker evaluates to show that it can import vorn, which loads the
# library too. A function of this package would not even reach a worker
# that lacks it; eval and the text do.
_PROBE = "__import__('vorn').__version__"


class Cluster:
    """The batches as tasks of a Dask cluster."""

    def __init__(self, run, batches, client):
        self.client = client
        # One clear error before any batch, not one per file, where the
        # workers lack the package or the library.
        for answer in client.run(eval, _PROBE, on_error="return").values():
            if isinstance(answer, BaseException):
                raise ImportError("the workers cannot import vorn: %s: %s" % (type(answer).__name__, answer))
        self.futures = client.map(_files.run_batch, [run] * len(batches), batches, pure=False)
        self.index = {f.key: i for i, f in enumerate(self.futures)}

    def results(self):
        from distributed import as_completed

        for future in as_completed(self.futures):
            yield self.index[future.key], _result(future)

    def stop(self):
        from distributed import wait

        # Batches not begun end at once now that the run is stopped.
        try:
            wait(self.futures, timeout=GRACE)
        except Exception:
            pass
        self.client.cancel([f for f in self.futures if not f.done()])

    def close(self):
        pass
