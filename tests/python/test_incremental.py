"""Compressor and Decompressor: any cut of the input gives the bytes and the errors of the
one-shot calls, with lzma's eof, unused_data, needs_input and max_length."""

import hypothesis
import hypothesis.strategies as st
import pytest

import vornic
from conftest import made_inputs

FORMATS = [vornic.FORMAT_6V, vornic.FORMAT_8V]


def feed(decompressor, data, pieces, max_length=-1):
    """Feeds data in the given piece sizes and drains with max_length; returns the output."""
    out, at = [], 0
    for size in pieces:
        out.append(decompressor.decompress(data[at:at + size], max_length))
        at += size
        while not decompressor.needs_input and not decompressor.eof:
            out.append(decompressor.decompress(b"", max_length))
    assert at == len(data)
    return b"".join(out)


def one_shot_outcome(data):
    try:
        return vornic.decompress(data)
    except vornic.Error as e:
        return e.result


def pieces_outcome(data, pieces, max_length):
    d = vornic.Decompressor()
    try:
        out = feed(d, data, pieces, max_length)
    except vornic.Error as e:
        return e.result
    return out if d.eof else vornic.Result.TRUNCATED


@pytest.mark.parametrize("fmt", FORMATS)
def test_one_byte_at_a_time(fmt, sample):
    for data in [sample] + list(made_inputs().values()):
        packed = vornic.compress(data, fmt)
        d = vornic.Decompressor()
        out = []
        for i in range(len(packed)):
            assert not d.eof and d.needs_input
            out.append(d.decompress(packed[i:i + 1], max_length=1))
            while not d.needs_input and not d.eof:
                out.append(d.decompress(b"", max_length=1))
        # The file ends with its last byte: no call to say so, nothing left over.
        assert d.eof and not d.needs_input and d.unused_data == b""
        assert b"".join(out) == data
        with pytest.raises(EOFError):
            d.decompress(b"more")


@pytest.mark.parametrize("fmt", FORMATS)
def test_one_byte_at_a_time_into_a_compressor(fmt, sample):
    for data in [sample] + list(made_inputs().values()):
        for length in (len(data), None):
            c = vornic.Compressor(fmt, length)
            out = [c.compress(data[i:i + 1]) for i in range(len(data))]
            out.append(c.flush())
            assert b"".join(out) == vornic.compress(data, fmt), (len(data), length)


def test_what_follows_the_file(sample):
    packed = vornic.compress(sample, 8)
    for after in [b"x", b"8V\x05\0\0\0", vornic.compress(b"next")]:
        d = vornic.Decompressor()
        assert d.decompress(packed + after) == sample
        assert d.eof and d.unused_data == after
        # The same when the file's end and what follows come in another piece.
        d = vornic.Decompressor()
        assert feed(d, packed + after, [len(packed) - 3, 3 + len(after)]) == sample
        assert d.eof and d.unused_data == after


def test_max_length_and_needs_input(sample):
    packed = vornic.compress(sample)
    d = vornic.Decompressor()
    assert d.decompress(packed, max_length=0) == b"" and not d.needs_input
    first = d.decompress(b"", max_length=100)
    assert first == sample[:100] and not d.needs_input and not d.eof
    rest = d.decompress(b"")
    assert first + rest == sample and d.eof
    # Output that stops exactly at the end of a piece's worth: more may still be inside.
    d = vornic.Decompressor()
    out = d.decompress(packed[:200], max_length=10)
    assert len(out) == 10 and not d.needs_input
    while not d.needs_input:
        out += d.decompress(b"", max_length=10)
    assert sample.startswith(out) and len(out) > 10


def test_a_cut_file_waits_for_more(sample):
    packed = vornic.compress(sample)
    d = vornic.Decompressor()
    out = d.decompress(packed[:-1])
    assert not d.eof and d.needs_input and sample.startswith(out)
    assert out + d.decompress(packed[-1:]) == sample and d.eof


