"""The one-shot calls, the format table and the errors of the module."""

import array
import mmap
import os
import pathlib
import subprocess
import sys

import hypothesis
import hypothesis.strategies as st
import pytest

import vornic
from conftest import SAMPLE, made_inputs

FORMATS = [vornic.FORMAT_6V, vornic.FORMAT_8V]
GOLDEN = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "golden"
DAMAGED = {vornic.Result.BAD_POSITION, vornic.Result.BAD_TOKEN, vornic.Result.DICTIONARY_SPENT,
           vornic.Result.TRUNCATED}


def header(magic, length):
    return magic + length.to_bytes(4, "little", signed=True)


def raises_result(result, call, *args):
    with pytest.raises(vornic.Error) as caught:
        call(*args)
    assert caught.value.result is result
    assert caught.value.name == str(caught.value) != ""
    return caught.value


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("name,data", made_inputs().items())
def test_round_trip(fmt, name, data):
    packed = vornic.compress(data, fmt)
    assert vornic.read_header(packed) == (fmt, len(data))
    assert len(packed) <= vornic.compress_bound(fmt, len(data))
    assert vornic.decompress(packed) == data


@pytest.mark.parametrize("fmt", FORMATS)
def test_the_golden_files(fmt, sample):
    golden = (GOLDEN / f"{SAMPLE.stem}.{fmt}v").read_bytes()
    assert vornic.compress(sample, format=fmt) == golden
    assert vornic.Encoder(fmt).compress(sample) == golden


@pytest.mark.parametrize("fmt", FORMATS)
def test_same_bytes_as_the_programs(fmt, sample, program, tmp_path):
    packed = tmp_path / "sample.v"
    subprocess.run([program(fmt), "e", SAMPLE, packed], check=True, stdout=subprocess.DEVNULL)
    assert vornic.compress(sample, fmt) == packed.read_bytes()


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview,
                                  lambda b: memoryview(b"--" + b)[2:],
                                  lambda b: array.array("B", b)])
def test_any_buffer(wrap, sample):
    packed = vornic.compress(sample)
    assert vornic.compress(wrap(sample)) == packed
    assert vornic.decompress(wrap(packed)) == sample
    assert vornic.read_header(wrap(packed)) == (6, len(sample))


def test_a_mapped_file(sample, tmp_path):
    path = tmp_path / "sample.6v"
    path.write_bytes(vornic.compress(sample))
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        assert vornic.decompress(m) == sample


@pytest.mark.parametrize("bad", ["text", 42, None, memoryview(b"abcdef")[::2]])
def test_what_is_no_buffer(bad):
    for call in (vornic.compress, vornic.decompress, vornic.read_header,
                 vornic.Encoder().compress, vornic.Decoder().decompress):
        with pytest.raises((TypeError, BufferError)):
            call(bad)


def test_files_back_to_back(sample):
    six, eight = vornic.compress(sample, 6), vornic.compress(b"tail", 8)
    assert vornic.decompress(six + eight + six) == sample + b"tail" + sample
    assert vornic.Decoder().decompress(six + eight) == sample + b"tail"
    # After a file, bytes without a magic are trailing data, even a single byte.
    for trailing in [b"\n", b"\0\0\0\0", b"xyz" * 100]:
        assert vornic.decompress(six + trailing) == sample
    # Bytes that start with a magic are a file, and must restore.
    raises_result(vornic.Result.TRUNCATED, vornic.decompress, six + eight[:-1])
    raises_result(vornic.Result.TRUNCATED, vornic.decompress, six + b"8V")
    raises_result(vornic.Result.INVALID_FORMAT, vornic.Decoder(6).decompress, six + eight)


def test_headers():
    assert vornic.read_header(header(b"8V", 0x7FFFFFFF)) == (8, 0x7FFFFFFF)
    assert vornic.read_header(header(b"6V", 0) + b"more") == (6, 0)
    cases = [
        (b"", vornic.Result.TRUNCATED),
        (b"6", vornic.Result.TRUNCATED),
        (b"8V\x01\x00", vornic.Result.TRUNCATED),
        (b"7V\0\0\0\0", vornic.Result.INVALID_FORMAT),
        (b"v6\0\0\0\0", vornic.Result.INVALID_FORMAT),
        (header(b"6V", -1), vornic.Result.INVALID_FORMAT),
    ]
    for data, result in cases:
        raises_result(result, vornic.read_header, data)
        raises_result(result, vornic.decompress, data)


