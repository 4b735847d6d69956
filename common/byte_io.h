// Byte layer: where the coders' bytes come from and go to, and the block-buffered reader and
// writer on top of them.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "common/status.h"

namespace vornic::core {

// Callbacks of a caller's source and sink, as the public streaming calls take them: 0 for
// success, anything else for a failure. A read sets *got to the bytes placed, 0 only at the end.
using ReadFn = int (*)(void* user, void* buf, std::size_t n, std::size_t* got);
using WriteFn = int (*)(void* user, const void* buf, std::size_t n);

// The input of a run: a block of memory or a caller's read callback. Reads are whole blocks; the
// branch between the two kinds is taken once per block, never per byte.
class InputSource {
  public:
    static InputSource memory(std::span<const std::uint8_t> bytes);
    // Delivers at most `limit` bytes of the callback's stream.
    static InputSource callback(ReadFn fn, void* user, std::uint64_t limit = UINT64_MAX);

    // Fills dst with up to n bytes and returns how many; fewer than n only at the end of the
    // input. After the end or a failure every call returns 0.
    std::size_t read(std::uint8_t* dst, std::size_t n);

    enum class Probe : std::uint8_t { End, More, Failed };
    // After the limit: asks the source for one more byte to tell whether its stream ends there.
    Probe probeEnd();

    bool failed() const { return failed_; }
    std::uint64_t delivered() const { return delivered_; }

  private:
    InputSource() = default;

    ReadFn fn_ = nullptr;
    void* user_ = nullptr;
    const std::uint8_t* mem_ = nullptr;
    std::uint64_t remaining_ = 0;  // bytes still allowed (callback) or left (memory)
    std::uint64_t delivered_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

// The output of a run: a growing vector, a caller's buffer or a caller's write callback.
class OutputSink {
  public:
    static OutputSink memory(std::vector<std::uint8_t>& dst);
    // Takes at most capacity bytes; a write past it places what fits and fails.
    static OutputSink buffer(std::uint8_t* dst, std::size_t capacity);
    static OutputSink callback(WriteFn fn, void* user);

    // Writes n bytes: WriteFailed when the callback refused them, DestinationTooSmall when the
    // buffer is full. The first failure sticks: later writes write nothing and return it again.
    Status write(const std::uint8_t* data, std::size_t n);

    Status status() const { return status_; }
    std::uint64_t written() const { return written_; }

  private:
    OutputSink() = default;

    WriteFn fn_ = nullptr;
    void* user_ = nullptr;
    std::vector<std::uint8_t>* vec_ = nullptr;
    std::uint8_t* buf_ = nullptr;
    std::size_t capacity_ = 0;
    std::uint64_t written_ = 0;
    Status status_ = Status::Ok;
};

// Buffered writer: output bytes are held in a 32 KiB block and written in whole blocks (a
// sink sees one call per block; where blocks end changes no byte of the output).
// After a failed write it drops everything; status() tells what went wrong.
class ByteWriter {
  public:
    static constexpr std::size_t BLOCK_SIZE = 32768;
    static_assert(BLOCK_SIZE <= UINT16_MAX, "writeCount is 16-bit");

    explicit ByteWriter(OutputSink& sink) : sink_(sink) {}

    void writeByte(std::uint8_t b) {
        if (writeCount_ == BLOCK_SIZE) writeBlock();
        writeBuffer_[writeCount_++] = b;
    }

    // The same as writeByte for each of the n bytes, a block at a time.
    void writeBytes(const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            if (writeCount_ == BLOCK_SIZE) writeBlock();
            const std::size_t k = std::min(n, BLOCK_SIZE - writeCount_);
            std::memcpy(writeBuffer_.data() + writeCount_, data, k);
            writeCount_ = static_cast<std::uint16_t>(writeCount_ + k);
            data += k;
            n -= k;
        }
    }

    // Writes the held bytes; called once at the end of a run.
    void flush() { writeBlock(); }

    bool failed() const { return status_ != Status::Ok; }
    Status status() const { return status_; }
    std::size_t held() const { return writeCount_; }

  private:
    void writeBlock();

