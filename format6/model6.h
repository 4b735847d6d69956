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
    alignas(64) PhraseTrie trie;  // apart from the coding's state: see the encoders' two stages
};

// Tokens sent before the lists are used: their phrases are single bytes, sent as literals.
inline constexpr std::uint8_t WARMUP_TOKENS = 2;

// The longest token: a rank code (at most RANK_LITERAL ones and a zero; a fifth one ends a bad
// code), a literal, and a slot byte. A decoder with this many bits in hand never runs out inside
// a token; an encoder step writes at most this many.
inline constexpr unsigned MAX_TOKEN_BITS = RANK_LITERAL + 1 + AdaptiveHuffman::MAX_CODE_BITS + 8;
static_assert(MAX_TOKEN_BITS == 268);

}  // namespace vornic::core::v6
