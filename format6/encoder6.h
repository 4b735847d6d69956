// The 6V encoder: cuts the input into trie phrases with a lookahead of one phrase and writes one
// token per phrase.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "common/token_queue.h"
#include "format6/byte_reader6.h"
#include "format6/child_index.h"
#include "format6/model6.h"

namespace vornic::core::v6 {

// The encoder's lookahead: the input bytes a search may still look at, by position modulo the
// ring's size.
inline constexpr std::uint32_t RING_SIZE = 512;
inline constexpr std::uint32_t RING_MASK = RING_SIZE - 1;
static_assert((RING_SIZE & RING_MASK) == 0, "ring positions are reduced with a mask");
using Ring = std::array<std::uint8_t, RING_SIZE>;

// Context index of the phrase that starts at ring position `position`.
inline std::uint16_t contextHash(const Ring& ring, std::uint32_t position) {
    return contextHash(ring[(position - 1) & RING_MASK], ring[(position - 2) & RING_MASK]);
}

class Encoder {
  public:
    // One run from in to out, with a fresh model.
    Encoder(InputSource& in, OutputSink& out) : reader_(in), writer_(out), bits_(writer_) {}

    // Codes the whole input.
    Status run();
    // The same bytes in two stages once `after` bytes are read and more follow
    // (common/stage_thread.h): this thread parses, a second one codes the tokens it is sent
    // through queue.
    Status run(TokenQueue& queue, std::uint64_t after);

    Model& model() { return model_; }

    // The step interface of the library's incremental calls (common/incremental.h): run() is
    // start(), steps() while more(), then finish(). steps(n) codes up to n phrases and holds
    // the one copy of the loop, so that nextPhrase is inlined once.
    static constexpr std::size_t MAX_STEP_INPUT = MAX_PHRASE;
    static constexpr std::size_t MAX_STEP_OUTPUT = (31 + MAX_TOKEN_BITS + 7) / 8;
    bool start();
    bool more() const { return !drained_; }
    Status steps(std::uint64_t n);
    void finish();
    // Input bytes past the reader's position that the next start() or step() may read: a
    // search looks up to 2 * MAX_PHRASE bytes past the current phrase's start.
    std::size_t lookahead() const {
        if (end_ != UINT32_MAX) return 0;
        const std::uint32_t target = phraseStart_ + 2 * MAX_PHRASE;
        return reader_.position() == 0 ? target + 1 : target - filled_;
    }
    static_assert(2 * MAX_PHRASE + 1 < ByteReader::BLOCK_SIZE, "the lookahead fits a block");
    ByteReader& reader() { return reader_; }
    ByteWriter& writer() { return writer_; }

  private:
    // A phrase as the coding of its token needs it: all the parse tells the second stage.
    struct Token {
        std::uint16_t context;
        std::uint8_t head;
        std::uint8_t slot;  // with multi
        bool multi;         // two bytes or more
    };

    // Searches the next phrase, which may cut the current one, emits the current phrase's token
    // and teaches the trie; the next phrase becomes the current one. emit(token) codes the token
    // or sends it to the second stage.
    template <class Emit>
    void nextPhrase(Emit&& emit);
    void searchNextPhrase();
    void shortenPhrase(std::uint32_t cut);
    Token currentToken(std::uint16_t context) const {
        return {context, phraseHead_, phraseSlot_, phraseLength_ >= 2};
    }
    // The second stage: writes a token, then the lists and the literal coder learn from it.
    void codeToken(const Token& token);
    bool writeToken(const Token& token);
    struct CodeHere;
    struct SendOn;
    // The two stages' loops: parse puts a record per token, code takes them.
    bool parse(TokenQueue::Producer& producer);
    void code(TokenQueue::Consumer& consumer);
    void learnPhrase(bool newNodeWanted, std::uint8_t nextByte, std::uint8_t protectA);

    // Reads input into the ring up to position phraseStart_ + 2 * MAX_PHRASE, as far as any
    // match of this search can look, or up to the end.
    void fillRing();
    // A walk's step: on a child, moves to it and to the next position.
    static bool takeChild(std::uint8_t child, std::uint8_t& slot, std::uint32_t& pos) {
        if (child == NO_SLOT) return false;
        slot = child;
        ++pos;
        return true;
    }

    // Child of the node in slot `slot` of range head (depth 0: the root head itself) by value.
    std::uint8_t childOf(std::uint8_t head, std::uint32_t depth, std::uint8_t slot,
                         std::uint8_t value) const {
        if (depth == 0) return model_.trie.rootChild(head, value);
        return index_.find(model_.trie, head, slot, value);
    }

    ByteReader reader_;
    // What only the coding of the tokens touches (the model's literal coder and lists too), on
    // cache lines of its own: with two stages another thread writes it for every token.
    alignas(64) ByteWriter writer_;
    BitWriter bits_;
    std::uint8_t warmup_ = WARMUP_TOKENS;
    Model model_;
    alignas(64) ChildIndex index_;

    // Input byte number p sits in ring_[p mod 512] while it may still be needed. A match covers
    // at most MAX_PHRASE bytes and candidates start at most MAX_PHRASE bytes into the current
    // phrase, so readEnd_ - phraseStart_ stays below the ring size.
    Ring ring_{};
    static_assert(2 * MAX_PHRASE < RING_SIZE, "the ring must hold a phrase and the next match");
    // Slot of the deepest node matched from each candidate start (offset from phraseStart_),
    // or that start's byte when only the byte itself matched.
    std::array<std::uint8_t, MAX_PHRASE + 1> reachSlot_{};
    // Slots of the chain of copies of one head byte, by depth; valid during one search.
    std::array<std::uint8_t, MAX_PHRASE> chain_{};

    std::uint32_t phraseStart_ = 0;  // 0..511
    std::uint32_t phraseLength_ = 1;
    std::uint8_t phraseHead_ = 0;
    std::uint8_t phraseSlot_ = 0;  // node slot, or the byte itself for a one-byte phrase
    std::uint32_t readEnd_ = 0;    // position of the last byte a match looked at
    // The ring holds input up to position filled_. The input ends before position end_ (read
    // there, it was not data); until the end is met end_ is past every position in use. A
    // match that reaches end_ stops the search, as if it had read there itself: drained_.
    std::uint32_t filled_ = 0;
    std::uint32_t end_ = UINT32_MAX;
    bool drained_ = false;
    std::uint32_t bestStart_ = 0;

    bool firstPhrase_ = true;  // the parse's count; warmup_ is the coding's
    std::uint8_t protectedNext_ = NO_SLOT;
    std::uint8_t previousHead_ = 0;
    std::uint8_t previousSlot_ = 0;
    std::uint32_t previousLength_ = 0;
};

}  // namespace vornic::core::v6
