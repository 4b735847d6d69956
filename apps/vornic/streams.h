// The byte streams the library's callbacks read and write: an input file (read at positions,
// so that two coders can read it at once), a pipe, or a spool; an output file, a spool,
// standard output in the job's turn, or nowhere. Each counts its bytes for the progress line.
// Neither keeps a buffer of its own: the library already moves whole blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vornic.h>

#include "spool.h"
#include "stdout_turns.h"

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
    Reader(InputRef in, std::atomic<std::uint64_t>* counter) : in_(in), counter_(counter) {}

    // Places up to buf.size() bytes: the count (0 at the end), nothing on a failure (error()
    // holds the errno value).
    std::optional<std::size_t> read(std::span<std::byte> buf);
    // Reads until buf is full or the input ends.
    std::optional<std::size_t> readFull(std::span<std::byte> buf);

    // The bytes taken from the input so far.
    std::uint64_t extent() const { return pos_; }
    int error() const { return error_; }

    static int callback(void* user, void* buf, std::size_t n, std::size_t* got);

  private:
    std::optional<std::size_t> readInput(std::span<std::byte> buf);

    InputRef in_;
    std::atomic<std::uint64_t>* counter_;
    std::uint64_t pos_ = 0;
    int error_ = 0;
};

class Writer {
  public:
    // To a file descriptor, a spool, or (neither) nowhere.
    Writer(int fd, Spool* spool, std::atomic<std::uint64_t>* counter)
        : fd_(fd), spool_(spool), counter_(counter) {}
    // To standard output in the job's turn.
    Writer(StdoutPart& part, std::atomic<std::uint64_t>* counter)
        : fd_(-1), spool_(nullptr), part_(&part), counter_(counter) {}

    bool write(std::span<const std::byte> bytes);

    // The errno value of the first failure, 0 when none.
    int error() const { return error_; }
    std::uint64_t written() const { return written_; }

    static int callback(void* user, const void* buf, std::size_t n);

  private:
    int fd_;
    Spool* spool_;
    StdoutPart* part_ = nullptr;
    std::atomic<std::uint64_t>* counter_;
    std::uint64_t written_ = 0;
    int error_ = 0;
};

// A sink that compares what it is given with an input, for checking a file before its
// original is removed. mismatch() is set at the first difference.
class Comparer {
  public:
    explicit Comparer(InputRef original) : original_(original, nullptr) {}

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
