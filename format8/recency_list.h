// Recency lists of head bytes and their rank code.
//
// Each byte value c keeps a list of recent head bytes that followed a phrase ending in c, plus two
// escapes. A phrase's head byte is sent as its rank in the list of the previous phrase's last
// byte, counted from the most recent end and skipping the bytes that cannot come next: the bytes
// of the previous final node's ordinary children, which the greedy parse would have taken. Ranks
// are gamma codes of at most GAMMA_MAX_ZEROS leading zeros.
#pragma once

// The list operations test entries 1..8 in one SSE2 register where the target has one; the plain
// loops give the same results everywhere else, or with VORNIC_NO_SIMD (for testing them).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(VORNIC_NO_SIMD)
#define VORNIC_LIST_SSE2 1
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "common/bit_io.h"
#include "format8/node_pool.h"

namespace vornic::core::v8 {

inline constexpr unsigned LIST_ENTRIES = 9;  // entries[1..9] are the list, [0] is unused
inline constexpr std::int16_t EMPTY_ENTRY = -1;
inline constexpr std::int16_t ESCAPE_SINGLE = 256;    // literal head, one-byte phrase
inline constexpr std::int16_t ESCAPE_EXTENDED = 257;  // literal head, longer phrase

// (the smallest k with 2^k > LIST_ENTRIES) - 1, so a rank code reaches at most 15.
inline constexpr unsigned GAMMA_MAX_ZEROS = static_cast<unsigned>(std::bit_width(LIST_ENTRIES)) - 1;
static_assert(GAMMA_MAX_ZEROS == 3);

// Which list entries the rank skips: the bytes of the previous final node's ordinary children,
// which the greedy parse would have taken. Holders are not among them: their strings may fail to
// match, so their byte can still start the next phrase.
//
// A root's children are many and their bytes are kept as a set: each entry is looked up in it.
// A slot node's are few: its list is walked, and each child's byte compared with every entry at
// once.
class ExclusionSet {
  public:
    // Nothing is excluded after a node without children or a holder; testing that first spares
    // the rest. The pool must not change until the rank is taken.
    void collectExcluded(const NodePool& pool, std::uint16_t finalNode) {
        useSet_ = false;
        keep_ = NO_BYTE;
        first_ = NO_SLOT;
        const std::int32_t link = pool[finalNode].link;
        if (link >= NO_SLOT) return;
        if (pool.keepsChildSet(finalNode)) {
            const ByteSet bytes = pool.childBytes(finalNode);
            for (std::size_t k = 0; k < 4; ++k)
                bits_[k] = bytes.word(k);
            useSet_ = true;
            return;
        }
        range_ = pool.rangeOf(finalNode);
        first_ = static_cast<std::uint8_t>(link);
    }
    // The encoder has already linked the node for the current head, which the rank must not
    // skip.
    void keep(std::uint8_t b) {
        bits_[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
        keep_ = b;
    }

    // Bit i set for each entry i (1..LIST_ENTRIES) of list (entries[0]'s address) that is an
    // excluded byte; escapes and empty entries never are.
    unsigned entryMask(const std::int16_t* list) const;

    // The encoder's two stages: the parse sends the excluded bytes, which the coding takes for
    // its rank. Their number; up to FEW of them are packed in `few` (a byte each from the low
    // end), more are in `set`. The pool must not have changed since collectExcluded.
    static constexpr unsigned FEW = 4;
    unsigned bytes(std::uint32_t& few, ByteSet& set) const {
        few = 0;
        unsigned n = 0;
        if (useSet_) {
            for (std::size_t k = 0; k < 4; ++k)
                n += static_cast<unsigned>(std::popcount(bits_[k]));
            if (n > FEW) {
                for (std::size_t k = 0; k < 4; ++k)
                    set.setWord(k, bits_[k]);
                return n;
            }
            unsigned i = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                for (std::uint64_t w = bits_[k]; w != 0; w &= w - 1)
                    few |= static_cast<std::uint32_t>(64 * k + std::countr_zero(w)) << 8 * i++;
            }
            return n;
        }
        for (std::uint8_t c = first_; c != NO_SLOT; c = range_[c].rightSlot) {
            const PoolNode& child = range_[c];
            if (child.link >= HOLDER_LINK || child.byteValue == keep_) continue;
            if (n < FEW) {
                few |= std::uint32_t{child.byteValue} << 8 * n;
            } else {
                if (n == FEW) {
                    set.clear();
                    for (unsigned i = 0; i < FEW; ++i)
                        set.add(static_cast<std::uint8_t>(few >> 8 * i));
                }
                set.add(child.byteValue);
            }
            ++n;
        }
        return n;
    }
    void assign(const std::array<std::uint64_t, 4>& words) {
        for (std::size_t k = 0; k < 4; ++k)
            bits_[k] = words[k];
        useSet_ = true;
    }
    void clear() {
        useSet_ = false;
        first_ = NO_SLOT;
    }

