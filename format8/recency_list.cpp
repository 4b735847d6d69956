#include "format8/recency_list.h"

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

Rank RecencyLists::rankOfHead(std::uint8_t c, const ExclusionSet& excluded, std::uint8_t head,
                              bool extended) {
    Entries& list = entries_[c];
    std::int16_t target = ESCAPE_SINGLE;
    std::int16_t esc = ESCAPE_SINGLE;
    if (extended) {
        target = head;
        esc = ESCAPE_EXTENDED;
        list[0] = head;  // sentinel: the search stops at index 0 at the latest
    }
    int escPos = 0;
    int skipped = 0;
    int skippedAboveEsc = 0;
    int i = LIST_TOP;
    for (;; --i) {
        const std::int16_t e = list[static_cast<std::size_t>(i)];
        if (e == esc) {
            escPos = i;
        } else if (excluded.holdsEntry(e)) {
            ++skipped;
            if (escPos == 0) ++skippedAboveEsc;
        }
        if (e == target) break;
    }
    if (i >= 1 && extended) return {true, LIST_LENGTH - i - skipped};
    return {false, LIST_LENGTH - escPos - skippedAboveEsc};
}

bool RecencyLists::headAtRank(std::uint8_t c, const ExclusionSet& excluded, int rank,
                              RankedHead& out) const {
    const Entries& list = entries_[c];
    int r = rank;
    int i = LIST_TOP;
    std::int16_t e = EMPTY_ENTRY;
    while (r > 0) {
        if (i == 0) return false;
        e = list[static_cast<std::size_t>(i)];
        if (!excluded.holdsEntry(e)) --r;
        --i;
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
    list[0] = s;
    std::size_t i = LIST_TOP;
    while (list[i] >= 0 && list[i] != s)
        --i;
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
    std::size_t i = LIST_TOP;
    while (list[i] != esc)
        --i;
    for (; i < LIST_TOP; ++i)
        list[i] = list[i + 1];
    list[LIST_TOP] = esc;
}

}  // namespace vornic::v8
