// What every byte reader owes the bit layer, as checks over any reader type: the format
// tests run them on their format's reader, the bit layer's tests on BlockReader, a reader of
// any block size made for them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <utility>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "support/test_support.h"

namespace vornic::test {

// Bytes whose value tells their position, so a byte delivered from the wrong offset shows.
inline Bytes numbered(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 1);
    return b;
}

// Blocks of BLOCK bytes, no putback, and the formats' rule at the end: the readByte after the
// last byte returns the first byte of the latest block (0 if none was read), and drained() is
// true from then on.
template <std::size_t BLOCK>
class BlockReader {
  public:
    explicit BlockReader(core::InputSource& source) : source_(source) {}

    std::uint8_t readByte() {
        if (++pos_ >= count_) refill();
        return block_[pos_];
    }
    bool drained() const { return count_ == 0; }
    std::uint64_t position() const { return source_.delivered() - buffered(); }
    std::size_t buffered() const { return count_ > pos_ + 1 ? count_ - pos_ - 1 : 0; }
    const std::uint8_t* nextBytes() const { return block_.data() + pos_ + 1; }
    void skip(std::size_t n) { pos_ += n; }

  private:
    void refill() {
        pos_ = 0;
        count_ = source_.read(block_.data(), BLOCK);
    }

    core::InputSource& source_;
    std::size_t pos_ = 0;
    std::size_t count_ = 0;
    std::array<std::uint8_t, BLOCK> block_{};
};

// Delivers the whole input and checks every byte is data; returns the byte after the end.
template <class Reader>
std::uint8_t readAllThenEnd(Reader& reader, const Bytes& input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(reader.readByte(), input[i]) << "at " << i;
        EXPECT_FALSE(reader.drained()) << "at " << i;
        if constexpr (requires { reader.exhausted(); }) {
            EXPECT_FALSE(reader.exhausted()) << "at " << i;
        }
    }
    const std::uint8_t nonData = reader.readByte();
    EXPECT_TRUE(reader.drained());
    return nonData;
}

// Through the bit window: every data byte, then bits past the end with the reader drained from
// the first of them on.
template <class Reader>
void windowMeetsTheEnd(const Bytes& input) {
    core::InputSource source = core::InputSource::memory(input);
    Reader reader(source);
    core::BitReader<Reader> bits(reader);
    for (std::uint8_t b : input) {
        EXPECT_EQ(bits.getByte(), b);
        EXPECT_FALSE(reader.drained());
    }
    bits.getBit();
    EXPECT_TRUE(reader.drained());
    bits.getBits(15);
    bits.getByte();
    EXPECT_TRUE(reader.drained());
}

// A reader that takes one byte whenever it needs a bit, as every 6V and 8V program did before
// the bit window: the window must give the same bits, and leave the byte reader drained at the
// same moments, across block boundaries and past the end.
template <class Reader>
class ByteAtATime {
  public:
    explicit ByteAtATime(Reader& in) : in_(in) {}
    unsigned getBit() {
        if (bitCount_ == 0) {
            bitBuffer_ = in_.readByte();
            bitCount_ = 8;
        }
        --bitCount_;
        return (bitBuffer_ >> bitCount_) & 1u;
    }
    std::uint64_t getBits(unsigned n) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = v << 1 | getBit();
        return v;
    }
    // The old rule after a bad code: read the next byte unless drained.
    bool dataFollows() {
        if (!in_.drained()) {
            in_.readByte();
            bitCount_ = 0;
        }
        return !in_.drained();
    }

  private:
    Reader& in_;
    unsigned bitBuffer_ = 0;
    unsigned bitCount_ = 0;
};

template <class Reader>
void matchesByteAtATime(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes input(size);
    for (auto& b : input)
        b = static_cast<std::uint8_t>(rng());
    core::InputSource plainSource = core::InputSource::memory(input);
    core::InputSource windowSource = core::InputSource::memory(input);
    Reader plainReader(plainSource);
    Reader windowReader(windowSource);
    ByteAtATime<Reader> plain(plainReader);
    core::BitReader<Reader> window(windowReader);
    std::uint64_t bitsRead = 0;
    while (bitsRead < 8 * size + 200) {
        const auto kind = static_cast<unsigned>(rng() % 4);
        std::uint64_t expected = 0;
        std::uint64_t got = 0;
        if (kind == 0) {
            expected = plain.getBit();
            got = window.getBit();
            ++bitsRead;
        } else if (kind == 1) {
            expected = plain.getBits(8);
            got = window.getByte();
            bitsRead += 8;
        } else if (kind == 2) {
            const auto n = static_cast<unsigned>(1 + rng() % 32);
            expected = plain.getBits(n);
            got = window.getBits(n);
            bitsRead += n;
        } else {
            // Unchecked: whatever the window holds, at most 13 bits of it.
            window.fill();
            const unsigned n = std::min(window.available(), 1 + static_cast<unsigned>(rng() % 13));
            if (n == 0) continue;
            expected = plain.getBits(n);
            got = window.peek() >> (64 - n);
            window.consume(n);
            bitsRead += n;
        }
        ASSERT_EQ(got, expected) << "at bit " << bitsRead << ", op " << kind;
        ASSERT_EQ(windowReader.drained(), plainReader.drained()) << "at bit " << bitsRead;
    }
}

