// Bit layer: single bits and whole bytes packed most significant bit first.
#pragma once

#include <cstdint>

#include "common/byte_io.h"

namespace vornic {

// Packs bits into bytes, the first bit into bit 7. A byte put with putByte lands at the current
// bit offset, exactly as its eight bits would.
class BitWriter {
  public:
    explicit BitWriter(ByteWriter& out) : out_(out) {}

    void putBit(unsigned bit) {
        bitBuffer_ = static_cast<std::uint8_t>(bitBuffer_ | (bit << (7 - bitCount_)));
        if (++bitCount_ == 8) {
            out_.writeByte(bitBuffer_);
            bitBuffer_ = 0;
            bitCount_ = 0;
        }
    }

    // The low `count` bits of value (count at most 64), most significant first: the same
    // stream as that many putBit calls, a byte at a time.
    void putBits(std::uint64_t value, unsigned count) {
        while (count > 0) {
            const unsigned room = 8u - bitCount_;
            const unsigned n = count < room ? count : room;
            count -= n;
            const auto chunk = static_cast<unsigned>((value >> count) & ((1u << n) - 1u));
            bitBuffer_ = static_cast<std::uint8_t>(bitBuffer_ | (chunk << (room - n)));
            bitCount_ = static_cast<std::uint8_t>(bitCount_ + n);
            if (bitCount_ == 8) {
                out_.writeByte(bitBuffer_);
                bitBuffer_ = 0;
                bitCount_ = 0;
            }
        }
    }

    void putByte(std::uint8_t b) {
        out_.writeByte(static_cast<std::uint8_t>(bitBuffer_ | (b >> bitCount_)));
        bitBuffer_ = static_cast<std::uint8_t>(b << (8 - bitCount_));
    }

    // Writes the partial last byte, its low bits zero, and flushes the byte writer.
    void finish() {
        if (bitCount_ > 0) out_.writeByte(bitBuffer_);
        out_.flush();
    }

    ByteWriter& byteWriter() { return out_; }
    unsigned bitCount() const { return bitCount_; }

  private:
    ByteWriter& out_;
    std::uint8_t bitBuffer_ = 0;
    std::uint8_t bitCount_ = 0;
};

// Reads bits back in the order BitWriter packed them. Bytes are taken from the reader only when
// a bit of them is needed, so the reader's end test tells whether the bits read so far all came
// from data.
template <class Reader>
class BitReader {
  public:
    explicit BitReader(Reader& in) : in_(in) {}

    unsigned getBit() {
        if (bitCount_ == 0) {
            bitBuffer_ = in_.readByte();
            bitCount_ = 8;
        }
        const unsigned bit = bitBuffer_ >> 7;
        bitBuffer_ = static_cast<std::uint8_t>(bitBuffer_ << 1);
        --bitCount_;
        return bit;
    }

    std::uint8_t getByte() {
        const std::uint8_t old = bitBuffer_;
        const std::uint8_t b = in_.readByte();
        bitBuffer_ = static_cast<std::uint8_t>(b << (8 - bitCount_));
        return static_cast<std::uint8_t>(old | (b >> bitCount_));
    }

    Reader& byteReader() { return in_; }

  private:
    Reader& in_;
    std::uint8_t bitBuffer_ = 0;
    std::uint8_t bitCount_ = 0;
};

}  // namespace vornic
