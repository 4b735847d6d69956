#include "common/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vornic {

InputSource InputSource::file(int fd, std::uint64_t limit) {
    InputSource s;
    s.fd_ = fd;
    s.remaining_ = limit;
    return s;
}

InputSource InputSource::memory(std::span<const std::uint8_t> bytes) {
    InputSource s;
    s.mem_ = bytes.data();
    s.remaining_ = bytes.size();
    return s;
}

std::size_t InputSource::read(std::uint8_t* dst, std::size_t n) {
    if (atEnd_) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    std::size_t got = 0;
    if (mem_ != nullptr) {
        std::memcpy(dst, mem_, want);
        mem_ += want;
        got = want;
    } else {
        // Whole blocks even from a pipe: where blocks end decides which byte the reader returns
        // after the end, and that byte can matter to a decoder reading damaged data.
        while (got < want) {
            const ssize_t r = ::read(fd_, dst + got, want - got);
            if (r > 0) {
                got += static_cast<std::size_t>(r);
            } else if (r == 0) {
                break;
            } else if (errno != EINTR) {
                error_ = {errno, IoSite::ReadBlock};
                atEnd_ = true;
                return 0;
            }
        }
    }
    remaining_ -= got;
    delivered_ += got;
    if (got < n) atEnd_ = true;
    return got;
}

OutputSink OutputSink::file(int fd) {
    OutputSink s;
    s.fd_ = fd;
    return s;
}

OutputSink OutputSink::memory(std::vector<std::uint8_t>& dst) {
    OutputSink s;
    s.mem_ = &dst;
    return s;
}

Status OutputSink::write(const std::uint8_t* data, std::size_t n) {
    if (status_ != Status::Ok) return status_;
    if (mem_ != nullptr) {
        mem_->insert(mem_->end(), data, data + n);
        written_ += n;
        return Status::Ok;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::write(fd_, data + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            written_ += static_cast<std::uint64_t>(r);
        } else if (r == 0 || errno == EFBIG) {
            // The file takes no more (a file-size limit): a short block write.
            status_ = Status::DiskError;
            return status_;
        } else if (errno != EINTR) {
            error_ = {errno, IoSite::WriteBlock};
            status_ = Status::IoFailure;
            return status_;
        }
    }
    return Status::Ok;
}

void ByteWriter::writeBlock() {
    if (status_ == Status::Ok && writeCount_ > 0)
        status_ = sink_.write(writeBuffer_.data(), writeCount_);
    writeCount_ = 0;
}

void ByteReader6::refill() {
    readPos_ = 0;
    // At the end nothing is read and the latest block stays in place.
    const std::size_t n = source_.read(readBuffer_.data(), BLOCK_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
}

void ByteReader8::refill() {
    readPos_ = PUTBACK_SIZE;
    const std::size_t n = source_.read(readBuffer_.data() + PUTBACK_SIZE, REFILL_SIZE);
    readCount_ = static_cast<std::uint16_t>(n);
    readLimit_ = static_cast<std::uint16_t>(readCount_ + PUTBACK_SIZE - 1);
}

}  // namespace vornic