  private:
    // 1 when a list entry is in the set. An entry's low nine bits index the set, whose words past
    // the bytes are always zero, so the test needs no range check.
    unsigned holds(std::int16_t e) const {
        const unsigned i = static_cast<std::uint16_t>(e) & 511u;
        return static_cast<unsigned>(bits_[i >> 6] >> (i & 63)) & 1u;
    }

    static constexpr std::int16_t NO_BYTE = -2;  // equals no entry

    std::array<std::uint64_t, 8> bits_{};  // with useSet_: bytes in words 0..3
    bool useSet_ = false;
    std::int16_t keep_ = NO_BYTE;
    // Otherwise the first child's slot (NO_SLOT: nothing is excluded) in its range.
    std::uint8_t first_ = NO_SLOT;
    const PoolNode* range_ = nullptr;
};

// The encoder's rank for a phrase.
struct Rank {
    bool listHit;    // the rank names the head byte itself, not an escape
    unsigned value;  // 1..9
};

// What a rank names, for the decoder.
struct RankedHead {
    bool listHit;
    // The head byte on a hit; otherwise 0 for ESCAPE_SINGLE, 1 for ESCAPE_EXTENDED. Either way
    // the head follows as a literal.
    unsigned value;
};

class RecencyLists {
  public:
    using Entries = std::array<std::int16_t, LIST_ENTRIES + 1>;

    RecencyLists() { initialize(); }

    // Every list: ESCAPE_SINGLE on top, ESCAPE_EXTENDED below it, the rest empty.
    void initialize();

    // Encoder: the rank of head (extended: the phrase is longer than one byte) in c's list. A
    // one-byte phrase always names ESCAPE_SINGLE.
    Rank rankOfHead(std::uint8_t c, const ExclusionSet& excluded, std::uint8_t head, bool extended);

    // Decoder: what rank names in c's list; false when it names nothing.
    bool headAtRank(std::uint8_t c, const ExclusionSet& excluded, unsigned rank,
                    RankedHead& out) const;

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

// The hot list operations, here so that the coder loops can inline them (forcibly those the
// encoder calls from both its one-stage loop and its second stage, where the compiler would
// otherwise keep them out of line).

namespace list_detail {

// The number of set bits of a 16-bit value, without the population-count instruction that not
// every x86-64 has.
constexpr int countBits16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

// 1 when a equals b, else 0, as a value rather than a branch.
constexpr unsigned same(int a, int b) {
    return static_cast<unsigned>(a == b);
}

// For each set of entries that count (bit i - 1 for entry i), their numbers from the top down,
// four bits each; 0 past the last.
inline constexpr unsigned RANKS_LISTED = 15;
inline constexpr std::array<std::uint64_t, 1u << LIST_ENTRIES> COUNTING_FROM_TOP = [] {
    std::array<std::uint64_t, 1u << LIST_ENTRIES> table{};
    for (unsigned m = 0; m < table.size(); ++m) {
        unsigned k = 0;
        for (unsigned i = LIST_ENTRIES; i >= 1; --i)
            if ((m >> (i - 1)) & 1) table[m] |= std::uint64_t{i} << 4 * k++;
    }
    return table;
}();
static_assert(4 * RANKS_LISTED <= 64, "every rank a code can send has a field");

// The lane operations over a list's entries 1..LIST_ENTRIES (`list` is entries[0]'s address): bit i
// of a mask stands for entry i. `plain` is the reference, `sse2` the same results with entries
// 1..8 in one register; `lanes` is the one the coders use.
namespace plain {

// The entries equal to v.
inline unsigned equalMask(const std::int16_t* list, int v) {
    unsigned bits = 0;
    for (unsigned i = 1; i <= LIST_ENTRIES; ++i)
        bits |= same(list[i], v) << i;
    return bits;
}

// The entries that are s or empty (negative).
inline unsigned emptyOrMask(const std::int16_t* list, std::int16_t s) {
    unsigned bits = 0;
    for (unsigned i = 1; i <= LIST_ENTRIES; ++i)
        bits |= (static_cast<unsigned>(list[i] < 0) | same(list[i], s)) << i;
    return bits;
}

// From the lowest entry that holds esc on (none: from entry LIST_ENTRIES), every entry below
// LIST_ENTRIES takes the entry above it; entry LIST_ENTRIES is left for the caller.
inline void closeUpFrom(std::int16_t* list, std::int16_t esc) {
    unsigned i = 1;
    while (i < LIST_ENTRIES && list[i] != esc)
        ++i;
    for (; i < LIST_ENTRIES; ++i)
        list[i] = list[i + 1];
}

}  // namespace plain

#ifdef VORNIC_LIST_SSE2
namespace sse2 {

static_assert(LIST_ENTRIES == 9, "entries 1..8 fill one register, entry 9 is tested alone");

inline __m128i loadLow(const std::int16_t* list) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + 1));
}

// Lanes 0..7 (entries 1..8) of a lane-wise comparison as bits 0..7.
inline unsigned laneBits(__m128i eq) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(eq, eq)) & 0xFF);
}

