#!/usr/bin/python3
"""Compress or restore a directory tree on a Dask cluster with the vornic module.

    vornic_bulk.py compress SRC DEST [--format 6|8]   SRC/a/b.txt -> DEST/a/b.txt.6v
    vornic_bulk.py restore SRC DEST                   SRC/a/b.txt.6v -> DEST/a/b.txt

Files are sent to the workers in batches (--batch-files, --batch-bytes): a Dask task costs a few
milliseconds, more than coding a small file, so one task per file would spend most of the run
in the scheduler. Each worker thread keeps one Encoder and one Decoder for all its files.

Every result is verified before it is written: a compressed file must restore to its input, a
restored file must compress back to the file it came from (the formats carry no checksum, and
their coding is deterministic). Outputs are written under a temporary name beside the target
and renamed into place, with the input's permissions and times; an existing output is kept
unless --force.

Without --scheduler, a LocalCluster of --workers processes runs here; with one, the workers of
that cluster do the work and must see SRC and DEST at the same paths (a shared file system).

Exit status: 0 when every file was coded and verified, 1 when any failed (each is named on
standard error; the others are still done), 2 for a usage error.
"""

import argparse
import os
import sys
import tempfile
import threading
import time

import vornic

SUFFIXES = {vornic.format_suffix(f): f for f in vornic.FORMATS}
_contexts = threading.local()


def encoder(fmt):
    """This worker thread's Encoder for fmt, made for its first file of the format."""
    encoders = _contexts.__dict__.setdefault("encoders", {})
    if fmt not in encoders:
        encoders[fmt] = vornic.Encoder(fmt)
    return encoders[fmt]


def decoder():
    """This worker thread's Decoder, for every format."""
    if not hasattr(_contexts, "decoder"):
        _contexts.decoder = vornic.Decoder()
    return _contexts.decoder


def target_name(mode, name, fmt):
    if mode == "compress":
        return name + vornic.format_suffix(fmt)
    return os.path.splitext(name)[0]


def plan(src, mode):
    """The files to code under src, as (relative path, size), in a stable order; for restore,
    only those with a format's suffix."""
    files = []
    for folder, dirs, names in os.walk(src):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            if mode == "restore" and os.path.splitext(name)[1] not in SUFFIXES:
                continue
            files.append((os.path.relpath(path, src), os.path.getsize(path)))
    return files


def batches(files, max_files, max_bytes):
    """Consecutive runs of files, each of at most max_files files and, unless a single file is
    larger, max_bytes bytes."""
    batch, size = [], 0
    for name, n in files:
        if batch and (len(batch) == max_files or size + n > max_bytes):
            yield batch
            batch, size = [], 0
        batch.append(name)
        size += n
    if batch:
        yield batch


def write_beside(path, data, like, force):
    """Writes data to path through a temporary file in its folder, with the mode and times of
    the file `like`; refuses to replace an existing path unless force."""
    if not force and os.path.lexists(path):
        raise FileExistsError(f"{path} exists (--force replaces it)")
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".vornic-")
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        info = os.stat(like)
        os.chmod(temp, info.st_mode & 0o7777)
        os.utime(temp, ns=(info.st_atime_ns, info.st_mtime_ns))
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def code_batch(mode, src, dest, names, fmt, verify, force):
    """Runs on a worker: codes each file of the batch. Returns, per file, (name, bytes in,
    bytes out, None) or (name, bytes in, 0, the error's text)."""
    results = []
    for name in names:
        path = os.path.join(src, name)
        size = 0
        try:
            with open(path, "rb") as f:
                data = f.read()
            size = len(data)
            if mode == "compress":
                out = encoder(fmt).compress(data)
                if verify and decoder().decompress(out) != data:
                    raise ValueError("the compressed file does not restore to the input")
            else:
                out = decoder().decompress(data)
                if verify:
                    fmt_of_file, _ = vornic.read_header(data)
                    if encoder(fmt_of_file).compress(out) != data:
                        raise ValueError("the restored bytes do not compress back to the input "
                                         "(files joined, or trailing data?)")
            write_beside(os.path.join(dest, target_name(mode, name, fmt)), out, path, force)
            results.append((name, size, len(out), None))
        except (OSError, ValueError, vornic.Error) as e:
            results.append((name, size, 0, str(e)))
    return results


