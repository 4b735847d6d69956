// The byte streams the library's callbacks read and write: an input file (read at positions,
// so that two coders can read it at once), a pipe, or a spool; an output file, a spool, or
// nowhere. Each counts its bytes for the progress line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vornic.h>

#include "spool.h"

namespace vornic::app {

// Where an input's bytes are: a file read at positions, a file read in sequence (a pipe), or a
// spool. Shared by every reader of the input.
struct InputRef {
    int fd = -1;
    bool positional = true;
    const Spool* spool = nullptr;
};

class Reader {
  public:
    Reader(InputRef in, std::uint64_t offset, std::atomic<std::uint64_t>* counter)
        : in_(in), offset_(offset), counter_(counter) {}

    // Bytes delivered before the input's own (the header read to learn the format).
    void putBack(std::span<const std::byte> bytes) { held_.assign(bytes.begin(), bytes.end()); }

    // Places up to buf.size() bytes: the count (0 at the end), nothing on a failure (error()
    // holds the errno value).
    std::optional<std::size_t> read(std::span<std::byte> buf);
    // Reads until buf is full or the input ends.
    std::optional<std::size_t> readFull(std::span<std::byte> buf);

    int error() const { return error_; }
    std::uint64_t delivered() const { return delivered_; }

    static int callback(void* user, void* buf, std::size_t n, std::size_t* got);

  private:
    InputRef in_;
    std::uint64_t offset_;
    std::atomic<std::uint64_t>* counter_;
    std::vector<std::byte> held_;
    std::size_t heldPos_ = 0;
    std::uint64_t delivered_ = 0;
    int error_ = 0;
};

class Writer {
  public:
    // To a file descriptor, a spool, or (neither) nowhere.
    Writer(int fd, Spool* spool, std::atomic<std::uint64_t>* counter);

    bool write(std::span<const std::byte> bytes);
    bool flush();

    // The errno value of the first failure, 0 when none.
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

    static int callback(void* user, const void* buf, std::size_t n);

  private:
    bool drain();

    int fd_;
    Spool* spool_;
    std::atomic<std::uint64_t>* counter_;
    std::vector<std::byte> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    int error_ = 0;
};

// A sink that compares what it is given with an input, for checking a file before its
// original is removed. mismatch() is set at the first difference.
class Comparer {
  public:
    explicit Comparer(InputRef original) : original_(original, 0, nullptr) {}

    bool take(std::span<const std::byte> bytes);
    // True when the input has no byte after those compared.
    bool atEnd();
    bool mismatch() const { return mismatch_; }
    int error() const { return original_.error(); }

    static int callback(void* user, const void* buf, std::size_t n);

  private:
    Reader original_;
    std::vector<std::byte> block_;
    bool mismatch_ = false;
};

}  // namespace vornic::app