inline unsigned equalMask(const std::int16_t* list, int v) {
    const __m128i eq = _mm_cmpeq_epi16(loadLow(list), _mm_set1_epi16(static_cast<std::int16_t>(v)));
    return laneBits(eq) << 1 | same(list[LIST_ENTRIES], v) << LIST_ENTRIES;
}

inline unsigned emptyOrMask(const std::int16_t* list, std::int16_t s) {
    const __m128i low = loadLow(list);
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(low, _mm_set1_epi16(s)),
                                      _mm_cmplt_epi16(low, _mm_setzero_si128()));
    const std::int16_t top = list[LIST_ENTRIES];
    return laneBits(stop) << 1 | (static_cast<unsigned>(top < 0) | same(top, s)) << LIST_ENTRIES;
}

// The escape's lane is found, and every lane from it on takes the entry above, without a branch.
inline void closeUpFrom(std::int16_t* list, std::int16_t esc) {
    __m128i* const at = reinterpret_cast<__m128i*>(list + 1);
    const __m128i low = _mm_loadu_si128(at);
    const __m128i isEsc = _mm_cmpeq_epi16(low, _mm_set1_epi16(esc));
    const auto below = std::countr_zero(laneBits(isEsc) | 0x100u);
    const __m128i above = _mm_insert_epi16(_mm_srli_si128(low, 2), list[LIST_ENTRIES], 7);
    const __m128i moves = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm_set1_epi16(static_cast<std::int16_t>(below - 1)));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(moves, above), _mm_andnot_si128(moves, low)));
}

}  // namespace sse2
namespace lanes = sse2;
#else
namespace lanes = plain;
#endif

}  // namespace list_detail

inline unsigned ExclusionSet::entryMask(const std::int16_t* list) const {
    unsigned mask = 0;
    if (useSet_) {
        // The entries have no pattern, so each is tested and the results combined without a
        // branch per entry.
        for (unsigned i = 1; i <= LIST_ENTRIES; ++i)
            mask |= holds(list[i]) << i;
        return mask;
    }
    for (std::uint8_t c = first_; c != NO_SLOT; c = range_[c].rightSlot) {
        // Holders and the kept byte come in no pattern: both tests without a branch.
        const PoolNode& child = range_[c];
        const std::int16_t byte = child.byteValue;
        const int counts =
            static_cast<int>(child.link < HOLDER_LINK) & static_cast<int>(byte != keep_);
        mask |= list_detail::lanes::equalMask(list, NO_BYTE + counts * (byte - NO_BYTE));
    }
    return mask;
}

[[gnu::always_inline]] inline Rank RecencyLists::rankOfHead(std::uint8_t c,
                                                            const ExclusionSet& excluded,
                                                            std::uint8_t head, bool extended) {
    // The list is short and its contents have no pattern, so every entry is tested and the
    // results are combined in masks, without a branch per entry.
    const Entries& list = entries_[c];
    const int esc = extended ? ESCAPE_EXTENDED : ESCAPE_SINGLE;
    const int target = extended ? head : -2;  // -2 is no entry
    // Bit i stands for entry i.
    const unsigned skip = excluded.entryMask(list.data());
    const unsigned hits = list_detail::lanes::equalMask(list.data(), target);
    const unsigned escAt = list_detail::lanes::equalMask(list.data(), esc);
    // A longer phrase names its head's topmost entry if there is one, otherwise the escape (each
    // escape is in every list once). The rank counts from the top and skips the excluded
    // entries at and above the named one; an escape is never excluded.
    const int top = std::bit_width(hits | 1u) - 1;
    const int named = hits != 0 ? top : std::countr_zero(escAt);
    return {hits != 0, LIST_ENTRIES + 1 - named - list_detail::countBits16(skip >> named)};
}

