"""Squeezed CSV files in fsspec, pandas and Dask: compression="vorn" where vorn
is imported, vorn:// wherever the package is installed."""
import os
import subprocess
import sys

import pytest

import vorn
from conftest import make_file, vorn_bytes

fsspec = pytest.importorskip("fsspec", reason="python3-fsspec is not installed")
pandas = pytest.importorskip("pandas", reason="python3-pandas is not installed")


def csv_text(first, rows):
    return "".join("%d,name %d,%.2f\n" % (i, i, i / 7) for i in range(first, first + rows))


HEADER = "id,name,value\n"


@pytest.fixture
def data(tmp_path, monkeypatch):
    """data/ with three squeezed CSV files (as vorn makes them) and one plain file
    that is no squeezed file; the test runs in tmp_path."""
    folder = tmp_path / "data"
    for number, name in enumerate(["A.CSV", "B.CSV", "C.CSV"]):
        make_file(tmp_path / "plain", name, (HEADER + csv_text(1000 * number, 300 + number)).encode())
        squeezed = vorn_bytes(tmp_path / "plain", name)
        folder.mkdir(exist_ok=True)
        (folder / name.replace(".CSV", ".CQV")).write_bytes(squeezed)
    (folder / "NOTES.TXT").write_bytes(b"not squeezed\n")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def expected_frame(root):
    frames = [pandas.read_csv(root / "plain" / name) for name in ["A.CSV", "B.CSV", "C.CSV"]]
    return pandas.concat(frames, ignore_index=True)


def test_the_compression_vorn_is_registered_by_import_and_claims_no_extension(data):
    assert "vorn" in fsspec.available_compressions()
    with fsspec.open("data/A.CQV", "rt", compression="vorn") as f:
        assert f.read() == (data / "plain" / "A.CSV").read_text()
    for name in ("X.CQV", "dump.sql", "X.TQT"):
        assert fsspec.utils.infer_compression(name) is None


def test_pandas_reads_a_squeezed_csv_from_vorn_open_and_from_vorn_url(data):
    plain = pandas.read_csv(data / "plain" / "B.CSV")
    with vorn.open("data/B.CQV") as f:
        pandas.testing.assert_frame_equal(pandas.read_csv(f), plain)
    pandas.testing.assert_frame_equal(pandas.read_csv("vorn://data/B.CQV"), plain)


def test_the_vorn_filesystem_lists_squeezed_files_at_their_restored_size(data):
    fs = fsspec.filesystem("vorn")
    found = fs.glob("vorn://data/*")
    assert [os.path.basename(p) for p in found] == ["A.CQV", "B.CQV", "C.CQV"]  # NOTES.TXT is not squeezed
    assert sorted(os.path.basename(p) for p in fs.ls("data", detail=False)) == ["A.CQV", "B.CQV", "C.CQV"]
    restored = len((data / "plain" / "C.CSV").read_bytes())
    assert fs.size("vorn://data/C.CQV") == fs.info("data/C.CQV")["size"] == restored
    assert fs.info("data/C.CQV")["squeezed_size"] == os.path.getsize(data / "data" / "C.CQV")
    with pytest.raises(FileNotFoundError):
        fs.info("data/NOTES.TXT")


def test_vorn_urls_work_in_a_process_that_never_imported_vorn(data):
    script = ("import sys, fsspec\n"
              "with fsspec.open('vorn://data/A.CQV', 'rb') as f:\n"
              "    sys.stdout.buffer.write(f.read())\n"
              "assert 'vorn' in sys.modules  # fsspec found it by its entry point\n")
    done = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, check=True)
    assert done.stdout == (data / "plain" / "A.CSV").read_bytes()


def test_the_package_metadata_answers():
    import importlib.metadata

    assert importlib.metadata.version("vorn") == vorn.__version__
    [entry] = [e for e in importlib.metadata.distribution("vorn").entry_points if e.name == "vorn"]
    assert entry.load() is vorn._filesystem.VornFileSystem


def test_writing_through_vorn_url_squeezes_as_vorn_does(data):
    with fsspec.open("vorn://data/OUT.CSV", "wb") as f:
        f.write(b"x,y\n1,2\n")
    [member] = vorn.restore((data / "data" / "OUT.CSV").read_bytes())
    assert (member.name, member.data) == ("OUT.CSV", b"x,y\n1,2\n")


def test_dask_reads_squeezed_csv_files_in_this_process(data):
    dd = pytest.importorskip("dask.dataframe", reason="python3-dask is not installed")
    import dask

    with dask.config.set(scheduler="sync"):
        for frame in (dd.read_csv("data/*.CQV", compression="vorn", blocksize=None),
                      dd.read_csv("vorn://data/*.CQV")):
            got = frame.compute().reset_index(drop=True)
            pandas.testing.assert_frame_equal(got, expected_frame(data))


def test_dask_worker_processes_read_squeezed_csv_files(data, cluster_client):
    dd = pytest.importorskip("dask.dataframe", reason="python3-dask is not installed")
    # vorn:// needs nothing on the workers but the package installed.
    frame = dd.read_csv("vorn://data/*.CQV", blocksize=1000)
    assert frame.npartitions > 3  # blocks of one file, each read by seeking on
    pandas.testing.assert_frame_equal(cluster_client.compute(frame).result().reset_index(drop=True),
                                      expected_frame(data))
    # compression="vorn" is known where vorn was imported: import it on the workers.
    cluster_client.run(__import__, "vorn")
    frame = dd.read_csv(str(data / "data" / "*.CQV"), compression="vorn", blocksize=None)
    pandas.testing.assert_frame_equal(cluster_client.compute(frame).result().reset_index(drop=True),
                                      expected_frame(data))
