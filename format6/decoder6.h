// The 6V decoder, one token at a time: reads a token, checks it against the model, spells its
// phrase and makes the encoder's model updates, the trie update one token late.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "format6/model6.h"

namespace vornic::v6 {

// The recent output and, per node, where its phrase last appeared in it: a phrase still in the
// window is copied from there, and only an older one is spelled by walking its parent chain.
// Positions count from 2: the window starts with two zero bytes, the context of the first token.
struct PhraseWindow {
    static constexpr std::uint32_t KEEP = 1u << 16;  // history kept when the window slides
    static constexpr std::uint32_t COPY_SLACK = 16;  // phrases are copied in 16-byte pieces
    static constexpr std::uint32_t SIZE = 2 * KEEP;
    static constexpr std::uint32_t START = 2;

    // Byte at position p sits in bytes[p - first] for first <= p < end.
    std::array<std::uint8_t, SIZE + MAX_PHRASE + COPY_SLACK> bytes{};
    std::uint32_t first = 0;
    std::uint32_t end = START;
    // Non-root node i: its phrase was last written at positions seenEnd[i] - length[i] ..
    // seenEnd[i] - 1. Set when the node is linked, so valid for every live node.
    std::array<std::uint32_t, PhraseTrie::NODES> seenEnd{};
    std::array<std::uint8_t, PhraseTrie::NODES> length{};
};
static_assert(MAX_PHRASE <= 255, "phrase lengths fit the byte-wide length table");

class Decoder6 {
  public:
    Decoder6(Model6& model, BitReader<ByteReader6>& in)
        : model_(model), in_(in), window_(std::make_unique<PhraseWindow>()) {}

    // Decodes the next token. Ok: phrase() holds its bytes. UnexpectedEnd: the stream ended
    // inside the token, which is dropped. BadPosition, InvalidFormat: the token is damaged. After
    // anything but Ok the decoder must not be called again.
    Status next();

    std::span<const std::uint8_t> phrase() const {
        return {&window_->bytes[window_->end - phraseLength_ - window_->first], phraseLength_};
    }

  private:
    bool drained() const { return in_.byteReader().drained(); }
    // Appends the phrase of node index (a root or a live node) to the window; returns its length.
    unsigned appendPhrase(std::uint32_t index);

    Model6& model_;
    BitReader<ByteReader6>& in_;

    // The phrase decoded last is the window's last phraseLength_ bytes.
    std::unique_ptr<PhraseWindow> window_;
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
