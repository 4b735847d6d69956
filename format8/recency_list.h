// Recency lists of head bytes and their rank code.
//
// Each byte value c keeps a list of recent head bytes that followed a phrase ending in c, plus two
// escapes. A phrase's head byte is sent as its rank in the list of the previous phrase's last
// byte, counted from the most recent end and skipping the bytes that cannot come next: the bytes
// of the previous final node's ordinary children, which the greedy parse would have taken. Ranks
// are Elias gamma codes of at most GAMMA_MAX_ZEROS leading zeros.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "common/bit_io.h"
#include "format8/node_pool.h"

namespace vornic::v8 {

inline constexpr int LIST_LENGTH = 10;  // entries[1..9] are the list, [0] is unused
inline constexpr int LIST_TOP = LIST_LENGTH - 1;
inline constexpr std::int16_t EMPTY_ENTRY = -1;
inline constexpr std::int16_t ESCAPE_SINGLE = 256;    // literal head, one-byte phrase
inline constexpr std::int16_t ESCAPE_EXTENDED = 257;  // literal head, longer phrase

// (the smallest k with 2^k > LIST_TOP) - 1, so a rank code reaches at most 15.
inline constexpr int GAMMA_MAX_ZEROS = std::bit_width(static_cast<unsigned>(LIST_TOP)) - 1;
static_assert(GAMMA_MAX_ZEROS == 3);

// Which list entries the rank skips: the bytes of the previous final node's ordinary children,
// which the greedy parse would have taken. Holders are not among them: their strings may fail to
// match, so their byte can still start the next phrase.
class ExclusionSet {
  public:
    // Nothing is excluded after a node without children or a holder; testing that first spares
    // the load of the child-byte set.
    void collectExcluded(const NodePool& pool, std::uint16_t finalNode) {
        ByteSet bytes;
        if (pool[finalNode].link < NO_SLOT) bytes = pool.childBytes(finalNode);
        for (std::size_t k = 0; k < 4; ++k)
            bits_[k] = bytes.word(k);
    }
    // The encoder has already linked the node for the current head, which the rank must not
    // skip.
    void keep(std::uint8_t b) { bits_[b >> 6] &= ~(std::uint64_t{1} << (b & 63)); }

    // 1 when a list entry is an excluded byte, else 0; escapes and empty entries never are. An
    // entry's low nine bits index the set, whose words past the bytes are always zero, so the
    // test needs no range check.
    unsigned holds(std::int16_t e) const {
        const unsigned i = static_cast<std::uint16_t>(e) & 511u;
        return static_cast<unsigned>(bits_[i >> 6] >> (i & 63)) & 1u;
    }
    bool holdsEntry(std::int16_t e) const { return holds(e) != 0; }
    bool empty() const { return (bits_[0] | bits_[1] | bits_[2] | bits_[3]) == 0; }

  private:
    std::array<std::uint64_t, 8> bits_{};  // bytes in words 0..3
};

struct Rank {
    bool listHit;  // the rank names the head byte itself, not an escape
    int value;     // 1..9
};

struct RankedHead {
    bool listHit;
    int value;  // the head byte on a hit; otherwise 0 for ESCAPE_SINGLE, 1 for ESCAPE_EXTENDED
};

class RecencyLists {
  public:
    using Entries = std::array<std::int16_t, LIST_LENGTH>;

    RecencyLists() { init(); }

    void init();

    // Encoder: the rank of head (extended: the phrase is longer than one byte) in c's list. A
    // one-byte phrase always names ESCAPE_SINGLE.
    Rank rankOfHead(std::uint8_t c, const ExclusionSet& excluded, std::uint8_t head, bool extended);

    // Decoder: what rank names in c's list; false when it names nothing.
    bool headAtRank(std::uint8_t c, const ExclusionSet& excluded, int rank, RankedHead& out) const;

    // A phrase longer than one byte began with s after c.
    void noteHead(std::uint8_t c, std::uint8_t s);

    // The escape just used goes to the top of c's list.
    void raiseEscape(std::uint8_t c, bool extended);

    const Entries& entries(std::uint8_t c) const { return entries_[c]; }
    std::int16_t replaceCursor(std::uint8_t c) const { return replaceCursor_[c]; }

  private:
    std::array<Entries, 256> entries_;
    // Which byte entry a new head overwrites in a full list: -4..3, see noteHead.
    std::array<std::int16_t, 256> replaceCursor_;
};

// v in 1..255: floor(log2 v) zero bits, then v's significant bits.
inline void putGamma(BitWriter& out, unsigned v) {
    const auto z = static_cast<unsigned>(std::bit_width(v)) - 1;
    out.putShort(v, 2 * z + 1);
}

// getGamma bit by bit, where the window may run into the next block.
template <class Reader>
bool getGammaSlowly(BitReader<Reader>& in, int& v) {
    int z = 0;
    while (in.getBit() == 0) {
        if (++z > GAMMA_MAX_ZEROS) return false;
    }
    v = 1;
    for (int i = 0; i < z; ++i)
        v = 2 * v + static_cast<int>(in.getBit());
    return true;
}

// False on a code with more than GAMMA_MAX_ZEROS leading zeros; the failing zero is the last bit
// read.
template <class Reader>
inline bool getGamma(BitReader<Reader>& in, int& v) {
    in.fill();
    if (in.available() < 2 * GAMMA_MAX_ZEROS + 1) return getGammaSlowly(in, v);
    // The longest code, or the failing zero, is within the window: one look.
    const auto zeros = static_cast<unsigned>(std::countl_zero(in.peek()));
    if (zeros > GAMMA_MAX_ZEROS) {
        in.consume(GAMMA_MAX_ZEROS + 1);
        return false;
    }
    const unsigned length = 2 * zeros + 1;
    v = static_cast<int>(in.peek() >> (64 - length));
    in.consume(length);
    return true;
}

}  // namespace vornic::v8
