"""Shared fixtures: the built programs, files with known times, a small Dask cluster."""
import datetime
import os
import subprocess
import time

import pytest

VORN = os.environ.get("VORN_PROGRAM", "vorn")
UNVORN = os.environ.get("UNVORN_PROGRAM", "unvorn")


def set_stamp(path, when):
    """Gives a file the local time `when` (a naive datetime)."""
    seconds = time.mktime(when.timetuple())
    os.utime(path, (seconds, seconds))


def vorn_bytes(folder, *names):
    """What `vorn - NAME...` writes, run in folder."""
    done = subprocess.run([VORN, "-", *names], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=True)
    return done.stdout


def make_file(folder, name, data, when=datetime.datetime(1994, 7, 2, 13, 45, 58)):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    set_stamp(path, when)
    return path


def files_under(root):
    """{relative path: bytes} of every file under root, hidden ones included."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def _two_worker_cluster():
    """A client of a LocalCluster of two worker processes, on loopback only."""
    distributed = pytest.importorskip("distributed", reason="python3-distributed is not installed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.fixture(scope="session")
def cluster_client():
    """A client of a LocalCluster of two worker processes, shared by the session."""
    yield from _two_worker_cluster()


@pytest.fixture
def small_disk(tmp_path):
    """A folder on a tmpfs of 128 KiB, mounted for the test (root only)."""
    if os.geteuid() != 0:
        pytest.skip("a full disk needs a small tmpfs, which only root may mount")
    mount = tmp_path / "small"
    mount.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k,mode=0755", "tmpfs", str(mount)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        pytest.skip("mount -t tmpfs failed: %s" % done.stdout.strip())
    yield mount
    subprocess.run(["umount", str(mount)], check=True)


@pytest.fixture
def own_cluster():
    """A client of a LocalCluster of its own, for a test that kills its workers."""
    yield from _two_worker_cluster()
