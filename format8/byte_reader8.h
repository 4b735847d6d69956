// The byte reader of the 8V coders, with room for bytes read ahead and returned.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

namespace vornic::core::v8 {

// Offsets 0-255 are a putback area, each refill brings up to 3840 bytes to offset 256. Bytes read
// ahead can be returned with stepBack and pushBack and are delivered again before the rest of the
// input.
//
// End of input: the readByte after the last byte refills, finds the end and returns a byte that
// is not data, the first byte of the latest block (0 if none was read); from then on drained()
// is true. Its value changes no result: the decoder drops a group that took a bit of it, and
// the encoder ends its input there. A failed read counts as the end; the source keeps the failure.
class ByteReader {
  public:
    static constexpr std::uint16_t PUTBACK_SIZE = 256;
    static constexpr std::uint16_t REFILL_SIZE = 3840;
    static constexpr std::size_t BUFFER_SIZE = PUTBACK_SIZE + REFILL_SIZE;
    // readLimit = readCount + 255 and readPos one past it must stay 16-bit.
    static_assert(BUFFER_SIZE < UINT16_MAX, "readPos and readLimit are 16-bit");

    explicit ByteReader(InputSource& source) : source_(source) {}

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

    // The undelivered bytes up to the end of the current block, pushed-back bytes included.
    // Taking them with skip is the same as that many readByte calls, none of which refills.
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

    // For the library's incremental calls (common/incremental.h), whose source may hold less
    // than a block. refillKeeping moves the undelivered bytes to the block's start (offset
    // PUTBACK_SIZE) and appends what the source holds, so that the block holds every byte
    // taken: blocks then end elsewhere than in a run over the whole input, which changes the
    // byte a read past the end returns and no result (that byte is never data, and a token that
    // reads it is dropped whatever it is). Bytes pushed back before it are kept; those pushed
    // back after it go to the putback area as after a refill. A mark taken before a read that
    // met the end restores the reader to before it. giveBack returns the undelivered bytes and
    // the `delivered` bytes delivered last to the source and leaves the block empty, not
    // drained.
    struct Mark {
        std::uint16_t readPos;
        std::uint16_t readLimit;
        std::uint16_t readCount;
    };
    Mark mark() const { return {readPos_, readLimit_, readCount_}; }
    void restore(const Mark& m) {
        readPos_ = m.readPos;
        readLimit_ = m.readLimit;
        readCount_ = m.readCount;
    }
    void refillKeeping();
    void giveBack(std::size_t delivered);

  private:
    void refill();

    InputSource& source_;
    std::uint16_t readPos_ = PUTBACK_SIZE;
    std::uint16_t readLimit_ = PUTBACK_SIZE - 1;
    std::uint16_t readCount_ = 0;
    std::array<std::uint8_t, BUFFER_SIZE> readBuffer_{};
};

}  // namespace vornic::core::v8
