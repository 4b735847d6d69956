// The programs' reads and writes, and their files as the library's streaming callbacks: whole
// blocks through read(2) and write(2), each failure recorded with the operation it happened in,
// for the I/O failure report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/io_error.h"
#include "cli/layer.h"

namespace vornic::cli {

// Result of writeAll below: 0, a system error, or this.
constexpr int TRANSFER_SHORT = -1;  // a write that took no byte

// Writes exactly n bytes, again after an interruption: 0, the errno value of a failure, or
// TRANSFER_SHORT when a call writes nothing. The one write loop of the programs.
int writeAll(int fd, const void* data, std::size_t n);
// One read of at most n bytes, again after an interruption: 0 with *got set (0 at the end of
// the input), or the errno value of a failure. The one read call of the programs.
int readSome(int fd, void* buf, std::size_t n, std::size_t* got);

// Reads a file descriptor for the library.
struct FdSource {
    int fd = -1;
    // Bytes the run wants; a read after them (or after the end) is the check that the input
    // ended where its size said.
    std::uint64_t expected = UINT64_MAX;
    std::uint64_t delivered = 0;
    bool sawEnd = false;
    IoError error;

    static int read(void* user, void* buf, std::size_t n, std::size_t* got);
};

// Writes a file descriptor; the first write is the container header.
struct FdSink {
    int fd = -1;
    bool headerWritten = false;
    bool short_ = false;  // the file took fewer bytes than asked (a size limit): "Disk error"
    IoError error;

    static int write(void* user, const void* buf, std::size_t n);
};

}  // namespace vornic::cli
