/*
 * Moves a coder's bytes in and out. Input is pulled through InputSource::read, which copies from
 * memory or loops over a callback; output gathers in ByteWriter's block and goes to
 * OutputSink::write when the block is full or flushed. Source and sink both remember a failure, so
 * it can still be asked for after the run. A holding writer bypasses the sink: makeRoom() and
 * take() work on the block itself.
 */
#include "common/byte_io.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace vornic::core {

InputSource InputSource::memory(std::span<const std::uint8_t> bytes) {
    InputSource s;
    s.mem_ = bytes.data();
    s.remaining_ = bytes.size();
    return s;
}

InputSource InputSource::fed() {
    InputSource s;
    s.fed_ = true;
    s.open_ = true;
    return s;
}

InputSource InputSource::callback(ReadFn fn, void* user, std::uint64_t limit) {
    InputSource s;
    s.fn_ = fn;
    s.user_ = user;
    s.remaining_ = limit;
    return s;
}

std::size_t InputSource::read(std::uint8_t* dst, std::size_t n) {
    if (atEnd_) return 0;
    // The minimum is taken in 64 bits, so a limit above the range of size_t is not cut; the result
    // never exceeds n and the cast is exact.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
    std::size_t got = 0;
    if (fn_ == nullptr) {
        if (want > 0) std::memcpy(dst, mem_, want);
        mem_ += want;
        got = want;
    } else {
        // Whole blocks even from a source that delivers a few bytes at a time: a short block
        // means the end of the input (see read), so only a call that delivers nothing ends it.
        while (got < want) {
            std::size_t k = 0;
            if (fn_(user_, dst + got, want - got, &k) != 0 || k > want - got) {
                markFailed();
                atEnd_ = true;
                // Bytes that earlier calls of this loop placed in dst are dropped too: neither
                // counter has moved yet.
                return 0;
            }
            if (k == 0) break;
            got += k;
        }
    }
    remaining_ -= got;
    delivered_ += got;
    // A fed source that is still open stays readable after a short read, so the next feed() can
    // continue the stream.
    if (got < n && !open_) atEnd_ = true;
    return got;
}

InputSource::Probe InputSource::probeEnd() {
    if (failed_) return Probe::Failed;
    if (fn_ == nullptr) return Probe::End;  // a memory source holds exactly what it was given
    std::uint8_t extra = 0;
    std::size_t k = 0;
    // The byte asked for is consumed from the callback's stream and counted nowhere, so the stream
    // cannot be read on after Probe::More.
    if (fn_(user_, &extra, 1, &k) != 0 || k > 1) {
        markFailed();
        return Probe::Failed;
    }
    return k == 0 ? Probe::End : Probe::More;
}

OutputSink OutputSink::memory(std::vector<std::uint8_t>& dst) {
    OutputSink s;
    s.vec_ = &dst;
    return s;
}

OutputSink OutputSink::buffer(std::uint8_t* dst, std::size_t capacity) {
    OutputSink s;
    s.buf_ = dst;
    s.capacity_ = capacity;
    return s;
}

OutputSink OutputSink::callback(WriteFn fn, void* user) {
    OutputSink s;
    s.fn_ = fn;
    s.user_ = user;
    return s;
}

Status OutputSink::write(const std::uint8_t* data, std::size_t n) {
    if (status_ != Status::Ok || n == 0) return status_;
    if (fn_ != nullptr) {
        if (fn_(user_, data, n) != 0) {
            status_ = Status::WriteFailed;
            return status_;
        }
    } else if (vec_ != nullptr) {
        vec_->insert(vec_->end(), data, data + n);
    } else {
        // written_ never passes capacity_, so this cannot wrap. With capacity 10 and 8 written, a
        // write of 5 copies 2 bytes, leaves written_ at 10 and fails.
        const std::size_t room = capacity_ - static_cast<std::size_t>(written_);
        if (n > room) {
            if (room > 0) std::memcpy(buf_ + written_, data, room);
            written_ += room;
            status_ = Status::DestinationTooSmall;
            return status_;
        }
        std::memcpy(buf_ + written_, data, n);
    }
    written_ += n;
    return Status::Ok;
}

void ByteWriter::writeBlock() {
    // Holding, the block never fills: writing it here would hand over bytes take() has moved
    // out already, so the run fails instead.
    assert(!holding_);
    if (holding_) status_ = Status::DestinationTooSmall;
    if (status_ == Status::Ok && writeCount_ > 0)
        status_ = sink_.write(writeBuffer_.data(), writeCount_);
    // Cleared after a failure as well: the writer always finds room again and later bytes are
    // dropped.
    writeCount_ = 0;
}

bool ByteWriter::makeRoom(std::size_t n) {
    if (BLOCK_SIZE - writeCount_ >= n) return true;
    const std::size_t kept = held();
    // The regions may overlap, hence memmove. With writeCount_ 32000, taken_ 30000 and n 1000,
    // only 768 bytes are free; moving the 2000 held ones down leaves 30768.
    std::memmove(writeBuffer_.data(), writeBuffer_.data() + taken_, kept);
    writeCount_ = static_cast<std::uint16_t>(kept);
    taken_ = 0;
    return BLOCK_SIZE - kept >= n;
}

std::size_t ByteWriter::take(std::uint8_t* dst, std::size_t n) {
    const std::size_t k = std::min(n, held());
    if (k > 0) std::memcpy(dst, writeBuffer_.data() + taken_, k);
    taken_ = static_cast<std::uint16_t>(taken_ + k);
    // An emptied block restarts at its front, which spares makeRoom() a move.
    if (taken_ == writeCount_) writeCount_ = taken_ = 0;
    return k;
}

}  // namespace vornic::core
