// The byte reader of the 6V coders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_io.h"

namespace vornic::core::v6 {

// Blocks of up to 4096 bytes from offset 0, no putback.
//
// End of input: the readByte after the last byte refills, finds the end and returns a byte that
// is not data, the first byte of the latest block (0 if none was read); from then on drained()
// is true and every readByte returns that byte again. Its value changes no result: the decoder
// drops a token that took a bit of it, and the encoder ends its input there. A failed read
// counts as the end; the source keeps the failure.
class ByteReader {
  public:
    static constexpr std::size_t BLOCK_SIZE = 4096;
    static_assert(BLOCK_SIZE <= UINT16_MAX, "readPos and readCount are 16-bit");

    explicit ByteReader(InputSource& source) : source_(source) {}

    std::uint8_t readByte() {
        ++readPos_;
        if (readPos_ >= readCount_) refill();
        return readBuffer_[readPos_];
    }

    // Bytes delivered so far: what the source gave minus what the block still holds.
    std::uint64_t position() const { return source_.delivered() - buffered(); }
    // True once a refill has met the end: the byte delivered last is not data.
    bool drained() const { return readCount_ == 0; }

    // The bytes of the current block not delivered yet. Taking them with skip is the same as
    // that many readByte calls, none of which refills.
    std::size_t buffered() const {
        return readCount_ > readPos_ + 1u ? readCount_ - readPos_ - 1u : 0;
    }
    const std::uint8_t* nextBytes() const { return readBuffer_.data() + readPos_ + 1; }
    void skip(std::size_t n) { readPos_ = static_cast<std::uint16_t>(readPos_ + n); }

    InputSource& source() { return source_; }

    // For the library's incremental calls (common/incremental.h), whose source may hold less
    // than a block. refillKeeping moves the undelivered bytes to the block's start and appends
    // what the source holds, so that the block holds every byte taken: blocks then end elsewhere
    // than in a run over the whole input, which changes the byte a read past the end returns and
    // no result (that byte is never data, and a token that reads it is dropped whatever it is).
    // A mark taken before a read that met the end restores the reader to before it. giveBack
    // returns the undelivered bytes and the `delivered` bytes delivered last to the source and
    // leaves the block empty, not drained.
    struct Mark {
        std::uint16_t readPos;
        std::uint16_t readCount;
    };
    Mark mark() const { return {readPos_, readCount_}; }
    void restore(const Mark& m) {
        readPos_ = m.readPos;
        readCount_ = m.readCount;
    }
    void refillKeeping();
    void giveBack(std::size_t delivered);

  private:
    void refill();

    InputSource& source_;
    std::uint16_t readPos_ = 0;
    std::uint16_t readCount_ = 0;
    std::array<std::uint8_t, BLOCK_SIZE> readBuffer_{};
};

}  // namespace vornic::core::v6
