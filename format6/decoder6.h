// The 6V decoder, one token at a time: reads a token, checks it against the model, spells its
// phrase and makes the encoder's model updates, the trie update one token late.
#pragma once

#include <cstdint>
#include <span>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "format6/model6.h"

namespace vornic::v6 {

class Decoder6 {
  public:
    Decoder6(Model6& model, BitReader<ByteReader6>& in) : model_(model), in_(in) {}

    // Decodes the next token. Ok: phrase() holds its bytes. UnexpectedEnd: the stream ended
    // inside the token, which is dropped. BadPosition, InvalidFormat: the token is damaged. After
    // anything but Ok the decoder must not be called again.
    Status next();

    std::span<const std::uint8_t> phrase() const { return {ring_.data(), phraseLength_}; }

  private:
    bool drained() const { return in_.byteReader().drained(); }

    Model6& model_;
    BitReader<ByteReader6>& in_;

    // Cells 0..phraseLength_-1: the phrase decoded last, in reading order; cell 511: the last
    // byte of the phrase before it. Phrases are at most MAX_PHRASE bytes, so they never meet.
    Ring ring_{};
    static_assert(MAX_PHRASE < RING_SIZE - 1);
    std::uint32_t phraseLength_ = 0;
    std::uint16_t context_ = 0;  // context of the next token; first used by the third

    // The previous phrase: its head, its slot (the byte itself for a single byte) and the base
    // of its range (0 for a single byte), so prevBase_ + prevSlot_ is its node.
    std::uint8_t prevHead_ = 0;
    std::uint8_t prevSlot_ = 0;
    std::uint16_t prevBase_ = 0;
    std::uint8_t warmup_ = WARMUP_TOKENS;
    bool started_ = false;  // a previous phrase exists
};

}  // namespace vornic::v6
