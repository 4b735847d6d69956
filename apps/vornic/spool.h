// A byte store for data whose length is not known in advance: memory up to a bound, then an
// unnamed temporary file. Standard input is spooled before compression (the header needs the
// length), and output for standard output waits in one until its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vornic::app {

class Spool {
  public:
    static constexpr std::size_t DEFAULT_MEMORY_LIMIT = std::size_t{64} << 20;

    explicit Spool(std::size_t memoryLimit = DEFAULT_MEMORY_LIMIT) : memoryLimit_(memoryLimit) {}
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();

    // Adds bytes at the end; false on a failure, with errno kept in error().
    bool append(std::span<const std::byte> bytes);

    // Fills buf from `offset` on: the count placed (0 at the end), nothing on a failure.
    std::optional<std::size_t> readAt(std::uint64_t offset, std::span<std::byte> buf) const;

    // Writes everything to fd; false on a failure, with errno in error().
    bool copyTo(int fd);

    std::uint64_t size() const { return size_; }
    bool onDisk() const { return fd_ >= 0; }
    int error() const { return error_; }

  private:
    bool moveToFile();

    std::size_t memoryLimit_;
    std::vector<std::byte> memory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mutable int error_ = 0;
};

// An unnamed read-write file in $TMPDIR (or /tmp) that vanishes when closed; -1 with errno set
// when none can be made.
int anonymousTempFile();

// Writes all of `bytes` to fd, again after an interruption: 0, or the errno value of the
// failure (ENOSPC when the system takes nothing). *done, when given, grows by each part written.
int writeFully(int fd, std::span<const std::byte> bytes, std::uint64_t* done = nullptr);

}  // namespace vornic::app
