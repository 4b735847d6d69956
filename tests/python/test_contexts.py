"""Encoder and Decoder: reuse, failures that leave them usable, and threads."""

import pickle
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import vornic
from conftest import made_inputs

FORMATS = [vornic.FORMAT_6V, vornic.FORMAT_8V]


@pytest.mark.parametrize("fmt", FORMATS)
def test_one_context_for_many_files(fmt):
    enc, dec, any_dec = vornic.Encoder(fmt), vornic.Decoder(fmt), vornic.Decoder()
    for data in list(made_inputs().values()) * 2:
        packed = enc.compress(data)
        assert packed == vornic.compress(data, fmt)
        assert dec.decompress(packed) == data
        assert any_dec.decompress(packed) == data


def test_a_failure_leaves_the_context_usable(sample):
    enc, dec = vornic.Encoder(8), vornic.Decoder()
    packed = enc.compress(sample)
    for bad in [packed[:40], b"6V\xff\xff\xff\xff", packed[:6] + b"\xff" * 50]:
        with pytest.raises(vornic.Error):
            dec.decompress(bad)
        assert dec.decompress(packed) == sample
    with pytest.raises(TypeError):
        enc.compress("text")
    assert enc.compress(sample) == packed


def test_attributes():
    assert vornic.Encoder().format == 6 and vornic.Encoder(format=8).format == 8
    assert vornic.Decoder().format == vornic.FORMAT_ANY and vornic.Decoder(6).format == 6
    assert repr(vornic.Encoder(8)) == "<vornic.Encoder 8V>"
    assert repr(vornic.Decoder()) == "<vornic.Decoder any>"
    with pytest.raises(AttributeError):
        vornic.Encoder().format = 8


def test_subclasses_and_pickling(sample):
    class Logged(vornic.Decoder):
        def decompress(self, data):
            self.last = len(data)
            return super().decompress(data)

    dec = Logged(6)
    assert dec.decompress(vornic.compress(sample)) == sample and dec.last > 0
    for context in (vornic.Encoder(), vornic.Decoder()):
        with pytest.raises(TypeError):
            pickle.dumps(context)


def test_threads_with_a_context_each():
    inputs = [bytes([i]) * 20000 + bytes(range(256)) * (i + 1) for i in range(8)]
    expected = [vornic.compress(d, FORMATS[i % 2]) for i, d in enumerate(inputs)]

    def work(i):
        enc, dec = vornic.Encoder(FORMATS[i % 2]), vornic.Decoder()
        packed = [enc.compress(inputs[i]) for _ in range(3)]
        return packed, [dec.decompress(p) for p in packed]

    with ThreadPoolExecutor(8) as pool:
        for i, (packed, restored) in enumerate(pool.map(work, range(8))):
            assert packed == [expected[i]] * 3 and restored == [inputs[i]] * 3


@pytest.mark.parametrize("kind", ["Encoder", "Decoder", "Compressor", "Decompressor"])
def test_one_context_in_two_threads_raises(kind, sample):
    # While one thread is inside a call (which runs without the GIL, or the other could not run
    # at all), the other gets RuntimeError; the first call's result is whole.
    big = sample * 400  # about 2 MB: a call of tens of milliseconds
    packed = vornic.compress(big)
    make = {
        "Encoder": lambda: (vornic.Encoder().compress, big, packed),
        "Decoder": lambda: (vornic.Decoder().decompress, packed, big),
        # The pieces' own results are checked in test_incremental.py.
        "Compressor": lambda: (vornic.Compressor(6, 2 * len(big)).compress, big, None),
        "Decompressor": lambda: (vornic.Decompressor().decompress, packed, big),
    }[kind]
    inside = threading.Event()
    results, refused = [], []

    def first(call, data):
        inside.set()
        results.append(call(data))

    for _ in range(20):
        call, data, expected = make()
        inside.clear()
        t = threading.Thread(target=first, args=(call, data))
        t.start()
        inside.wait()
        while t.is_alive() and not refused:
            try:
                call(b"")
            except RuntimeError as e:
                refused.append(str(e))
            except (vornic.Error, EOFError):
                pass  # the empty input, before the first call or after it
        t.join()
        assert results.pop() == expected or expected is None
        if refused:
            break
    assert refused and "another thread" in refused[0]


@pytest.mark.parametrize("fmt", FORMATS)
def test_two_threads_give_the_same_bytes(fmt, sample):
    data = sample * (300000 // len(sample) + 1)  # past the size where the second stage starts
    want = vornic.compress(data, fmt)
    enc = vornic.Encoder(fmt, threads=2)
    assert enc.threads == 2 and vornic.Encoder(fmt).threads == 1
    assert enc.compress(data) == want
    assert enc.compress(data[:1000]) == vornic.compress(data[:1000], fmt)
    assert vornic.compress(data, fmt, threads=2) == want
    for bad in [0, 3, -1]:
        with pytest.raises(ValueError):
            vornic.Encoder(fmt, threads=bad)
        with pytest.raises(ValueError):
            vornic.compress(data, fmt, threads=bad)