    OutputSink& sink_;
    std::uint16_t writeCount_ = 0;
    Status status_ = Status::Ok;
    std::array<std::uint8_t, BLOCK_SIZE> writeBuffer_{};
};

// Reader of the 6V program: blocks of up to 4096 bytes from offset 0, no putback.
//
// End of input: the readByte after the last byte refills, finds the end and returns a byte that
// is not data, the first byte of the latest block (0 if none was read); from then on drained()
// is true and every readByte returns that byte again. A failed read counts as the end; the
// source keeps the failure.
class ByteReader6 {
  public:
    static constexpr std::size_t BLOCK_SIZE = 4096;
    static_assert(BLOCK_SIZE <= UINT16_MAX, "readPos and readCount are 16-bit");

    explicit ByteReader6(InputSource& source) : source_(source) {}

    std::uint8_t readByte() {
        ++readPos_;
        if (readPos_ >= readCount_) refill();
        return readBuffer_[readPos_];
    }

    // True once a refill has met the end: the byte delivered last is not data.
    // Bytes delivered so far: what the source gave minus what the block still holds.
    std::uint64_t position() const { return source_.delivered() - buffered(); }
    bool drained() const { return readCount_ == 0; }

    // The bytes of the current block not delivered yet. Taking them with skip is the same as
    // that many readByte calls, none of which refills.
    std::size_t buffered() const {
        return readCount_ > readPos_ + 1u ? readCount_ - readPos_ - 1u : 0;
    }
    const std::uint8_t* nextBytes() const { return readBuffer_.data() + readPos_ + 1; }
    void skip(std::size_t n) { readPos_ = static_cast<std::uint16_t>(readPos_ + n); }

    InputSource& source() { return source_; }

  private:
    void refill();

    InputSource& source_;
    std::uint16_t readPos_ = 0;
    std::uint16_t readCount_ = 0;
    std::array<std::uint8_t, BLOCK_SIZE> readBuffer_{};
};

// Reader of the 8V program: offsets 0-255 are a putback area, each refill brings up to 3840
// bytes to offset 256. Bytes read ahead can be returned with stepBack and pushBack and are
// delivered again before the rest of the input.
class ByteReader8 {
  public:
    static constexpr std::uint16_t PUTBACK_SIZE = 256;
    static constexpr std::uint16_t REFILL_SIZE = 3840;
    static constexpr std::size_t BUFFER_SIZE = PUTBACK_SIZE + REFILL_SIZE;
    // readLimit = readCount + 255 and readPos one past it must stay 16-bit.
    static_assert(BUFFER_SIZE < UINT16_MAX, "readPos and readLimit are 16-bit");

    explicit ByteReader8(InputSource& source) : source_(source) {}

    std::uint8_t readByte() {
        ++readPos_;
        if (readPos_ > readLimit_) refill();
        return readBuffer_[readPos_];
    }

    // Bytes delivered so far (bytes pushed back count as not delivered).
    std::uint64_t position() const { return source_.delivered() - buffered(); }
    bool drained() const { return readCount_ == 0; }
    // True when the byte delivered last is not data: the end was met and nothing pushed back
    // is left to deliver.
    bool exhausted() const { return readCount_ == 0 && readPos_ > readLimit_; }

    // As in ByteReader6: the undelivered bytes up to the end of the current block, pushed-back
    // bytes included, which skip takes without a refill.
    std::size_t buffered() const {
        const auto next = static_cast<std::uint16_t>(readPos_ + 1);
        return next <= readLimit_ ? readLimit_ + 1u - next : 0;
    }
    const std::uint8_t* nextBytes() const {
        return readBuffer_.data() + static_cast<std::uint16_t>(readPos_ + 1);
    }
    void skip(std::size_t n) { readPos_ = static_cast<std::uint16_t>(readPos_ + n); }

    // Undoes the latest readByte: the next readByte delivers the same byte again.
    void stepBack() {
        assert(readPos_ > 0);
        --readPos_;
    }
    // After stepBack: returns b, delivered before the stepped-back byte, most recent first.
    void pushBack(std::uint8_t b) {
        assert(readPos_ < BUFFER_SIZE);
        readBuffer_[readPos_] = b;
        --readPos_;  // may wrap to 0xFFFF after a store at offset 0; the next readByte wraps back
    }

    InputSource& source() { return source_; }

  private:
    void refill();

    InputSource& source_;
    std::uint16_t readPos_ = PUTBACK_SIZE;
    std::uint16_t readLimit_ = PUTBACK_SIZE - 1;
    std::uint16_t readCount_ = 0;
    std::array<std::uint8_t, BUFFER_SIZE> readBuffer_{};
};

}  // namespace vornic::core