def test_decompressor_errors(sample):
    six = vornic.compress(sample, 6)
    cases = [
        (vornic.Decompressor(), b"7V\0\0\0\0", vornic.Result.INVALID_FORMAT),
        (vornic.Decompressor(), b"6V\xff\xff\xff\xff", vornic.Result.INVALID_FORMAT),
        (vornic.Decompressor(8), six, vornic.Result.INVALID_FORMAT),
        (vornic.Decompressor(), six[:6] + bytes([six[6] ^ 0x10]) + six[7:], None),
    ]
    for d, data, result in cases:
        expected = result or one_shot_outcome(data)
        with pytest.raises(vornic.Error) as caught:
            feed(d, data, [3] * (len(data) // 3) + [len(data) % 3])
        assert caught.value.result == expected
        # The file ended there: the same error again.
        with pytest.raises(vornic.Error) as again:
            d.decompress(b"")
        assert again.value.result == expected
    with pytest.raises(ValueError):
        vornic.Decompressor(7)


def test_a_hostile_header_takes_no_memory(sample):
    # A real stream behind a header that announces 2 GiB: what the stream holds comes out,
    # then the decompressor waits for the rest.
    d = vornic.Decompressor()
    out = d.decompress(b"6V\xff\xff\xff\x7f" + vornic.compress(sample)[6:])
    assert out == sample and d.needs_input and not d.eof


def test_compressor_lengths(sample):
    assert vornic.Compressor(length=0).flush() == vornic.compress(b"")
    too_many = vornic.Compressor(6, 10)
    too_many.compress(b"12345")
    with pytest.raises(vornic.Error) as caught:
        too_many.compress(b"678901")
    assert caught.value.result == vornic.Result.LENGTH_MISMATCH
    too_few = vornic.Compressor(8, len(sample))
    too_few.compress(sample[:-1])
    with pytest.raises(vornic.Error) as caught:
        too_few.flush()
    assert caught.value.result == vornic.Result.LENGTH_MISMATCH
    exact = vornic.Compressor(6, len(sample))
    assert exact.compress(sample) + exact.flush() == vornic.compress(sample)
    with pytest.raises(vornic.Error) as caught:
        vornic.Compressor(6, vornic.MAX_INPUT_SIZE + 1)
    assert caught.value.result == vornic.Result.INPUT_TOO_LARGE
    for bad in (-1, "10", 1.5):
        with pytest.raises((ValueError, TypeError)):
            vornic.Compressor(6, bad)


def test_compressor_after_flush():
    for length in (3, None):
        c = vornic.Compressor(length=length)
        c.compress(b"abc")
        c.flush()
        with pytest.raises(ValueError):
            c.flush()
        with pytest.raises(ValueError):
            c.compress(b"")


def test_a_known_length_streams():
    # With the length, output comes while data goes in, not all at flush.
    data = bytes(range(256)) * 4096
    c = vornic.Compressor(8, len(data))
    early = b"".join(c.compress(data[i:i + 65536]) for i in range(0, len(data), 65536))
    assert len(early) > vornic.HEADER_SIZE
    assert early + c.flush() == vornic.compress(data, 8)
    kept = vornic.Compressor(8)
    assert kept.compress(data) == b""


@hypothesis.given(data=st.binary(max_size=3000), fmt=st.sampled_from(FORMATS),
                  cuts=st.lists(st.integers(1, 700), max_size=12),
                  max_length=st.sampled_from([-1, 1, 7, 500]))
def test_any_cut_is_the_one_shot(data, fmt, cuts, max_length):
    packed = vornic.compress(data, fmt)
    pieces = []
    for cut in cuts:
        if sum(pieces) + cut < len(packed):
            pieces.append(cut)
    pieces.append(len(packed) - sum(pieces))
    assert pieces_outcome(packed, pieces, max_length) == data
    c = vornic.Compressor(fmt, len(data))
    at, out = 0, []
    for cut in cuts:
        out.append(c.compress(data[at:at + cut]))
        at += cut
    out.append(c.compress(data[at:]))
    assert b"".join(out) + c.flush() == packed


@hypothesis.given(data=st.binary(min_size=6, max_size=400), magic=st.sampled_from([b"6V", b"8V"]),
                  cuts=st.lists(st.integers(1, 50), max_size=10))
def test_any_bytes_cut_anywhere_fail_alike(data, magic, cuts):
    data = magic + data[2:]  # a magic, so that the coder runs
    pieces = []
    for cut in cuts:
        if sum(pieces) + cut < len(data):
            pieces.append(cut)
    pieces.append(len(data) - sum(pieces))
    d = vornic.Decompressor()
    try:
        outcome = feed(d, data, pieces)
    except vornic.Error as e:
        outcome = e.result
    else:
        if not d.eof:
            outcome = vornic.Result.TRUNCATED
    # The one-shot call on the first file alone: it would go on to a file that follows.
    first = data[:len(data) - len(d.unused_data)]
    assert outcome == one_shot_outcome(first)
