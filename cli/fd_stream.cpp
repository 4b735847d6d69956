/*
 * Moves bytes between descriptors and the library's callbacks. FdSource::read and FdSink::write
 * recover their object from user, call readSome or writeAll, and return 1 on failure, leaving the
 * cause in the object for the caller.
 */
#include "cli/fd_stream.h"

#include <cerrno>

#include <unistd.h>

namespace vornic::cli {

int writeAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::write(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        // Without this a zero return would loop forever, as n would not shrink.
        if (r == 0) return TRANSFER_SHORT;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

int readSome(int fd, void* buf, std::size_t n, std::size_t* got) {
    *got = 0;
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0) {
            *got = static_cast<std::size_t>(r);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int FdSource::read(void* user, void* buf, std::size_t n, std::size_t* got) {
    auto& self = *static_cast<FdSource*>(user);
    // Judged before the read changes delivered: with expected 10, a failure at delivered 10 is
    // ProbeInputEnd, at 6 ReadBlock.
    const bool probe = self.sawEnd || self.delivered >= self.expected;
    if (const int error = readSome(self.fd, buf, n, got); error != 0) {
        self.error = {error, probe ? IoSite::ProbeInputEnd : IoSite::ReadBlock};
        return 1;
    }
    self.delivered += *got;
    if (*got == 0) self.sawEnd = true;
    return 0;
}

int FdSink::write(void* user, const void* buf, std::size_t n) {
    auto& self = *static_cast<FdSink*>(user);
    const IoSite site = self.headerWritten ? IoSite::WriteBlock : IoSite::WriteHeader;
    // Set even if the write fails; site is already chosen, so a failed first write reports
    // WriteHeader.
    self.headerWritten = true;
    const int result = writeAll(self.fd, buf, n);
    if (result == TRANSFER_SHORT || result == EFBIG) {
        // The file takes no more (a file-size limit): a short write, not a failed one.
        self.short_ = true;
        return 1;
    }
    if (result != 0) {
        self.error = {result, site};
        return 1;
    }
    return 0;
}

}  // namespace vornic::cli
