// The whole 8V model: node pool, auxiliary dictionary and recency lists, allocated once per run
// and changed in the same order by encoder and decoder.
#pragma once

#include <cstdint>

#include "format8/aux_dictionary.h"
#include "format8/node_pool.h"
#include "format8/recency_list.h"

namespace vornic::core::v8 {

// What the model went through during a run; for tests and measurements, never for coding
// decisions.
struct ModelStats {
    std::uint64_t sweeps = 0;         // ranges swept
    std::uint64_t idleSweeps = 0;     // sweeps that freed nothing
    std::uint64_t spills = 0;         // strings written to the dictionary
    std::uint64_t releases = 0;       // strings released with their holders
    std::uint64_t dropped = 0;        // leaves freed without a spill
    std::uint64_t stringTries = 0;    // encoder: input compared with a holder's string
    std::uint64_t stringMatches = 0;  // encoder: ... and the whole string followed
};

struct Model {
    NodePool pool;
    AuxDictionary aux;
    RecencyLists lists;
    ModelStats stats;
};

}  // namespace vornic::core::v8