def run(mode, src, dest, fmt=vornic.FORMAT_6V, client=None, workers=None, batch_files=64,
        batch_bytes=16 << 20, verify=True, force=False, out=sys.stdout, err=sys.stderr):
    """Codes the tree; returns the exit status. Without a client, a LocalCluster of `workers`
    processes (default: one per core) is started for the run and stopped after it."""
    from dask.distributed import Client, LocalCluster, as_completed

    src, dest = os.path.abspath(src), os.path.abspath(dest)
    files = plan(src, mode)
    cluster = None
    if client is None:
        cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1,
                               processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        # The workers import this file as a module, so that its tasks are sent by name and each
        # worker thread keeps its contexts from one task to the next.
        client.upload_file(__file__)
        start = time.perf_counter()
        futures = [client.submit(code_batch, mode, src, dest, batch, fmt, verify, force,
                                 pure=False)
                   for batch in batches(files, batch_files, batch_bytes)]
        done = failed = bytes_in = bytes_out = 0
        for future in as_completed(futures):
            for name, n_in, n_out, error in future.result():
                bytes_in += n_in
                if error is None:
                    done += 1
                    bytes_out += n_out
                else:
                    failed += 1
                    print(f"vornic_bulk: {os.path.join(src, name)}: {error}", file=err)
        seconds = time.perf_counter() - start
    finally:
        if cluster is not None:
            client.close()
            cluster.close()
    seconds = max(seconds, 1e-9)
    original = bytes_in if mode == "compress" else bytes_out  # the rate counts original bytes
    print(f"{mode}: {done} files in {len(futures)} tasks, {bytes_in / 1e6:.1f} MB in, "
          f"{bytes_out / 1e6:.1f} MB out, {seconds:.2f} s: {done / seconds:.0f} files/s, "
          f"{original / 1e6 / seconds:.1f} MB/s" + (f"; {failed} failed" if failed else ""),
          file=out)
    return 1 if failed else 0


def format_argument(text):
    try:
        return vornic.format_from_name(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"no format is named {text!r} (6 or 8)") from None


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Compress or restore a directory tree on a Dask cluster.")
    parser.add_argument("mode", choices=["compress", "restore"])
    parser.add_argument("src", help="the folder whose files are coded")
    parser.add_argument("dest", help="the folder the outputs go to, at the same relative paths")
    parser.add_argument("--format", type=format_argument, default=vornic.FORMAT_6V,
                        help="6 or 8: the format to compress into (default 6)")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, help="local worker processes (default: cores)")
    parser.add_argument("--batch-files", type=int, default=64, help="files per task (64)")
    parser.add_argument("--batch-bytes", type=int, default=16 << 20,
                        help="input bytes per task (16 MiB; a larger file is a task alone)")
    parser.add_argument("--no-verify", dest="verify", action="store_false",
                        help="write results without checking them")
    parser.add_argument("-f", "--force", action="store_true", help="replace existing outputs")
    args = parser.parse_args(argv)
    client = None
    if args.scheduler:
        from dask.distributed import Client
        client = Client(args.scheduler)
    try:
        return run(args.mode, args.src, args.dest, args.format, client, args.workers,
                   args.batch_files, args.batch_bytes, args.verify, args.force)
    finally:
        if client is not None:
            client.close()


if __name__ == "__main__":
    # Run as the module vornic_bulk, not as __main__: tasks name their functions by module.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import vornic_bulk

    sys.exit(vornic_bulk.main())
