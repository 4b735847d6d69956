// Everything the 8V encoder and decoder keep in step: the literal coder, the recency lists, the
// node pool and the auxiliary dictionary. One instance per run, changed in the same order by both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/adaptive_huffman.h"
#include "common/slot_ranges.h"
#include "format8/aux_dictionary.h"
#include "format8/node_pool.h"
#include "format8/recency_list.h"

namespace vornic::core::v8 {

// A phrase has at most MAX_PHRASE bytes: every byte after the head is a node of one range or a
// byte moved out of such nodes. The encoder's read-ahead while matching a string also stays
// below index MAX_PHRASE + 1: the holder's depth and string length add up to at most 254, and it
// reads one byte past the string.
inline constexpr std::size_t PHRASE_BUFFER = MAX_PHRASE + 1;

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

// The longest token group: a rank code (a gamma code of at most 2 * GAMMA_MAX_ZEROS + 1 bits;
// a bad one ends at its extra zero, and the byte after its own decides how it reads), a literal,
// and a slot byte. A decoder with this many bits in hand never runs out inside a group; an
// encoder step writes at most this many.
inline constexpr unsigned MAX_TOKEN_BITS =
    2 * GAMMA_MAX_ZEROS + 1 + AdaptiveHuffman::MAX_CODE_BITS + 8;
static_assert(MAX_TOKEN_BITS == 270);
// A rank code that names nothing, the rest of its last byte and the byte after it, which the
// decoder looks at to tell damage from the end, fit in that many too.
static_assert(2 * GAMMA_MAX_ZEROS + 1 + 7 + 8 <= MAX_TOKEN_BITS);

struct Model {
    AdaptiveHuffman huffman;
    RecencyLists lists;
    alignas(64) NodePool pool;  // apart from the coding's state: see the encoders' two stages
    AuxDictionary aux;
    ModelStats stats;
};

}  // namespace vornic::core::v8
