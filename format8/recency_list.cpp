#include "format8/recency_list.h"

#include <emmintrin.h>

#include <bit>
#include <utility>

namespace vornic::v8 {

void RecencyLists::init() {
    for (Entries& e : entries_) {
        e.fill(EMPTY_ENTRY);
        e[0] = 0;
        e[8] = ESCAPE_EXTENDED;
        e[9] = ESCAPE_SINGLE;
    }
    replaceCursor_.fill(0);
}

namespace {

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
constexpr int RANKS_LISTED = 15;
constexpr std::array<std::uint64_t, 1u << LIST_TOP> COUNTING_FROM_TOP = [] {
    std::array<std::uint64_t, 1u << LIST_TOP> table{};
    for (unsigned m = 0; m < table.size(); ++m) {
        int k = 0;
        for (int i = LIST_TOP; i >= 1; --i)
            if ((m >> (i - 1)) & 1) table[m] |= std::uint64_t(i) << 4 * k++;
    }
    return table;
}();
static_assert(4 * RANKS_LISTED <= 64, "every rank a code can send has a field");

}  // namespace

Rank RecencyLists::rankOfHead(std::uint8_t c, const ExclusionSet& excluded, std::uint8_t head,
                              bool extended) {
    // The list is short and its contents have no pattern, so every entry is tested and the
    // results are combined in masks, without a branch per entry.
    const Entries& list = entries_[c];
    const int esc = extended ? ESCAPE_EXTENDED : ESCAPE_SINGLE;
    const int target = extended ? head : -2;  // -2 is no entry
    unsigned skip = 0;
    if (!excluded.empty()) {
        for (int i = 1; i <= LIST_TOP; ++i)
            skip |= excluded.holds(list[static_cast<std::size_t>(i)]) << i;
    }
    // Entries 1..8 are compared in one step; bit i stands for entry i.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list.data() + 1));
    const auto matches = [&](int v) {
        const __m128i eq = _mm_cmpeq_epi16(low, _mm_set1_epi16(static_cast<std::int16_t>(v)));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(eq, eq)) & 0xFF);
        return bits << 1 | same(list[LIST_TOP], v) << LIST_TOP;
    };
    const unsigned hits = matches(target);
    const unsigned escAt = matches(esc);
    // A longer phrase names its head's topmost entry if there is one, otherwise the escape (each
    // escape is in every list once). The rank counts from the top and skips the excluded
    // entries at and above the named one; an escape is never excluded.
    const int top = std::bit_width(hits | 1u) - 1;
    const int named = hits != 0 ? top : std::countr_zero(escAt);
    return {hits != 0, LIST_LENGTH - named - countBits16(skip >> named)};
}

bool RecencyLists::headAtRank(std::uint8_t c, const ExclusionSet& excluded, int rank,
                              RankedHead& out) const {
    const Entries& list = entries_[c];
    std::int16_t e = EMPTY_ENTRY;
    if (rank >= 1 && rank <= RANKS_LISTED) {
        // The entries that count (bit i - 1 for entry i), tested without a branch per entry; the
        // table names the rank-th of them from the top.
        unsigned counting = (1u << LIST_TOP) - 1;
        if (!excluded.empty()) {
            for (int i = 1; i <= LIST_TOP; ++i)
                counting ^= excluded.holds(list[static_cast<std::size_t>(i)]) << (i - 1);
        }
        const auto i = static_cast<std::size_t>(COUNTING_FROM_TOP[counting] >> 4 * (rank - 1) & 15);
        if (i == 0) return false;
        e = list[i];
    } else {
        int r = rank;
        int i = LIST_TOP;
        while (r > 0) {
            if (i == 0) return false;
            e = list[static_cast<std::size_t>(i)];
            if (!excluded.holdsEntry(e)) --r;
            --i;
        }
    }
    // Anything below the escapes names a head byte. An encoder never ranks an empty entry; a
    // damaged stream that does names byte 255, its low byte, and decoding goes on from there.
    if (e < ESCAPE_SINGLE) {
        out = {true, e};
    } else {
        out = {false, e - ESCAPE_SINGLE};
    }
    return true;
}

void RecencyLists::noteHead(std::uint8_t c, std::uint8_t s) {
    Entries& list = entries_[c];
    // The topmost entry that is empty or s, 0 for none; entries 1..8 are tested in one step.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list.data() + 1));
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(low, _mm_set1_epi16(s)),
                                      _mm_cmplt_epi16(low, _mm_setzero_si128()));
    const std::int16_t top = list[LIST_TOP];
    const unsigned stops =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(stop, stop)) & 0xFF) << 1 |
        (static_cast<unsigned>(top < 0) | same(top, s)) << LIST_TOP;
    const auto i = static_cast<std::size_t>(std::bit_width(stops | 1u) - 1);
    if (i >= 1 && list[i] == EMPTY_ENTRY) {
        list[i] = s;  // the top of the empty block; the cursor stays
        return;
    }
    std::int16_t& cursor = replaceCursor_[c];
    if (i >= 1) {
        if (i < LIST_TOP) std::swap(list[i], list[i + 1]);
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

void RecencyLists::raiseEscape(std::uint8_t c, bool extended) {
    Entries& list = entries_[c];
    const std::int16_t esc = extended ? ESCAPE_EXTENDED : ESCAPE_SINGLE;
    // Entries 1..8 in one register: the escape's lane is found, and every lane from it on takes
    // the entry above, without a branch.
    __m128i* const at = reinterpret_cast<__m128i*>(list.data() + 1);
    const __m128i low = _mm_loadu_si128(at);
    const __m128i isEsc = _mm_cmpeq_epi16(low, _mm_set1_epi16(esc));
    const auto below = std::countr_zero(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(isEsc, isEsc)) & 0xFF) | 0x100u);
    const __m128i above = _mm_insert_epi16(_mm_srli_si128(low, 2), list[LIST_TOP], 7);
    const __m128i moves = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                          _mm_set1_epi16(static_cast<std::int16_t>(below - 1)));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(moves, above), _mm_andnot_si128(moves, low)));
    list[LIST_TOP] = esc;
}

}  // namespace vornic::v8
