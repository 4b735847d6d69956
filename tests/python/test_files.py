"""vornic.open() and VornicFile: binary and text modes, paths and file objects, reading and
seeking, the writer's two ways, and the failures."""

import io
import os

import hypothesis
import hypothesis.strategies as st
import pytest

import vornic
import vornic._file

FORMATS = [vornic.FORMAT_6V, vornic.FORMAT_8V]


class Unseekable(io.RawIOBase):
    """A pipe's view of bytes: reads in small pieces, no seek, no tell."""

    def __init__(self, data):
        self._data, self._at = data, 0

    def readable(self):
        return True

    def readinto(self, b):
        n = min(len(b), 1000, len(self._data) - self._at)
        b[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("length", [None, "known"])
def test_write_then_read(tmp_path, sample, fmt, length):
    path = tmp_path / "notes.v"
    with vornic.open(path, "wb", format=fmt,
                     length=len(sample) if length else None) as f:
        assert f.writable() and not f.readable()
        for i in range(0, len(sample), 1000):
            assert f.write(memoryview(sample)[i:i + 1000]) == len(sample[i:i + 1000])
        assert f.tell() == len(sample)
    assert f.closed
    assert path.read_bytes() == vornic.compress(sample, fmt)
    with vornic.open(path) as f:
        assert f.readable() and not f.writable() and f.name == str(path)
        assert f.read() == sample


def test_the_spool_goes_to_disk(tmp_path, sample, monkeypatch):
    monkeypatch.setattr(vornic._file, "SPOOL_LIMIT", 1000)
    with vornic.open(tmp_path / "a.8v", "wb", format=8) as f:
        f.write(sample)
        assert f._writer._spool._rolled  # past the bound: a temporary file
    assert (tmp_path / "a.8v").read_bytes() == vornic.compress(sample, 8)


def test_file_objects_stay_open(sample):
    buffer = io.BytesIO()
    with vornic.open(buffer, "w") as f:
        f.write(sample)
    assert not buffer.closed
    buffer.seek(0)
    with vornic.VornicFile(buffer) as f:
        assert f.read() == sample
    assert not buffer.closed
    with vornic.open(Unseekable(vornic.compress(sample))) as f:
        assert not f.seekable()
        assert f.read(10) == sample[:10]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0)


def test_reading(sample):
    packed = vornic.compress(sample)
    with vornic.open(io.BytesIO(packed)) as f:
        assert f.read(5) == sample[:5]
        assert f.peek(1)[:1] == sample[5:6]
        assert f.read1(3) == sample[5:8]
        b = bytearray(7)
        assert f.readinto(b) == 7 and b == sample[8:15]
        assert f.tell() == 15
        assert f.readline() == sample[15:].split(b"\n")[0] + b"\n"
        assert f.readline(4) == sample[f.tell() - 4:f.tell()]
    with vornic.open(io.BytesIO(packed)) as f:
        assert list(f) == sample.splitlines(keepends=True)
    with vornic.open(io.BytesIO(packed)) as f:
        assert f.read(0) == b"" and f.read() == sample and f.read() == b""


def test_seeking(sample):
    with vornic.open(io.BytesIO(vornic.compress(sample, 8))) as f:
        assert f.seekable()
        cases = [((1000,), 1000), ((-5, io.SEEK_CUR), 1005), ((3,), 3),
                 ((-20, io.SEEK_END), len(sample) - 20), ((100, io.SEEK_END), len(sample)),
                 ((4000,), 4000), ((0,), 0)]
        for args, at in cases:
            assert f.seek(*args) == at and f.tell() == at
            assert f.read(10) == sample[at:at + 10]
        with pytest.raises(ValueError):
            f.seek(0, 7)


def test_files_back_to_back_and_trailing_data(sample):
    joined = vornic.compress(sample, 6) + vornic.compress(b"two", 8) + vornic.compress(b"", 6)
    for after, expected in [(b"", sample + b"two"), (b"\n", sample + b"two"),
                            (b"x" * 100000, sample + b"two")]:
        with vornic.open(io.BytesIO(joined + after)) as f:
            assert f.read() == expected
        with vornic.open(Unseekable(joined + after)) as f:
            assert f.read() == expected


@pytest.mark.parametrize("data,error", [
    (b"", EOFError),
    (b"6V", EOFError),
    ("cut", EOFError),
    ("cut after a file", EOFError),
    (b"plain text, not compressed", vornic.Error),
    ("damaged", vornic.Error),
])
def test_read_failures(sample, data, error):
    packed = vornic.compress(sample)
    data = {"cut": packed[:-1], "cut after a file": packed + packed[:20],
            "damaged": packed[:6] + bytes([packed[6] ^ 0x10]) + packed[7:]}.get(data, data)
    with vornic.open(io.BytesIO(data)) as f, pytest.raises(error):
        f.read()


