// Bit layer: single bits and whole bytes packed most significant bit first.
#pragma once

#include <cstdint>

#include "common/byte_io.h"

namespace vornic::core {

// Packs bits into bytes, the first bit into bit 7. A byte put with putByte lands at the current
// bit offset, exactly as its eight bits would. Bits gather in a 64-bit word and leave it as
// soon as they make whole bytes.
class BitWriter {
  public:
    explicit BitWriter(ByteWriter& out) : out_(out) {}

    void putBit(unsigned bit) { putShort(bit & 1u, 1); }

    // The low `count` bits of value (count at most 64), most significant first: the same
    // stream as that many putBit calls.
    void putBits(std::uint64_t value, unsigned count) {
        if (count > 32) {
            putShort((value >> 32) & ((std::uint64_t{1} << (count - 32)) - 1u), count - 32);
            count = 32;
        }
        putShort(value & ((std::uint64_t{1} << count) - 1u), count);
    }

    // The same as putBits for a value of at most `count` bits, count at most 32. Every whole
    // byte leaves at once: whether a code completes one has no pattern, so there is no branch
    // on it.
    void putShort(std::uint64_t value, unsigned count) {
        acc_ = (acc_ << count) | value;
        pending_ += count;  // at most 39
        out_.writeTop(acc_ << (63 - pending_) << 1, pending_ >> 3);
        pending_ &= 7u;
    }

    void putByte(std::uint8_t b) { putShort(b, 8); }

    // Writes the partial last byte, its low bits zero, and flushes the byte writer.
    void finish() {
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.writeByte(static_cast<std::uint8_t>(acc_ >> pending_));
        }
        if (pending_ > 0) out_.writeByte(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
        pending_ = 0;
        out_.flush();
    }

    ByteWriter& byteWriter() { return out_; }
    // Bits in the partial last byte.
    unsigned bitCount() const { return pending_ % 8; }

  private:
    ByteWriter& out_;
    std::uint64_t acc_ = 0;  // the pending bits at the low end; above them anything
    unsigned pending_ = 0;   // below 8 between calls
};

// Reads bits back in the order BitWriter packed them, through a 64-bit window.
//
// Reader is a format's byte reader: readByte() (which refills at the end of a block and, past
// the end of the input, returns a byte that is not data), drained() (the end was met),
// position() (bytes delivered), and buffered(), nextBytes() and skip(n) for the undelivered
// bytes of its current block.
//
// The window takes bytes from the reader's current block freely, but makes the reader refill
// only when a bit of the next block is needed, one byte at a time as a bit-by-bit reader would.
// So the reader's end test still tells whether the bits read so far all came from data, and
// the bytes past the end are the reader's non-data byte.
//
// The checked reads (getBit, getBits, getByte) do that themselves. The unchecked form is fill,
// then peek and consume at most available() bits; fill leaves at least 32 bits unless the
// current block is used up.
template <class Reader>
class BitReader {
  public:
    explicit BitReader(Reader& in) : in_(in) {}

    unsigned getBit() {
        if (count_ == 0) takeByte();
        const auto bit = static_cast<unsigned>(window_ >> 63);
        window_ <<= 1;
        --count_;
        return bit;
    }

    // The next `count` bits (1..32), the first one most significant. This and the other small
    // reads are forcibly inline: the decoders' loops are large, and the compiler's budget for
    // them would otherwise leave some of these as calls.
    [[gnu::always_inline]] std::uint64_t getBits(unsigned count) {
        if (count_ < count) {
            fill();
            if (count_ < count) return getBitsSlowly(count);
        }
        const std::uint64_t v = window_ >> (64 - count);
        consume(count);
        return v;
    }

    [[gnu::always_inline]] std::uint8_t getByte() { return static_cast<std::uint8_t>(getBits(8)); }

    // Below 32 bits, moves whole bytes of the current block into the window while they fit.
    [[gnu::always_inline]] void fill() {
        if (count_ >= 32) return;
        if (in_.buffered() >= 8) {
            const std::uint8_t* p = in_.nextBytes();
            const std::uint64_t w = std::uint64_t{p[0]} << 56 | std::uint64_t{p[1]} << 48 |
                                    std::uint64_t{p[2]} << 40 | std::uint64_t{p[3]} << 32 |
                                    std::uint64_t{p[4]} << 24 | std::uint64_t{p[5]} << 16 |
                                    std::uint64_t{p[6]} << 8 | std::uint64_t{p[7]};
            const unsigned n = (63 - count_) >> 3;
            window_ |= (w & (~std::uint64_t{0} << (64 - 8 * n))) >> count_;
            count_ += 8 * n;
            in_.skip(n);
            return;
        }
        while (count_ <= 55 && in_.buffered() > 0) {
            window_ |= static_cast<std::uint64_t>(*in_.nextBytes()) << (56 - count_);
            count_ += 8;
            in_.skip(1);
        }
    }

    // Bytes of the input the bits read so far came from, the byte of the latest bit included.
    std::uint64_t consumedBytes() const { return in_.position() - count_ / 8; }

    // Bits in the window, and the window itself: its top available() bits, zeros below.
    unsigned available() const { return count_; }
    std::uint64_t peek() const { return window_; }
    // Drops n (at most available(), below 64) bits.
    void consume(unsigned n) {
        window_ <<= n;
        count_ -= n;
    }

    // Whether a data byte follows the byte the latest bit came from. Used after a bad code:
    // when none does, the bits after the code in its byte can only be padding. May take that
    // next byte from the reader.
    bool dataFollows() {
        if (in_.drained()) return false;
        if (count_ < 8) fill();
        if (count_ >= 8) return true;
        window_ |= static_cast<std::uint64_t>(in_.readByte()) << (56 - count_);
        count_ += 8;
        return !in_.drained();
    }

    Reader& byteReader() { return in_; }

    // For the library's incremental calls, over a reader with marks and giveBack (the formats'
    // readers). A token tried on too little input is undone by restoring the mark taken before
    // it. giveBack returns the bytes taken from the source and not consumed, the window's whole
    // bytes and the reader's undelivered ones, to the source; the partial byte stays.
    struct Mark {
        std::uint64_t window;
        unsigned count;
        typename Reader::Mark reader;
    };
    Mark mark() const { return {window_, count_, in_.mark()}; }
    void restore(const Mark& m) {
        window_ = m.window;
        count_ = m.count;
        in_.restore(m.reader);
    }
    void giveBack() {
        const unsigned whole = count_ / 8;
        count_ -= 8 * whole;
        window_ = count_ == 0 ? 0 : window_ & ~(~std::uint64_t{0} >> count_);
        in_.giveBack(whole);
    }

  private:
    // The window is empty: the next byte of the block, or the reader's next byte.
    void takeByte() {
        fill();
        if (count_ == 0) {
            window_ = static_cast<std::uint64_t>(in_.readByte()) << 56;
            count_ = 8;
        }
    }

    std::uint64_t getBitsSlowly(unsigned count) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i)
            v = v << 1 | getBit();
        return v;
    }

    Reader& in_;
    std::uint64_t window_ = 0;
    unsigned count_ = 0;
};

}  // namespace vornic::core
