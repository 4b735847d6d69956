"""examples/bulk/vornic_bulk.py on a LocalCluster of a few worker processes: a generated tree
compressed and restored, every file checked; failures named and counted in the exit status."""

import io
import os
import pathlib
import random
import sys

import pytest

import vornic

distributed = pytest.importorskip("distributed")
# Dask 2022.12 on this tornado warns as its event loop starts.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning:tornado")
BULK = pathlib.Path(__file__).resolve().parents[2] / "examples" / "bulk"
sys.path.insert(0, str(BULK))
import vornic_bulk  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def tree(tmp_path_factory, sample):
    """150 files in nested folders: pieces of the sample, made bytes, an empty file, one of
    300 KB (a task alone with the byte bound below)."""
    root = tmp_path_factory.mktemp("tree")
    rng = random.Random(7)
    files = {}
    for i in range(147):
        folder = root / f"d{i % 4}" / (f"e{i % 3}" if i % 2 else "")
        start = rng.randrange(len(sample))
        files[folder / f"f{i}.txt"] = (sample[start:] + sample)[:rng.randrange(1, 9000)]
    files[root / "empty"] = b""
    files[root / "d1" / "big.bin"] = sample * 60
    files[root / "d2" / "noise"] = bytes(rng.getrandbits(8) for _ in range(5000))
    for path, data in files.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    os.chmod(root / "empty", 0o600)
    return root, {p.relative_to(root): d for p, d in files.items()}


def run(client, *args, **options):
    out, err = io.StringIO(), io.StringIO()
    status = vornic_bulk.run(*args, client=client, batch_files=16, batch_bytes=200000,
                             out=out, err=err, **options)
    return status, out.getvalue(), err.getvalue()


@pytest.mark.parametrize("fmt", [vornic.FORMAT_6V, vornic.FORMAT_8V])
def test_a_tree_there_and_back(client, tree, tmp_path, fmt):
    root, files = tree
    packed, restored = tmp_path / "packed", tmp_path / "restored"
    status, out, err = run(client, "compress", root, packed, fmt)
    assert (status, err) == (0, "")
    assert f"compress: {len(files)} files in " in out and "files/s" in out
    suffix = vornic.format_suffix(fmt)
    for name, data in files.items():
        path = packed / f"{name}{suffix}"
        assert vornic.read_header(path.read_bytes()) == (fmt, len(data))
        assert vornic.decompress(path.read_bytes()) == data
        assert path.stat().st_mode == (root / name).stat().st_mode
    assert run(client, "restore", packed, restored)[0] == 0
    assert {p.relative_to(restored): p.read_bytes()
            for p in restored.rglob("*") if p.is_file()} == files


def test_failures_are_named_and_the_rest_is_done(client, tree, tmp_path):
    root, files = tree
    packed = tmp_path / "packed"
    assert run(client, "compress", root, packed)[0] == 0
    damaged = packed / "d0" / "f0.txt.6v"
    damaged.write_bytes(damaged.read_bytes()[:-3])
    (packed / "joined.6v").write_bytes(vornic.compress(b"one") + vornic.compress(b"two"))
    (packed / "notes").write_bytes(b"not a compressed file: left alone")
    status, out, err = run(client, "restore", packed, tmp_path / "restored")
    assert status == 1
    assert sorted(line.split(": ")[1] for line in err.splitlines()) == [
        str(damaged), str(packed / "joined.6v")]
    assert "unexpected end of file" in err and "compress back" in err
    assert f"{len(files) - 1} files" in out and "2 failed" in out
    assert not (tmp_path / "restored" / "d0" / "f0.txt").exists()
    assert not (tmp_path / "restored" / "notes").exists()
    # Outputs that exist are kept, and named, unless forced.
    status, _, err = run(client, "compress", root, packed)
    assert status == 1 and err.count("exists") == len(files)
    assert run(client, "compress", root, packed, force=True)[0] == 0
