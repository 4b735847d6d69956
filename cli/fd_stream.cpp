#include "cli/fd_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vornic::cli {
namespace {

template <typename Byte, typename Call>
int transferAll(Call call, int fd, Byte* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = call(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return TRANSFER_SHORT;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}

}  // namespace

int writeAll(int fd, const void* data, std::size_t n) {
    return transferAll(::write, fd, static_cast<const std::uint8_t*>(data), n);
}

int readAll(int fd, void* data, std::size_t n) {
    return transferAll(::read, fd, static_cast<std::uint8_t*>(data), n);
}

int FdSource::read(void* user, void* buf, std::size_t n, std::size_t* got) {
    auto& self = *static_cast<FdSource*>(user);
    *got = 0;
    if (self.prefixLeft > 0) {
        const std::size_t k = std::min(n, self.prefixLeft);
        std::memcpy(buf, self.prefix, k);
        self.prefix += k;
        self.prefixLeft -= k;
        *got = k;
        return 0;
    }
    const bool probe = self.sawEnd || self.delivered >= self.expected;
    for (;;) {
        const ssize_t r = ::read(self.fd, buf, n);
        if (r >= 0) {
            *got = static_cast<std::size_t>(r);
            self.delivered += static_cast<std::uint64_t>(r);
            if (r == 0) self.sawEnd = true;
            return 0;
        }
        if (errno != EINTR) {
            self.error = {errno, probe ? IoSite::ProbeInputEnd : IoSite::ReadBlock};
            return 1;
        }
    }
}

int FdSink::write(void* user, const void* buf, std::size_t n) {
    auto& self = *static_cast<FdSink*>(user);
    const IoSite site = self.headerWritten ? IoSite::WriteBlock : IoSite::WriteHeader;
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
