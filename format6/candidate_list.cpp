#include "format6/candidate_list.h"

namespace vornic::core::v6 {

void CandidateLists::initialize() {
    for (Entries& list : lists_)
        list = {EMPTY_ENTRY, EMPTY_ENTRY, EMPTY_ENTRY, ESCAPE, 0};
}

void CandidateLists::noteHead(std::uint16_t context, std::uint8_t b) {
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

void CandidateLists::raiseEscape(std::uint16_t context) {
    Entries& list = lists_[context];
    unsigned i = 0;
    while (list[i] != ESCAPE)
        ++i;  // always present among cells 0..3
    for (; i > 0; --i)
        list[i] = list[i - 1];
    list[0] = ESCAPE;
}

}  // namespace vornic::core::v6
