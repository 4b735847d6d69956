// Reads and writes on file descriptors, again after an interruption: the one place the command
// loops over read(2), pread(2) and write(2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <sys/types.h>

namespace vornic::app {

// Writes all of `bytes` to fd: 0, or the errno value of the failure (ENOSPC when the system
// takes nothing). *done, when given, grows by each part written.
int writeFully(int fd, std::span<const std::byte> bytes, std::uint64_t* done = nullptr);
int writeFully(int fd, std::string_view text);

// A descriptor that is closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { close(); }

    explicit operator bool() const { return fd_ >= 0; }
    int get() const { return fd_; }
    int release();
    // 0, or the errno value of a failed close(2) (a write the system could not finish).
    int close();

  private:
    int fd_ = -1;
};

// One read(2) into buf, or pread(2) at `offset` when it is not negative: the count (0 at the
// end), or -1 with errno set.
ssize_t readSome(int fd, std::span<std::byte> buf, off_t offset = -1);

}  // namespace vornic::app
