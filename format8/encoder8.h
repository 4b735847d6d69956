// The 8V encoder: cuts the input greedily into phrases along the tries, sends each as a rank, a
// head literal and a slot byte, and teaches the model one new node per phrase.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/status.h"
#include "common/token_queue.h"
#include "format8/byte_reader8.h"
#include "format8/model8.h"
#include "format8/root_index.h"

namespace vornic::core::v8 {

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
    bool start() {
        phraseBuf_[0] = reader_.readByte();
        extLen_ = 0;
        return !reader_.exhausted();
    }
    bool more() const { return !reader_.exhausted(); }
    Status steps(std::uint64_t n);
    void finish() { bits_.finish(); }
    // Input bytes past the reader's position that the next start() or step() may read: a
    // phrase and the byte that ends it, or a string tried to one byte past its end, stay
    // within PHRASE_BUFFER bytes past the phrase's head.
    std::size_t lookahead() const {
        if (reader_.position() == 0) return 1;
        return reader_.exhausted() ? 0 : PHRASE_BUFFER;
    }
    static_assert(PHRASE_BUFFER < ByteReader::REFILL_SIZE, "the lookahead fits a block");
    ByteReader& reader() { return reader_; }
    ByteWriter& writer() { return writer_; }

  private:
    enum Extension { NONE, BY_NODE, BY_STRING };

    // A phrase as the coding of its token group needs it, with the exclusions of its rank: all
    // the parse tells the second stage.
    struct Token {
        std::uint8_t head;
        std::uint8_t slot;     // with extended
        std::uint8_t context;  // the previous phrase's last byte
        bool extended;         // two bytes or more
        bool first;            // no rank to take
        bool last;             // written, not learned from
    };

    // Codes the phrase that starts with phraseBuf_[0]: extends it along the tries, emits its
    // token and, unless the input ended, teaches the tries; the byte that ended it is left in
    // phraseBuf_[0]. emit(token, excluded) codes the token or sends it to the second stage.
    template <class Emit>
    Status nextPhrase(Emit&& emit);
    // The second stage: writes a token group, then the lists and the literal coder learn from
    // it.
    void codeToken(const Token& token, const ExclusionSet& excluded);
    struct CodeHere;
    struct SendOn;
    // The two stages' loops: parse puts a record per token, code takes them.
    bool parse(TokenQueue::Producer& producer, Status& status);
    void code(TokenQueue::Consumer& consumer);
    Extension extendMatch(std::uint8_t y, std::uint16_t base, std::uint8_t& slot);
    bool matchString(const PoolNode& holder, std::uint8_t y);

    ByteReader reader_;
    // What only the coding of the tokens touches (the model's literal coder and lists too), on
    // cache lines of its own: with two stages another thread writes it for every token.
    alignas(64) ByteWriter writer_;
    BitWriter bits_;
    Model model_;
    alignas(64) ExclusionSet excluded_;
    RootIndex roots_;
    // The current phrase from its head byte; bytes read ahead while trying a string follow it.
    std::array<std::uint8_t, PHRASE_BUFFER> phraseBuf_{};
    int extLen_ = 0;  // bytes of the phrase after its head byte
    // Where the failed extension of a slot node stopped: the last child whose byte is not above
    // the lookahead, NO_SLOT for none. The new node goes right after it, unless a sweep came
    // between.
    std::uint8_t place_ = NO_SLOT;
    // The previous phrase: its final node (prevBase_ + prevSlot_, the root for a single byte)
    // and its last byte, the context of the next rank.
    std::uint16_t prevBase_ = 0;
    std::uint8_t prevSlot_ = 0;
    std::uint8_t listContext_ = 0;
    bool firstPhrase_ = true;
};

}  // namespace vornic::core::v8
