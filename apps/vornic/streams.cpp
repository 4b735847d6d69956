#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vornic::app {

std::optional<std::size_t> Reader::read(std::span<std::byte> buf) {
    if (buf.empty()) return 0;
    std::size_t got = 0;
    if (heldPos_ < held_.size()) {
        got = std::min(buf.size(), held_.size() - heldPos_);
        std::copy_n(held_.begin() + static_cast<std::ptrdiff_t>(heldPos_), got, buf.begin());
        heldPos_ += got;
    } else if (in_.spool != nullptr) {
        const auto r = in_.spool->readAt(offset_, buf);
        if (!r) {
            error_ = in_.spool->error();
            return std::nullopt;
        }
        got = *r;
        offset_ += got;
    } else {
        for (;;) {
            const ssize_t r = in_.positional ? ::pread(in_.fd, buf.data(), buf.size(),
                                                       static_cast<off_t>(offset_))
                                             : ::read(in_.fd, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                error_ = errno;
                return std::nullopt;
            }
            got = static_cast<std::size_t>(r);
            offset_ += got;
            break;
        }
    }
    delivered_ += got;
    if (counter_ != nullptr) counter_->fetch_add(got, std::memory_order_relaxed);
    return got;
}

std::optional<std::size_t> Reader::readFull(std::span<std::byte> buf) {
    std::size_t total = 0;
    while (total < buf.size()) {
        const auto got = read(buf.subspan(total));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        total += *got;
    }
    return total;
}

int Reader::callback(void* user, void* buf, std::size_t n, std::size_t* got) {
    auto* self = static_cast<Reader*>(user);
    const auto r = self->read(std::span<std::byte>(static_cast<std::byte*>(buf), n));
    if (!r) return 1;
    *got = *r;
    return 0;
}

namespace {
constexpr std::size_t WRITE_BLOCK = std::size_t{1} << 16;
}

Writer::Writer(int fd, Spool* spool, std::atomic<std::uint64_t>* counter)
    : fd_(fd), spool_(spool), counter_(counter) {
    if (fd_ >= 0 || spool_ != nullptr) buffer_.resize(WRITE_BLOCK);
}

bool Writer::drain() {
    std::span<const std::byte> rest(buffer_.data(), used_);
    used_ = 0;
    if (spool_ != nullptr) {
        if (!spool_->append(rest)) {
            error_ = spool_->error();
            return false;
        }
        return true;
    }
    if (const int e = writeFully(fd_, rest); e != 0) {
        error_ = e;
        return false;
    }
    return true;
}

bool Writer::write(std::span<const std::byte> bytes) {
    if (error_ != 0) return false;
    written_ += bytes.size();
    if (counter_ != nullptr) counter_->fetch_add(bytes.size(), std::memory_order_relaxed);
    if (buffer_.empty()) return true;  // to nowhere
    while (!bytes.empty()) {
        const std::size_t k = std::min(bytes.size(), buffer_.size() - used_);
        std::copy_n(bytes.begin(), k, buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
        used_ += k;
        bytes = bytes.subspan(k);
        if (used_ == buffer_.size() && !drain()) return false;
    }
    return true;
}

bool Writer::flush() {
    if (error_ != 0) return false;
    return used_ == 0 || drain();
}

int Writer::callback(void* user, const void* buf, std::size_t n) {
    auto* self = static_cast<Writer*>(user);
    return self->write(std::span<const std::byte>(static_cast<const std::byte*>(buf), n)) ? 0 : 1;
}

bool Comparer::take(std::span<const std::byte> bytes) {
    if (mismatch_) return false;
    block_.resize(bytes.size());
    const auto got = original_.readFull(block_);
    if (!got || *got != bytes.size() || !std::equal(bytes.begin(), bytes.end(), block_.begin())) {
        mismatch_ = true;
        return false;
    }
    return true;
}

bool Comparer::atEnd() {
    std::byte one[1];
    const auto got = original_.read(one);
    return got && *got == 0;
}

int Comparer::callback(void* user, const void* buf, std::size_t n) {
    auto* self = static_cast<Comparer*>(user);
    return self->take(std::span<const std::byte>(static_cast<const std::byte*>(buf), n)) ? 0 : 1;
}

}  // namespace vornic::app