// After any number of bits, near a block end and near the end of the input.
template <class Reader>
void dataFollowsAsBefore(std::size_t size) {
    Bytes input(size, 0x5A);
    for (std::uint64_t k = 8 * size >= 80 ? 8 * size - 80 : 0; k <= 8 * size + 9; ++k) {
        core::InputSource plainSource = core::InputSource::memory(input);
        core::InputSource windowSource = core::InputSource::memory(input);
        Reader plainReader(plainSource);
        Reader windowReader(windowSource);
        ByteAtATime<Reader> plain(plainReader);
        core::BitReader<Reader> window(windowReader);
        for (std::uint64_t i = 0; i < k; ++i) {
            plain.getBit();
            window.getBit();
        }
        EXPECT_EQ(window.dataFollows(), plain.dataFollows()) << "after " << k << " bits";
    }
}

// The bit window over Reader, whose blocks hold blockSize bytes: the checks above at sizes
// around one and two blocks and past the end.
template <class Reader>
void bitWindowWorksOver(std::size_t blockSize) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{9},
                             blockSize - 1, blockSize, blockSize + 1, 2 * blockSize + 8}) {
        SCOPED_TRACE(size);
        matchesByteAtATime<Reader>(size, static_cast<std::uint32_t>(size));
        dataFollowsAsBefore<Reader>(size);
    }
    for (const Bytes& input : {Bytes{}, Bytes{0xC3, 0x11}, numbered(blockSize + 3)})
        windowMeetsTheEnd<Reader>(input);
}

// The incremental calls' use of a format's reader over a fed source, whose span holds part of
// the input at a time: bytes fed in pieces arrive in order whatever the blocks, and the end
// after endFeed; a read that found the source empty drains the reader, and a mark taken before
// it undoes that; bytes given back are delivered again, the window's partial byte kept.
template <class Reader>
void incrementalReads() {
    const Bytes input = numbered(300);
    const auto piece = [&](std::size_t from, std::size_t to) {
        return std::span<const std::uint8_t>(input.data() + from, to - from);
    };
    {
        core::InputSource source = core::InputSource::fed();
        Reader reader(source);
        std::size_t next = 0;
        for (const auto& [from, to] : {std::pair{0, 7}, std::pair{7, 8}, std::pair{8, 300}}) {
            source.feed(piece(from, to));
            reader.refillKeeping();
            while (next < static_cast<std::size_t>(to) - 3) {
                ASSERT_EQ(reader.readByte(), input[next]) << next;
                ++next;
            }
        }
        // The byte past the end is no data, whichever it is: the blocks did not end where a run
        // over the whole input ends them.
        EXPECT_FALSE(reader.drained());
        source.endFeed(true);
        readAllThenEnd(reader, Bytes(input.begin() + 297, input.end()));
    }
    {
        // Ten bytes in hand: a read past them finds the source empty and is undone.
        core::InputSource source = core::InputSource::fed();
        Reader reader(source);
        source.feed(piece(0, 10));
        reader.refillKeeping();
        reader.readByte();
        const typename Reader::Mark mark = reader.mark();
        for (int i = 0; i < 10; ++i)
            reader.readByte();
        EXPECT_TRUE(reader.drained());
        reader.restore(mark);
        EXPECT_FALSE(reader.drained());
        source.feed(piece(10, 20));
        reader.refillKeeping();
        for (std::size_t i = 1; i < 20; ++i)
            ASSERT_EQ(reader.readByte(), input[i]) << i;
        EXPECT_FALSE(reader.drained());
    }
    {
        // Given back from a bit window with a partial byte and whole bytes in it: the caller
        // feeds them again and the bits go on where they were.
        core::InputSource source = core::InputSource::fed();
        Reader reader(source);
        core::BitReader<Reader> bits(reader);
        source.feed(piece(0, 300));
        EXPECT_EQ(bits.getBits(12), std::uint64_t{input[0]} << 4 | input[1] >> 4);
        bits.fill();
        ASSERT_GE(bits.available(), 32u);
        bits.giveBack();
        EXPECT_EQ(bits.available(), 4u);
        EXPECT_EQ(source.fedLeft(), 298u);
        EXPECT_EQ(bits.consumedBytes(), 2u);
        source.feed(piece(2, 300));
        EXPECT_EQ(bits.getBits(12), std::uint64_t{input[1] & 15u} << 8 | input[2]);
        for (std::size_t i = 3; i < 300; ++i)
            ASSERT_EQ(bits.getByte(), input[i]) << i;
        EXPECT_FALSE(reader.drained());
    }
}

}  // namespace vornic::test
