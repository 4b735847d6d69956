"""vornic.open() and VornicFile: compressed files as Python file objects, in the shape of
lzma.open() and lzma.LZMAFile. Reading restores through Decompressor, writing compresses
through Compressor; io's classes give the buffering, readline, iteration and text modes.
"""

import builtins
import io
import os
import tempfile

from ._vornic import (
    FORMAT_6V,
    Compressor,
    Decompressor,
    Error,
    Result,
    compress_bound,
    format_name,
    read_header,
)

# Compressed bytes read from the file at a time.
READ_SIZE = 1 << 16
# Written data is held in memory up to this, then in a temporary file, until close() knows the
# length that the header must hold (the vornic command spools standard input the same way).
SPOOL_LIMIT = 64 << 20

_APPEND = ("appending is not supported: a compressed file holds its length in its header, so "
           "nothing can be added after it. Write a new file; files joined with cat restore as "
           "one (vornic.open() and vornic.decompress() read them back to back)")


def _starts_a_file(data):
    """Whether data (two bytes at least) starts with a format's magic."""
    try:
        read_header(data[:2])
    except Error as e:
        return e.result == Result.TRUNCATED
    return False


class _Reader(io.RawIOBase):
    """The restored bytes of the compressed files in fp, back to back, as a raw stream. After
    the first file, bytes that do not start with a magic end the stream (trailing data)."""

    def __init__(self, fp):
        self._fp = fp
        self._start = fp.tell() if fp.seekable() else 0
        self._decompressor = Decompressor()
        self._pos = 0  # restored bytes given out
        self._eof = False
        self._size = -1  # known once the end was reached

    def readable(self):
        return True

    def seekable(self):
        return self._fp.seekable()

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as bytes_view:
            data = self.read(len(bytes_view))
            bytes_view[:len(data)] = data
        return len(data)

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        if size == 0 or self._eof:
            return b""
        while True:
            if self._decompressor.eof:
                block = self._decompressor.unused_data
                while len(block) < 2:
                    more = self._fp.read(READ_SIZE)
                    if not more:
                        break
                    block += more
                if len(block) < 2 or not _starts_a_file(block):
                    break  # the end, or trailing data
                self._decompressor = Decompressor()
                data = self._decompressor.decompress(block, size)
            else:
                if self._decompressor.needs_input:
                    block = self._fp.read(READ_SIZE)
                    if not block:
                        raise EOFError("the compressed file ends before the length its "
                                       "header announces")
                else:
                    block = b""
                data = self._decompressor.decompress(block, size)
            if data:
                self._pos += len(data)
                return data
        self._eof = True
        self._size = self._pos
        return b""

    def readall(self):
        pieces = []
        while data := self.read(1 << 20):
            pieces.append(data)
        return b"".join(pieces)

    def tell(self):
        return self._pos

    def _rewind(self):
        self._fp.seek(self._start)
        self._decompressor = Decompressor()
        self._pos = 0
        self._eof = False

    # Forward by restoring and dropping what lies between; backward by starting over.
    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(READ_SIZE):
                    pass
            offset += self._size
        elif whence != io.SEEK_SET:
            raise ValueError(f"invalid whence ({whence!r})")
        if offset < self._pos:
            self._rewind()
        offset -= self._pos
        while offset > 0 and (data := self.read(min(READ_SIZE, offset))):
            offset -= len(data)
        return self._pos


class _Writer:
    """Compresses what is written to fp: streaming with the length known, else spooled."""

    def __init__(self, fp, fmt, length):
        self._fp = fp
        self._format = fmt
        self._written = 0
        if length is None:
            self._compressor = None
            self._spool = tempfile.SpooledTemporaryFile(max_size=SPOOL_LIMIT)
        else:
            self._compressor = Compressor(fmt, length)
            self._spool = None

    def write(self, data):
        with memoryview(data) as view:
            n = view.nbytes
            if self._compressor is not None:
                self._fp.write(self._compressor.compress(view))
            else:
                compress_bound(self._format, self._written + n)  # Error past 2 GiB, early
                self._spool.write(view)
        self._written += n
        return n

    # Forward only, by writing zero bytes, as gzip's files do. It also lets io.TextIOWrapper
    # see the start of the file, where it writes the byte order mark of UTF-16 and UTF-32
    # (without one, it writes none, and the text cannot be read back).
    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._written
        elif whence != io.SEEK_SET:
            raise ValueError("seek from the end is not possible in write mode")
        if offset < self._written:
            raise OSError("seek backward is not possible in write mode")
        zeros = bytes(min(offset - self._written, 1 << 20))
        while self._written < offset:
            self.write(zeros[:offset - self._written])
        return self._written

    def finish(self):
        """Writes what is still to come: the rest of the stream, or (spooled) all of it."""
        if self._compressor is None:
            try:
                self._compressor = Compressor(self._format, self._written)
                self._spool.seek(0)
                while block := self._spool.read(1 << 20):
                    self._fp.write(self._compressor.compress(block))
            finally:
                self._spool.close()
        self._fp.write(self._compressor.flush())