inline bool RecencyLists::headAtRank(std::uint8_t c, const ExclusionSet& excluded, unsigned rank,
                                     RankedHead& out) const {
    const Entries& list = entries_[c];
    const unsigned skip = excluded.entryMask(list.data());  // bit i stands for entry i
    std::int16_t e = EMPTY_ENTRY;
    if (rank >= 1 && rank <= list_detail::RANKS_LISTED) {
        // The entries that count (bit i - 1 for entry i); the table names the rank-th of them
        // from the top.
        const unsigned counting = ((1u << LIST_ENTRIES) - 1) & ~(skip >> 1);
        const auto i = static_cast<std::size_t>(
            list_detail::COUNTING_FROM_TOP[counting] >> 4 * (rank - 1) & 15);
        if (i == 0) return false;
        e = list[i];
    } else {
        unsigned r = rank;
        unsigned i = LIST_ENTRIES;
        while (r > 0) {
            if (i == 0) return false;
            e = list[i];
            if (((skip >> i) & 1u) == 0) --r;
            --i;
        }
    }
    // Anything below the escapes names a head byte. An encoder never ranks an empty entry; a
    // damaged stream that does names byte 255, its low byte, and decoding goes on from there.
    if (e < ESCAPE_SINGLE) {
        out = {true, static_cast<std::uint8_t>(e)};
    } else {
        out = {false, static_cast<unsigned>(e - ESCAPE_SINGLE)};
    }
    return true;
}

[[gnu::always_inline]] inline void RecencyLists::noteHead(std::uint8_t c, std::uint8_t s) {
    Entries& list = entries_[c];
    // The topmost entry that is empty or s, 0 for none.
    const unsigned stops = list_detail::lanes::emptyOrMask(list.data(), s);
    const auto i = static_cast<std::size_t>(std::bit_width(stops | 1u) - 1);
    if (i >= 1 && list[i] == EMPTY_ENTRY) {
        list[i] = s;  // the top of the empty block; the cursor stays
        return;
    }
    std::int16_t& cursor = replaceCursor_[c];
    if (i >= 1) {
        if (i < LIST_ENTRIES) std::swap(list[i], list[i + 1]);
        cursor = 0;
        return;
    }
    // A full list without s: overwrite a byte entry, counted upward from entries[1]. The cursor
    // cycles 0..3 (the lowest byte entry each time), then -4..-1 (the 1st to 4th): five times the
    // lowest, then the 2nd, 3rd and 4th.
    int which = 1;
    if (cursor >= 0) {
        if (++cursor == 4) cursor = -4;
    } else {
        ++cursor;
        which = cursor + 4;
    }
    std::size_t j = 1;
    for (;; ++j) {
        if (list[j] < ESCAPE_SINGLE && --which == 0) break;
    }
    list[j] = s;
}

[[gnu::always_inline]] inline void RecencyLists::raiseEscape(std::uint8_t c, bool extended) {
    Entries& list = entries_[c];
    const std::int16_t esc = extended ? ESCAPE_EXTENDED : ESCAPE_SINGLE;
    list_detail::lanes::closeUpFrom(list.data(), esc);
    list[LIST_ENTRIES] = esc;
}

// Rank r (1..255) as its gamma code: floor(log2 r) zero bits, then r's significant bits.
inline void putRank(BitWriter& out, unsigned rank) {
    const auto z = static_cast<unsigned>(std::bit_width(rank)) - 1;
    out.putShort(rank, 2 * z + 1);
}

// getRank bit by bit, where the window may run into the next block.
template <class Reader>
bool getRankSlowly(BitReader<Reader>& in, unsigned& rank) {
    unsigned z = 0;
    while (in.getBit() == 0) {
        if (++z > GAMMA_MAX_ZEROS) return false;
    }
    rank = 1;
    for (unsigned i = 0; i < z; ++i)
        rank = 2 * rank + in.getBit();
    return true;
}

// Reads a rank code; false on a code with more than GAMMA_MAX_ZEROS leading zeros, which no rank
// has (the failing zero is the last bit read).
template <class Reader>
inline bool getRank(BitReader<Reader>& in, unsigned& rank) {
    in.fill();
    if (in.available() < 2 * GAMMA_MAX_ZEROS + 1) return getRankSlowly(in, rank);
    // The longest code, or the failing zero, is within the window: one look.
    const auto zeros = static_cast<unsigned>(std::countl_zero(in.peek()));
    if (zeros > GAMMA_MAX_ZEROS) {
        in.consume(GAMMA_MAX_ZEROS + 1);
        return false;
    }
    const unsigned length = 2 * zeros + 1;
    rank = static_cast<unsigned>(in.peek() >> (64 - length));
    in.consume(length);
    return true;
}

}  // namespace vornic::core::v8
