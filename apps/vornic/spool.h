// A byte store for data whose length is not known in advance: memory up to a bound, then an
// unnamed temporary file. Standard input is spooled before compression (the header needs the
// length), and so are the copies --smallest compares before one goes to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// The folder of temporary files: $TMPDIR, or /tmp when that is unset or empty.
std::string temporaryFolder();
// The same as messages name it: "TMPDIR=/var/big" or "/tmp".
std::string temporaryFolderText();

// An unnamed read-write file in temporaryFolder() that vanishes when closed; -1 with errno set
// when none can be made.
int anonymousTempFile();

}  // namespace vornic::app
