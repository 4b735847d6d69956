/*
 * Reader, Writer and Comparer put descriptors, spools and standard output behind static callbacks,
 * which recover the object from user and turn its result into 0 or 1. A Reader tracks its own
 * position, so several can share one positional file or spool. Writer refuses bytes after its
 * first error, and Comparer reads the original in step with the bytes it is given.
 */
#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fd_io.h"

namespace vornic::app {

std::optional<std::size_t> Reader::readInput(std::span<std::byte> buf) {
    if (in_.spool != nullptr) {
        const auto r = in_.spool->readAt(pos_, buf);
        if (!r) error_ = in_.spool->error();
        return r;
    }
    const ssize_t r = readSome(in_.fd, buf, in_.positional ? static_cast<off_t>(pos_) : -1);
    if (r < 0) {
        error_ = errno;
        return std::nullopt;
    }
    return static_cast<std::size_t>(r);
}

std::optional<std::size_t> Reader::read(std::span<std::byte> buf) {
    if (buf.empty()) return 0;
    const auto got = readInput(buf);
    if (!got) return std::nullopt;
    // For a pipe pos_ does not steer the read and serves only as the count extent() returns.
    pos_ += *got;
    if (counter_ != nullptr) counter_->fetch_add(*got, std::memory_order_relaxed);
    return got;
}

std::optional<std::size_t> Reader::readFull(std::span<std::byte> buf) {
    std::size_t total = 0;
    while (total < buf.size()) {
        const auto got = read(buf.subspan(total));
        if (!got) return std::nullopt;
        // A short read is not the end, since a pipe may return less than asked; only a count of 0
        // is.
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

bool Writer::write(std::span<const std::byte> bytes) {
    if (error_ != 0) return false;
    // Counted before the attempt, so written() includes the bytes of a write that fails.
    written_ += bytes.size();
    if (counter_ != nullptr) counter_->fetch_add(bytes.size(), std::memory_order_relaxed);
    if (part_ != nullptr) {
        error_ = part_->write(bytes);
    } else if (spool_ != nullptr) {
        if (!spool_->append(bytes)) error_ = spool_->error();
    } else if (fd_ >= 0) {
        error_ = writeFully(fd_, bytes);
    }
    return error_ == 0;
}

int Writer::callback(void* user, const void* buf, std::size_t n) {
    auto* self = static_cast<Writer*>(user);
    return self->write(std::span<const std::byte>(static_cast<const std::byte*>(buf), n)) ? 0 : 1;
}

bool Comparer::take(std::span<const std::byte> bytes) {
    if (mismatch_) return false;
    block_.resize(bytes.size());
    const auto got = original_.readFull(block_);
    // A failed read sets mismatch_ too; error() tells it from a real difference.
    if (!got || *got != bytes.size() || !std::equal(bytes.begin(), bytes.end(), block_.begin())) {
        mismatch_ = true;
        return false;
    }
    return true;
}

bool Comparer::atEnd() {
    std::byte one[1];
    // This takes a byte from the original if one is left, so it belongs after the last take.
    const auto got = original_.read(one);
    return got && *got == 0;
}

int Comparer::callback(void* user, const void* buf, std::size_t n) {
    auto* self = static_cast<Comparer*>(user);
    return self->take(std::span<const std::byte>(static_cast<const std::byte*>(buf), n)) ? 0 : 1;
}

}  // namespace vornic::app
