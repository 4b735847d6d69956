/*
 * Resets the ranked head-byte lists.
 */
#include "format6/candidate_list.h"

namespace vornic::core::v6 {

void CandidateLists::initialize() {
    // Byte scans overwrite the final 0 before reading it.
    for (Entries& list : lists_)
        list = {EMPTY_ENTRY, EMPTY_ENTRY, EMPTY_ENTRY, ESCAPE, 0};
}

}  // namespace vornic::core::v6
