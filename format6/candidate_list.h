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

inline constexpr std::size_t CONTEXTS = 4096;
inline constexpr unsigned LIST_ENTRIES = 4;  // up to three head bytes and the escape entry
inline constexpr std::int16_t ESCAPE = 256;
inline constexpr std::int16_t EMPTY_ENTRY = -1;
// Rank of a one-byte phrase; it names no list entry and is always followed by a literal.
inline constexpr unsigned RANK_LITERAL = 4;

// Context index of a phrase from the byte before it (x) and the one before that (y). The value
// needs at most 21 bits, so 32-bit arithmetic is exact.
inline std::uint16_t contextHash(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t value = ((y >> 2) + (x << 5)) * (y ^ x) + x;
    return static_cast<std::uint16_t>((value >> 4) & 0xFFF);
}

// The encoder's rank for a phrase.
struct Rank {
    bool listHit;    // the rank names the head byte itself, not the escape
    unsigned value;  // 0..3, the entry's rank, or RANK_LITERAL for a one-byte phrase
};

// What a rank names, for the decoder.
struct RankedHead {
    bool listHit;
    // The head byte on a hit; otherwise 0 for a one-byte phrase, 1 for a longer one. Either way
    // the head follows as a literal.
    unsigned value;
};

// The 4096 lists. Each holds four entries in rank order, exactly one of them ESCAPE and no byte
// twice, followed by a search cell that lets the byte scans run without a bound test.
class CandidateLists {
  public:
    using Entries = std::array<std::int16_t, LIST_ENTRIES + 1>;

    CandidateLists() { initialize(); }

    // Every list: EMPTY_ENTRY, EMPTY_ENTRY, EMPTY_ENTRY, ESCAPE.
    void initialize();

    // Encoder: the rank of head in the context's list (extended: the phrase is longer than one
    // byte). A one-byte phrase always has RANK_LITERAL.
    Rank rankOfHead(std::uint16_t context, std::uint8_t head, bool extended) {
        if (!extended) return {false, RANK_LITERAL};
        Entries& list = lists_[context];
        list[LIST_ENTRIES] = head;
        unsigned escapeRank = 0;
        unsigned i = 0;
        while (list[i] != head) {
            ++i;
            if (list[i] == ESCAPE) escapeRank = i;
        }
        if (i < LIST_ENTRIES) return {true, i};
        return {false, escapeRank};
    }

    // Decoder: what rank (0..4) names in the context's list; false for an empty entry, which no
    // encoder names.
    bool headAtRank(std::uint16_t context, unsigned rank, RankedHead& out) const {
        if (rank >= LIST_ENTRIES) {
            out = {false, 0};
            return true;
        }
        const std::int16_t e = lists_[context][rank];
        if (e == EMPTY_ENTRY) return false;
        out = e == ESCAPE ? RankedHead{false, 1} : RankedHead{true, static_cast<unsigned>(e)};
        return true;
    }

    // After a phrase of two or more bytes headed by b: fill an empty entry, move b one rank
    // forward, or replace the last byte entry.
    void noteHead(std::uint16_t context, std::uint8_t b);

    // After such a phrase whose head was sent as a literal: the escape entry moves to rank 0.
    void raiseEscape(std::uint16_t context);

    const Entries& entries(std::uint16_t context) const { return lists_[context]; }

  private:
    std::array<Entries, CONTEXTS> lists_{};
};

// Here, and forcibly inline, so that the decoder's loop and both of the encoder's (one stage,
// and the second of two) inline them.
[[gnu::always_inline]] inline void CandidateLists::noteHead(std::uint16_t context, std::uint8_t b) {
    Entries& list = lists_[context];
    list[LIST_ENTRIES] = b;
    unsigned i = 0;
    // Stops at the first empty entry or at b; the escape entry is neither and is passed over.
    while (list[i] >= 0 && list[i] != b)
        ++i;
    if (i == LIST_ENTRIES) {
        // Full and b absent: b replaces the last byte entry, which is cell 3 unless the escape
        // entry sits there. This replacement cycle is part of the format.
        list[list[3] == ESCAPE ? 2 : 3] = b;
    } else if (list[i] == EMPTY_ENTRY) {
        list[i] = b;
    } else if (i > 0) {
        // b moves one rank forward, past whatever stands in front of it, the escape entry too.
        list[i] = list[i - 1];
        list[i - 1] = b;
    }
}

[[gnu::always_inline]] inline void CandidateLists::raiseEscape(std::uint16_t context) {
    Entries& list = lists_[context];
    unsigned i = 0;
    while (list[i] != ESCAPE)
        ++i;  // always present among cells 0..3
    for (; i > 0; --i)
        list[i] = list[i - 1];
    list[0] = ESCAPE;
}

// Rank r (0..4) as r one bits and a zero bit.
inline void putRank(BitWriter& out, unsigned rank) {
    out.putShort((1u << (rank + 1)) - 2u, rank + 1);
}

// getRank bit by bit, where the window may run into the next block.
inline bool getRankSlowly(BitReader<ByteReader>& in, unsigned& rank) {
    unsigned n = 0;
    while (in.getBit() != 0) {
        if (++n > RANK_LITERAL) return false;
    }
    rank = n;
    return true;
}

// Reads a rank code (0..4); false once a fifth one bit is read, which no rank has. With five
// bits in the window the code is read with one look.
inline bool getRank(BitReader<ByteReader>& in, unsigned& rank) {
    in.fill();
    if (in.available() < RANK_LITERAL + 1) return getRankSlowly(in, rank);
    const auto ones = static_cast<unsigned>(std::countl_one(in.peek()));
    if (ones > RANK_LITERAL) {
        in.consume(RANK_LITERAL + 1);
        return false;
    }
    in.consume(ones + 1);
    rank = ones;
    return true;
}

}  // namespace vornic::core::v6