class VornicFile(io.BufferedIOBase):
    """A compressed file as a binary file object (io.BufferedIOBase).

    VornicFile(file, mode="rb", *, format=FORMAT_6V, length=None)

    file is a path (str, bytes, os.PathLike) or a file object, which is not closed with this
    one. mode is "r"/"rb" to read, "w"/"wb" to write (replacing the file), "x"/"xb" to create
    it; there is no appending.

    Reading restores files of every format, and files joined back to back as one stream;
    bytes after a file that do not start with a magic are ignored. A file cut short raises
    EOFError, damaged data vornic.Error. Seeking forward restores and drops what lies between;
    seeking backward starts over from the beginning (the file must be seekable).

    Writing compresses into `format`. The header in front of the data holds its length: with
    `length` given the data streams to the file as it is written and must be exactly that
    long; without it the data is kept (in memory up to 64 MiB, then in a temporary file) and
    compressed at close(). Seeking forward writes zero bytes; there is no seeking backward.
    """

    def __init__(self, file, mode="rb", *, format=FORMAT_6V, length=None):
        self._fp = None
        self._close_fp = False
        self._reader = None
        self._writer = None
        if "a" in mode:
            raise ValueError(_APPEND)
        if mode in ("r", "rb"):
            if length is not None:
                raise ValueError("length is for writing")
            open_mode = "rb"
        elif mode in ("w", "wb", "x", "xb"):
            open_mode = mode[0] + "b"
            format_name(format)  # ValueError for an unknown format, before the file is made
        else:
            raise ValueError(f"invalid mode: {mode!r}")
        if isinstance(file, (str, bytes, os.PathLike)):
            self._fp = builtins.open(file, open_mode)
            self._close_fp = True
        elif hasattr(file, "read") or hasattr(file, "write"):
            self._fp = file
        else:
            raise TypeError("file must be a str, bytes or os.PathLike object, or a file object")
        try:
            if open_mode == "rb":
                self._reader = io.BufferedReader(_Reader(self._fp), READ_SIZE)
            else:
                self._writer = _Writer(self._fp, format, length)
        except BaseException:
            if self._close_fp:
                self._fp.close()
            raise
        self._mode = open_mode

    @property
    def mode(self):
        return self._mode

    @property
    def name(self):
        self._check_open()
        return self._fp.name

    @property
    def closed(self):
        return self._fp is None

    def close(self):
        """Finish the file (when writing) and close it, and the file given by name."""
        if self._fp is None:
            return
        try:
            if self._reader is not None:
                self._reader.close()
            elif self._writer is not None:
                self._writer.finish()
        finally:
            try:
                if self._close_fp:
                    self._fp.close()
            finally:
                self._fp = self._reader = self._writer = None

    def _check_open(self):
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def _check_reading(self):
        self._check_open()
        if self._reader is None:
            raise io.UnsupportedOperation("file not open for reading")

    def fileno(self):
        self._check_open()
        return self._fp.fileno()

    def readable(self):
        self._check_open()
        return self._reader is not None

    def writable(self):
        self._check_open()
        return self._writer is not None

    def seekable(self):
        self._check_open()
        return self._writer is not None or self._reader.seekable()

    def read(self, size=-1):
        self._check_reading()
        return self._reader.read(size)

    def read1(self, size=-1):
        self._check_reading()
        if size < 0:
            size = READ_SIZE
        return self._reader.read1(size)

    def readinto(self, b):
        self._check_reading()
        return self._reader.readinto(b)

    def readline(self, size=-1):
        self._check_reading()
        return self._reader.readline(size)

    def peek(self, size=-1):
        self._check_reading()
        return self._reader.peek(size)

    def write(self, data):
        self._check_open()
        if self._writer is None:
            raise io.UnsupportedOperation("file not open for writing")
        return self._writer.write(data)

    def seek(self, offset, whence=io.SEEK_SET):
        self._check_open()
        if self._writer is not None:
            return self._writer.seek(offset, whence)
        if not self._reader.seekable():
            raise io.UnsupportedOperation("the underlying file is not seekable")
        return self._reader.seek(offset, whence)

    def tell(self):
        self._check_open()
        if self._reader is not None:
            return self._reader.tell()
        return self._writer._written


def open(file, mode="rb", *, format=FORMAT_6V, length=None, encoding=None, errors=None,
         newline=None):
    """Open a compressed file in binary or text mode; return a file object.

    file is a path or a file object. mode is "rb", "wb" or "xb" (also "r", "w", "x") for a
    VornicFile, or "rt", "wt" or "xt" for an io.TextIOWrapper over one, with encoding, errors
    and newline as the built-in open() takes them. format and length are for writing (see
    VornicFile); "a" is refused, since nothing can be added after a compressed file.
    """
    if "a" in mode:
        raise ValueError(_APPEND)
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"invalid mode: {mode!r}")
    elif encoding is not None or errors is not None or newline is not None:
        raise ValueError("encoding, errors and newline are for the text modes")
    binary = VornicFile(file, mode.replace("t", ""), format=format, length=length)
    if "t" not in mode:
        return binary
    try:
        return io.TextIOWrapper(binary, io.text_encoding(encoding), errors, newline)
    except BaseException:
        binary.close()
        raise