@pytest.mark.parametrize("fmt", FORMATS)
def test_cut_and_damaged_files(fmt, sample):
    packed = vornic.compress(sample, fmt)
    for cut in [6, 7, len(packed) // 2, len(packed) - 1]:
        raises_result(vornic.Result.TRUNCATED, vornic.decompress, packed[:cut])
    # A header that announces more than the stream holds.
    longer = header(packed[:2], len(sample) + 1) + packed[6:]
    raises_result(vornic.Result.TRUNCATED, vornic.decompress, longer)
    seen = set()
    for at in range(6, len(packed), 7):
        damaged = bytearray(packed)
        damaged[at] ^= 0x10
        try:
            restored = vornic.decompress(damaged)
            assert len(restored) == len(sample)
        except vornic.Error as e:
            seen.add(e.result)
    assert vornic.Result.BAD_POSITION in seen and seen <= DAMAGED


def test_wrong_format_for_the_context(sample):
    raises_result(vornic.Result.INVALID_FORMAT, vornic.Decoder(8).decompress,
                  vornic.compress(sample, 6))
    assert vornic.Decoder(6).decompress(vornic.compress(sample, 6)) == sample


def test_format_arguments():
    for bad in [0, 7, 9, -6, 300, vornic.FORMAT_ANY]:
        for call in (lambda: vornic.compress(b"x", bad), lambda: vornic.Encoder(bad),
                     lambda: vornic.format_name(bad), lambda: vornic.encoder_memory(bad)):
            with pytest.raises(ValueError, match="unknown format"):
                call()
    with pytest.raises(ValueError):
        vornic.Decoder(7)
    with pytest.raises(TypeError):
        vornic.compress(b"x", format="6V")


def test_sizes():
    assert vornic.compress_bound(vornic.FORMAT_ANY, 1000) == max(
        vornic.compress_bound(f, 1000) for f in FORMATS)
    assert vornic.compress_bound(6, 0) >= vornic.HEADER_SIZE
    raises_result(vornic.Result.INPUT_TOO_LARGE, vornic.compress_bound, 6, 2**31)
    with pytest.raises(ValueError):
        vornic.compress_bound(6, -1)
    # 2 GiB of address space that is never touched: the size is refused before any read.
    with mmap.mmap(-1, vornic.MAX_INPUT_SIZE + 1) as huge:
        raises_result(vornic.Result.INPUT_TOO_LARGE, vornic.compress, huge)
        raises_result(vornic.Result.INPUT_TOO_LARGE, vornic.Encoder(8).compress, huge)


def test_the_format_table():
    assert vornic.FORMATS == (6, 8)
    assert [vornic.format_name(f) for f in FORMATS] == ["6V", "8V"]
    assert [vornic.format_suffix(f) for f in FORMATS] == [".6v", ".8v"]
    for name, fmt in [("6V", 6), ("6v", 6), ("6", 6), ("8V", 8), ("8", 8)]:
        assert vornic.format_from_name(name) == fmt
    for bad in ["", "7V", "6VV", "V", "6V\0", "any"]:
        with pytest.raises(ValueError):
            vornic.format_from_name(bad)
    for fmt in FORMATS:
        assert 0 < vornic.encoder_memory(fmt) and 0 < vornic.decoder_memory(fmt)
    assert vornic.decoder_memory(vornic.FORMAT_ANY) > max(vornic.decoder_memory(f) for f in FORMATS)


def test_versions():
    assert vornic.__version__ == vornic.LIBRARY_VERSION
    major, minor, patch = map(int, vornic.__version__.split("."))
    assert vornic.LIBRARY_VERSION_NUMBER == major * 10000 + minor * 100 + patch


def test_results_and_errors():
    assert issubclass(vornic.Error, Exception)
    assert vornic.Result.OK == 0 and vornic.Result.TRUNCATED == 4
    assert len(vornic.Result) == max(vornic.Result) + 1
    plain = vornic.Error("made by a caller")
    assert plain.result is None and plain.name is None


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's shadow memory needs more address space")
def test_a_hostile_header_under_a_memory_limit(sample):
    # 16 bytes announcing 2 GiB, and a real file whose header announces 2 GiB: restored in a
    # process that cannot have 2 GiB; output grows as it is produced, so neither gets near it.
    lie = header(b"6V", 0x7FFFFFFF)
    script = f"""
import resource, vornic
resource.setrlimit(resource.RLIMIT_AS, ({512 << 20}, {512 << 20}))
for data in [{lie + bytes(10)!r}, {lie + vornic.compress(sample)[6:]!r}]:
    for call in (vornic.decompress, vornic.Decoder().decompress):
        try:
            call(data)
        except vornic.Error as e:
            print(e.result.name)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    results = run.stdout.split()
    assert len(results) == 4 and set(results) <= {r.name for r in DAMAGED}


@pytest.mark.parametrize("fmt", FORMATS)
@hypothesis.given(data=st.binary(max_size=4000))
def test_round_trip_of_any_bytes(fmt, data):
    assert vornic.decompress(vornic.compress(data, fmt)) == data


@hypothesis.given(data=st.binary(max_size=300), fmt=st.sampled_from([b"6V", b"8V"]),
                  length=st.integers(0, 1 << 20))
def test_any_stream_restores_or_raises(data, fmt, length):
    try:
        restored = vornic.decompress(header(fmt, length) + data)
    except vornic.Error as e:
        assert e.result in DAMAGED
    else:
        assert len(restored) == length
