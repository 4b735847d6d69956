"""Compression in the 6V and 8V formats, in the shape of zlib, bz2 and lzma.

One-shot calls:
    compress(data, format=FORMAT_6V) -> bytes
    decompress(data) -> bytes              (the format comes from each file's magic)
    read_header(data) -> (format, length)
    compress_bound(format, n) -> int

Reusable contexts, one per thread, for many files:
    Encoder(format).compress(data)
    Decoder(format=FORMAT_ANY).decompress(data)

One file in pieces, as lzma's compressor and decompressor objects:
    Compressor(format=FORMAT_6V, length=None): compress(data) for each piece, then flush()
    Decompressor(): decompress(data, max_length=-1), eof, unused_data, needs_input

Files, in binary and text modes:
    open(file, mode="rb", *, format=FORMAT_6V, length=None, encoding=None, errors=None,
         newline=None)

Every call that codes releases the GIL. Failures raise vornic.Error, whose .result is a
vornic.Result and .name the library's text for it.

A compressed file is a 6-byte header (the magic "6V" or "8V", then the original length as a
signed 32-bit little-endian number) and the bit stream; inputs must be under 2 GiB.
"""

from ._vornic import (
    FORMAT_6V,
    FORMAT_8V,
    FORMAT_ANY,
    FORMATS,
    HEADER_SIZE,
    LIBRARY_VERSION,
    LIBRARY_VERSION_NUMBER,
    MAX_INPUT_SIZE,
    VERSION,
    Compressor,
    Decoder,
    Decompressor,
    Encoder,
    Error,
    Result,
    compress,
    compress_bound,
    decoder_memory,
    decompress,
    encoder_memory,
    format_from_name,
    format_name,
    format_suffix,
    read_header,
)
from ._file import VornicFile, open

__version__ = VERSION

__all__ = [
    "FORMAT_6V",
    "FORMAT_8V",
    "FORMAT_ANY",
    "FORMATS",
    "HEADER_SIZE",
    "LIBRARY_VERSION",
    "LIBRARY_VERSION_NUMBER",
    "MAX_INPUT_SIZE",
    "Compressor",
    "Decoder",
    "Decompressor",
    "Encoder",
    "Error",
    "Result",
    "VornicFile",
    "compress",
    "compress_bound",
    "decoder_memory",
    "decompress",
    "encoder_memory",
    "format_from_name",
    "format_name",
    "format_suffix",
    "open",
    "read_header",
]
