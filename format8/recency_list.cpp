/*
 * Resets the recency lists; with nothing excluded, ESCAPE_SINGLE then has rank 1 and
 * ESCAPE_EXTENDED rank 2.
 */
#include "format8/recency_list.h"

namespace vornic::core::v8 {

void RecencyLists::initialize() {
    for (Entries& e : entries_) {
        e.fill(EMPTY_ENTRY);
        e[0] = 0;
        e[8] = ESCAPE_EXTENDED;
        e[9] = ESCAPE_SINGLE;
    }
    replaceCursor_.fill(0);
}

}  // namespace vornic::core::v8
