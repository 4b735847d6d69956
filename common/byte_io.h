// Byte layer: where the coders' bytes come from and go to, and the block-buffered writer on top
// of them. Each format has a reader of its own (its block size decides which byte a read past
// the end returns).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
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

// The input of a run: a block of memory, a caller's read callback, or bytes fed call by call.
// Reads are whole blocks; the branch between the kinds is taken once per block, never per byte.
class InputSource {
  public:
    static InputSource memory(std::span<const std::uint8_t> bytes);
    // Delivers at most `limit` bytes of the callback's stream.
    static InputSource callback(ReadFn fn, void* user, std::uint64_t limit = UINT64_MAX);
    // The input of the library's incremental calls: each feed() hands over a span that replaces
    // the one before. A read takes what the span holds; it is short without being the end until
    // endFeed() says that no byte comes after the span.
    static InputSource fed();

    // Fills dst with up to n bytes and returns how many; fewer than n only at the end of the
    // input. After the end or a failure every call returns 0.
    std::size_t read(std::uint8_t* dst, std::size_t n);

    enum class Probe : std::uint8_t { End, More, Failed };
    // After the limit: asks the source for one more byte to tell whether its stream ends there.
    Probe probeEnd();

    // The one value another thread may read during a run: a two-stage encoder's sink looks at
    // it from the coding thread while the parse reads (lib/vornic.cpp).
    bool failed() const {
        return std::atomic_ref<bool>(const_cast<bool&>(failed_)).load(std::memory_order_relaxed);
    }
    std::uint64_t delivered() const { return delivered_; }

    // A fed source only. Bytes of the latest span not taken yet, and taken so far.
    void feed(std::span<const std::uint8_t> bytes) {
        assert(fed_);
        mem_ = bytes.data();
        spanBegin_ = bytes.data();
        remaining_ = bytes.size();
    }
    // Whether a byte can come after the latest span.
    void endFeed(bool ended) { open_ = !ended; }
    std::size_t fedLeft() const { return static_cast<std::size_t>(remaining_); }
    std::size_t fedTaken() const { return static_cast<std::size_t>(mem_ - spanBegin_); }
    // The last n bytes taken, all of them from the latest span, are to be delivered again.
    void giveBack(std::size_t n) {
        assert(n <= fedTaken());
        mem_ -= n;
        remaining_ += n;
        delivered_ -= n;
        if (n > 0) atEnd_ = false;  // a read that met the end now finds them
    }

  private:
    InputSource() = default;
    void markFailed() { std::atomic_ref<bool>(failed_).store(true, std::memory_order_relaxed); }

    ReadFn fn_ = nullptr;
    void* user_ = nullptr;
    const std::uint8_t* mem_ = nullptr;
    const std::uint8_t* spanBegin_ = nullptr;  // fed: the latest span
    std::uint64_t remaining_ = 0;  // bytes still allowed (callback) or left (memory, fed span)
    std::uint64_t delivered_ = 0;
    bool fed_ = false;
    bool open_ = false;  // fed, before endFeed(): a short read is not the end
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

// The output a decoding run still owes: the length the header announced, counted down as
// phrases are written. Both formats end a run so: the phrase that reaches the length is cut
// there and is the last one decoded.
class OutputLimit {
  public:
    explicit OutputLimit(std::int32_t announced)
        : left_(announced > 0 ? static_cast<std::uint32_t>(announced) : 0) {}

    bool reached() const { return left_ == 0; }

    // The part of an n-byte phrase still owed, counted as written.
    std::uint32_t take(std::uint32_t n) {
        n = std::min(n, left_);
        left_ -= n;
        return n;
    }

  private:
    std::uint32_t left_;
};

// Buffered writer: output bytes are held in a 32 KiB block and written in whole blocks (a
// sink sees one call per block; where blocks end changes no byte of the output).
// After a failed write it drops everything; status() tells what went wrong.
//
// Holding (the library's incremental calls): the bytes stay in the block until take() moves them
// out, and flush() keeps them too. The caller sees to it that the block never fills up: before
// each step it asks makeRoom() for the most that step writes.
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

    // writeBytes for a short run whose source may be read up to PIECE - 1 bytes past its end.
    // With room in the block for every piece it goes in PIECE-byte copies, without a call:
    // the bytes past the run land in the block's free part and are overwritten later.
    static constexpr std::size_t PIECE = 16;
    void writePadded(const std::uint8_t* data, std::size_t n) {
        if (BLOCK_SIZE - writeCount_ >= n + (PIECE - 1)) {
            std::uint8_t* to = writeBuffer_.data() + writeCount_;
            for (std::size_t k = 0; k < n; k += PIECE)
                std::memcpy(to + k, data + k, PIECE);
            writeCount_ = static_cast<std::uint16_t>(writeCount_ + n);
            return;
        }
        writeBytes(data, n);
    }

    // The top n bytes of word (n at most 7), most significant first: the same as writeByte for
    // each. With room in the block all eight are stored and n counted, without a loop.
    void writeTop(std::uint64_t word, unsigned n) {
        if (BLOCK_SIZE - writeCount_ >= 8) {
            const std::uint8_t bytes[8] = {
                static_cast<std::uint8_t>(word >> 56), static_cast<std::uint8_t>(word >> 48),
                static_cast<std::uint8_t>(word >> 40), static_cast<std::uint8_t>(word >> 32),
                static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                static_cast<std::uint8_t>(word >> 8),  static_cast<std::uint8_t>(word)};
            std::memcpy(writeBuffer_.data() + writeCount_, bytes, 8);
            writeCount_ = static_cast<std::uint16_t>(writeCount_ + n);
            return;
        }
        for (unsigned i = 0; i < n; ++i)
            writeByte(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
    }

    // Writes the held bytes; called once at the end of a run.
    void flush() {
        if (!holding_) writeBlock();
    }

    // Ends a run: writes the held bytes, then reports the run. A failed write comes before the
    // coder's own status, which cannot know that its output was lost.
    Status endRun(Status coder) {
        flush();
        return failed() ? status_ : coder;
    }

    bool failed() const { return status_ != Status::Ok; }
    Status status() const { return status_; }
    std::size_t held() const { return writeCount_ - taken_; }

    void hold() { holding_ = true; }
    // Bytes that fit in the block before it is full.
    std::size_t room() const { return BLOCK_SIZE - writeCount_; }
    // Holding: whether n more bytes fit in the block, after moving the held ones to its start
    // when that is needed.
    bool makeRoom(std::size_t n);
    // Holding: moves up to n held bytes to dst, oldest first, and returns how many.
    std::size_t take(std::uint8_t* dst, std::size_t n);

  private:
    void writeBlock();

    OutputSink& sink_;
    std::uint16_t writeCount_ = 0;
    Status status_ = Status::Ok;
    std::array<std::uint8_t, BLOCK_SIZE> writeBuffer_{};
    std::uint16_t taken_ = 0;  // holding: bytes at the block's start that take() moved out
    bool holding_ = false;
};

}  // namespace vornic::core
