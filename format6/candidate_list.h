// Head-byte prediction of the 6V model: the two bytes before a phrase are hashed into one of
// 4096 contexts, and each context keeps a short ranked list of the bytes that recently began
// phrases after it. A token names its head byte by a rank in that list, written in unary.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/bit_io.h"
#include "format6/byte_reader6.h"

namespace vornic::core::v6 {

// The encoder's lookahead ring; the decoder uses the same shape as its phrase buffer.
inline constexpr std::uint32_t RING_SIZE = 512;
inline constexpr std::uint32_t RING_MASK = RING_SIZE - 1;
static_assert((RING_SIZE & RING_MASK) == 0, "ring positions are reduced with a mask");
using Ring = std::array<std::uint8_t, RING_SIZE>;

inline constexpr std::size_t CONTEXTS = 4096;
inline constexpr unsigned LIST_ENTRIES = 4;  // up to three head bytes and the escape entry
inline constexpr std::int16_t ESCAPE = 256;
inline constexpr std::int16_t EMPTY = -1;
// Rank of a one-byte phrase; it names no list entry and is always followed by a literal.
inline constexpr unsigned RANK_LITERAL = 4;
// What getRank returns after a fifth one bit: no rank has such a code.
inline constexpr unsigned BAD_RANK = 5;

// Context index of the phrase that starts at ring position `position`, from the byte before it
// (x) and the one before that (y). The value needs at most 21 bits, so 32-bit arithmetic is exact.
inline std::uint16_t contextHash(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t value = ((y >> 2) + (x << 5)) * (y ^ x) + x;
    return static_cast<std::uint16_t>((value >> 4) & 0xFFF);
}

inline std::uint16_t contextHash(const Ring& ring, std::uint32_t position) {
    return contextHash(ring[(position - 1) & RING_MASK], ring[(position - 2) & RING_MASK]);
}

struct RankResult {
    bool found;         // the head byte has an entry of its own
    std::uint8_t rank;  // its rank, or else the escape entry's rank (RANK_LITERAL: no list used)
};

// The 4096 lists. Each holds four entries in rank order, exactly one of them ESCAPE and no byte
// twice, followed by a search cell that lets the byte scans run without a bound test.
class CandidateLists {
  public:
    using List = std::array<std::int16_t, LIST_ENTRIES + 1>;

    CandidateLists() { initialize(); }

    // Every list: EMPTY, EMPTY, EMPTY, ESCAPE.
    void initialize();

    // Encoder: the rank that names head for a phrase of phraseLength bytes.
    RankResult rankOf(std::uint16_t context, std::uint8_t head, unsigned phraseLength) {
        if (phraseLength <= 1) return {false, static_cast<std::uint8_t>(RANK_LITERAL)};
        List& list = lists_[context];
        list[LIST_ENTRIES] = head;
        unsigned escapeRank = 0;
        unsigned i = 0;
        while (list[i] != head) {
            ++i;
            if (list[i] == ESCAPE) escapeRank = i;
        }
        if (i < LIST_ENTRIES) return {true, static_cast<std::uint8_t>(i)};
        return {false, static_cast<std::uint8_t>(escapeRank)};
    }

    // Decoder: the entry that rank (0..4) names: a byte value, ESCAPE (also for RANK_LITERAL),
    // or EMPTY, which no encoder names.
    std::int16_t byteAtRank(std::uint16_t context, unsigned rank) const {
        return rank < LIST_ENTRIES ? lists_[context][rank] : ESCAPE;
    }

    // After a phrase of two or more bytes headed by b: fill an empty entry, move b one rank
    // forward, or replace the last byte entry.
    void recordByte(std::uint16_t context, std::uint8_t b);

    // After such a phrase whose head was sent as a literal: the escape entry moves to rank 0.
    void escapeToFront(std::uint16_t context);

    const List& list(std::uint16_t context) const { return lists_[context]; }

  private:
    std::array<List, CONTEXTS> lists_{};
};

// Rank r (0..4) as r one bits and a zero bit.
inline void putRank(BitWriter& out, unsigned rank) {
    out.putShort((1u << (rank + 1)) - 2u, rank + 1);
}

// getRank bit by bit, where the window may run into the next block.
inline unsigned getRankSlowly(BitReader<ByteReader>& in) {
    unsigned n = 0;
    while (in.getBit() != 0) {
        if (++n > RANK_LITERAL) return BAD_RANK;
    }
    return n;
}

// Reads a rank code: 0..4, or BAD_RANK once a fifth one bit is read. With five bits in the
// window the code is read with one look.
inline unsigned getRank(BitReader<ByteReader>& in) {
    in.fill();
    if (in.available() < RANK_LITERAL + 1) return getRankSlowly(in);
    const auto ones = static_cast<unsigned>(std::countl_one(in.peek()));
    if (ones > RANK_LITERAL) {
        in.consume(RANK_LITERAL + 1);
        return BAD_RANK;
    }
    in.consume(ones + 1);
    return ones;
}

}  // namespace vornic::core::v6
