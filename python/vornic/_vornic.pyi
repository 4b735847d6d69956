from enum import IntEnum
from typing import Final

from _typeshed import ReadableBuffer

FORMAT_6V: Final[int]
FORMAT_8V: Final[int]
FORMAT_ANY: Final[int]
FORMATS: Final[tuple[int, ...]]
HEADER_SIZE: Final[int]
MAX_INPUT_SIZE: Final[int]
VERSION: Final[str]
LIBRARY_VERSION: Final[str]
LIBRARY_VERSION_NUMBER: Final[int]

class Result(IntEnum):
    OK = 0
    INVALID_FORMAT = 1
    BAD_POSITION = 2
    DICTIONARY_SPENT = 3
    TRUNCATED = 4
    DESTINATION_TOO_SMALL = 5
    INPUT_TOO_LARGE = 6
    READ_FAILED = 7
    WRITE_FAILED = 8
    LENGTH_MISMATCH = 9
    OUT_OF_MEMORY = 10
    INVALID_ARGUMENT = 11
    BAD_TOKEN = 12

class Error(Exception):
    result: Result | None
    name: str | None

def compress(data: ReadableBuffer, /, format: int = ...) -> bytes: ...
def decompress(data: ReadableBuffer, /) -> bytes: ...
def read_header(data: ReadableBuffer, /) -> tuple[int, int]: ...
def compress_bound(format: int, n: int, /) -> int: ...
def format_name(format: int, /) -> str: ...
def format_suffix(format: int, /) -> str: ...
def format_from_name(name: str, /) -> int: ...
def encoder_memory(format: int, /) -> int: ...
def decoder_memory(format: int, /) -> int: ...

class Encoder:
    def __init__(self, format: int = ...) -> None: ...
    @property
    def format(self) -> int: ...
    def compress(self, data: ReadableBuffer, /) -> bytes: ...

class Decoder:
    def __init__(self, format: int = ...) -> None: ...
    @property
    def format(self) -> int: ...
    def decompress(self, data: ReadableBuffer, /) -> bytes: ...
