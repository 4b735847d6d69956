// Everything the 6V encoder and decoder keep in step: the literal coder, the candidate lists
// and the phrase trie. One instance per run, allocated before the first byte is coded.
#pragma once

#include "common/adaptive_huffman.h"
#include "format6/candidate_list.h"
#include "format6/phrase_trie.h"

namespace vornic::core::v6 {

struct Model {
    AdaptiveHuffman huffman;
    CandidateLists lists;
    PhraseTrie trie;
};

// Tokens sent before the lists are used: their phrases are single bytes, sent as literals.
inline constexpr std::uint8_t WARMUP_TOKENS = 2;

}  // namespace vornic::core::v6
