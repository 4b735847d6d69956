/*
 * Appended bytes stay in a vector until an append would pass the memory limit; then they move to a
 * file, which takes that append and the later ones. fd_ tells which store is in use, and readAt
 * chooses its source by it. A failure in either direction stays in error_, after which append
 * refuses more bytes.
 */
#include "spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "fd_io.h"

namespace vornic::app {

std::string temporaryFolder() {
    const char* env = std::getenv("TMPDIR");
    return env != nullptr && *env != '\0' ? env : "/tmp";
}

std::string temporaryFolderText() {
    const char* env = std::getenv("TMPDIR");
    return env != nullptr && *env != '\0' ? "TMPDIR=" + std::string(env) : temporaryFolder();
}

int anonymousTempFile() {
    const std::string dir = temporaryFolder();
#ifdef O_TMPFILE
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // A file system without unnamed files: make a named one and unlink it at once.
    std::string path = dir + "/vornic-spool-XXXXXX";
    // mkostemp writes the chosen name over the X's in path, so the unlink removes that very file.
    const int named = ::mkostemp(path.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(path.c_str());
    return named;
}

Spool::~Spool() {
    if (fd_ >= 0) ::close(fd_);
}

bool Spool::moveToFile() {
    fd_ = anonymousTempFile();
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    if (const int e = writeFully(fd_, memory_); e != 0) {
        error_ = e;
        return false;
    }
    // Swapping with an empty vector frees the block, which clear() would keep allocated.
    std::vector<std::byte>().swap(memory_);
    return true;
}

bool Spool::append(std::span<const std::byte> bytes) {
    if (error_ != 0) return false;
    if (fd_ < 0 && memory_.size() + bytes.size() <= memoryLimit_) {
        memory_.insert(memory_.end(), bytes.begin(), bytes.end());
        size_ += bytes.size();
        return true;
    }
    if (fd_ < 0 && !moveToFile()) return false;
    if (const int e = writeFully(fd_, bytes, &size_); e != 0) {
        error_ = e;
        return false;
    }
    return true;
}

std::optional<std::size_t> Spool::readAt(std::uint64_t offset, std::span<std::byte> buf) const {
    // This test comes first so that size_ - offset cannot wrap: with size_ 10, offset 8 and room
    // for 4, n is 2.
    if (offset >= size_) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size_ - offset));
    if (fd_ < 0) {
        std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), n, buf.begin());
        return n;
    }
    const ssize_t r = readSome(fd_, buf.first(n), static_cast<off_t>(offset));
    if (r <= 0) {
        // When n is above 0, a count of 0 means the file is shorter than size_ says, hence EIO.
        error_ = r < 0 ? errno : EIO;
        return std::nullopt;
    }
    return static_cast<std::size_t>(r);
}

}  // namespace vornic::app
