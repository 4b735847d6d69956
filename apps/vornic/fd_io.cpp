/*
 * Retries system calls that a signal interrupts, finishes writes the system takes only in part,
 * and ties a descriptor's life to one owner, with -1 as the empty state.
 */
#include "fd_io.h"

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace vornic::app {

int writeFully(int fd, std::span<const std::byte> bytes, std::uint64_t* done) {
    while (!bytes.empty()) {
        const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        // A count of 0 sets no errno, so it gets a value of its own; trying again could loop
        // forever.
        if (w <= 0) return w < 0 ? errno : ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(w));
        if (done != nullptr) *done += static_cast<std::uint64_t>(w);
    }
    return 0;
}

int writeFully(int fd, std::string_view text) {
    return writeFully(fd, std::as_bytes(std::span(text.data(), text.size())));
}

ssize_t readSome(int fd, std::span<std::byte> buf, off_t offset) {
    for (;;) {
        const ssize_t r = offset < 0 ? ::read(fd, buf.data(), buf.size())
                                     : ::pread(fd, buf.data(), buf.size(), offset);
        if (r >= 0 || errno != EINTR) return r;
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    return std::exchange(fd_, -1);
}

int UniqueFd::close() {
    if (fd_ < 0) return 0;
    // fd_ is already -1 when close(2) runs, so the destructor does not repeat a failed close on a
    // number that may be in use again.
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

}  // namespace vornic::app