def test_modes_and_arguments(tmp_path, sample):
    path = tmp_path / "x.6v"
    with vornic.open(path, "xb") as f:
        f.write(b"once")
    with pytest.raises(FileExistsError):
        vornic.open(path, "x")
    for mode in ["a", "ab", "at", "r+", "rw", "wbt", "br", ""]:
        with pytest.raises(ValueError) as caught:
            vornic.open(path, mode)
        assert "a" not in mode or "appending is not supported" in str(caught.value)
    with pytest.raises(ValueError):
        vornic.open(path, "rb", encoding="utf-8")
    with pytest.raises(ValueError):
        vornic.open(path, "rb", length=3)
    with pytest.raises(ValueError):
        vornic.open(tmp_path / "new", "wb", format=7)
    assert not (tmp_path / "new").exists()
    with pytest.raises(TypeError):
        vornic.open(42)
    f = vornic.open(path)
    f.close()
    f.close()
    for call in (f.read, f.readline, f.tell, lambda: f.seek(0), f.fileno):
        with pytest.raises(ValueError):
            call()
    with vornic.open(path, "rb") as f, pytest.raises(io.UnsupportedOperation):
        f.write(b"x")
    with vornic.open(tmp_path / "w.6v", "wb") as f, pytest.raises(io.UnsupportedOperation):
        f.read()


def test_seeking_while_writing(tmp_path):
    with vornic.open(tmp_path / "z.6v", "wb") as f:
        assert f.seekable()
        f.write(b"ab")
        assert f.seek(5) == 5 and f.seek(2, io.SEEK_CUR) == 7 and f.seek(7) == 7
        f.write(b"c")
        with pytest.raises(OSError):
            f.seek(3)
        with pytest.raises(ValueError):
            f.seek(0, io.SEEK_END)
    assert vornic.decompress((tmp_path / "z.6v").read_bytes()) == b"ab\0\0\0\0\0c"


def test_a_length_that_is_not_kept(tmp_path, sample):
    with pytest.raises(vornic.Error) as caught:
        with vornic.open(tmp_path / "short.6v", "wb", length=len(sample) + 1) as f:
            f.write(sample)
    assert caught.value.result == vornic.Result.LENGTH_MISMATCH
    assert f.closed
    f = vornic.open(tmp_path / "long.6v", "wb", length=3)
    with pytest.raises(vornic.Error):
        f.write(b"four")
    with pytest.raises(vornic.Error):
        f.close()  # the file is not whole, and close says so too
    assert f.closed


TEXT = "Harbour notes: tide 4.1 m \u2014 \u00e9t\u00e9, \u00df, \u65e5\u672c\nsecond line\r\nthird\rlast"


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16", "utf-32-be", "latin-1", "shift_jis",
                                      "cp1252"])
def test_text_encodings(tmp_path, encoding):
    text = TEXT.encode(encoding, errors="replace").decode(encoding)
    path = tmp_path / "t.8v"
    with vornic.open(path, "wt", format=8, encoding=encoding, newline="") as f:
        assert isinstance(f, io.TextIOWrapper)
        f.write(text)
    assert vornic.decompress(path.read_bytes()) == text.encode(encoding)
    with vornic.open(path, "rt", encoding=encoding, newline="") as f:
        assert f.read() == text


@pytest.mark.parametrize("newline,written,read_back", [
    (None, "a\nb\n".replace("\n", os.linesep), ["a\n", "b\n"]),
    ("", "a\nb\r\nc\rd", ["a\n", "b\r\n", "c\r", "d"]),
    ("\n", "a\nb\r\nc", ["a\n", "b\r\n", "c"]),
    ("\r\n", "a\r\nb\r\n", ["a\r\n", "b\r\n"]),
    ("\r", "a\rb\r", ["a\r", "b\r"]),
])
def test_newline_styles(tmp_path, newline, written, read_back):
    path = tmp_path / "n.6v"
    source = {None: "a\nb\n", "": "a\nb\r\nc\rd", "\n": "a\nb\r\nc",
              "\r\n": "a\nb\n", "\r": "a\nb\n"}[newline]
    with vornic.open(path, "wt", encoding="ascii", newline=newline) as f:
        f.write(source)
    assert vornic.decompress(path.read_bytes()) == written.encode()
    with vornic.open(path, "rt", encoding="ascii", newline=newline) as f:
        assert f.readlines() == read_back


def test_text_errors(tmp_path):
    path = tmp_path / "e.6v"
    with vornic.open(path, "wt", encoding="ascii", errors="replace") as f:
        f.write("caf\u00e9")
    with vornic.open(path, "rt", encoding="ascii") as f:
        assert f.read() == "caf?"
    path.write_bytes(vornic.compress(b"caf\xe9"))
    with vornic.open(path, "rt", encoding="utf-8") as f, pytest.raises(UnicodeDecodeError):
        f.read()
    with vornic.open(path, "rt", encoding="utf-8", errors="replace") as f:
        assert f.read() == "caf\ufffd"


@hypothesis.given(data=st.binary(max_size=20000), sizes=st.lists(st.integers(-1, 5000),
                                                                 min_size=1, max_size=20))
def test_any_reads_give_the_bytes(data, sizes):
    with vornic.open(io.BytesIO(vornic.compress(data, 8))) as f:
        out = b""
        for size in sizes:
            out += f.read(size)
        out += f.read()
    assert out == data
