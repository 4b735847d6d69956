// The 6V decoder, one token at a time: reads a token, checks it against the model, spells its
// phrase and makes the encoder's model updates, the trie update one token late.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/bit_io.h"
#include "common/status.h"
#include "format6/byte_reader6.h"
#include "format6/model6.h"

namespace vornic::core::v6 {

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
    // Non-root node i: seen[i] holds its phrase's length (top byte) and where it was last
    // written (bits 0..23: one past its last position, modulo 2^24). Set when the node is
    // linked, so valid for every live node. The age (end - position) modulo 2^24 is the true
    // age while that is below 2^24: every SWEEP_SLIDES slides (at most 2^21 bytes) an entry
    // older than 2^22 is set back to age 2^23, far outside the window, so no age reaches 2^24.
    std::array<std::uint32_t, TRIE_NODES> seen{};
    std::uint32_t slides = 0;

    static constexpr unsigned POSITION_BITS = 24;
    static constexpr std::uint32_t POSITION_MASK = (1u << POSITION_BITS) - 1;
    static constexpr std::uint32_t SWEEP_SLIDES = 32;
    static_assert(SWEEP_SLIDES * KEEP <= 1u << (POSITION_BITS - 3));

    void remember(std::uint32_t node, unsigned length, std::uint32_t endPosition) {
        seen[node] = (static_cast<std::uint32_t>(length) << 24) | (endPosition & POSITION_MASK);
    }
    void sweep() {
        for (std::uint32_t& e : seen) {
            if (((end - e) & POSITION_MASK) >= 1u << (POSITION_BITS - 2))
                e = (e & ~POSITION_MASK) | ((end - (1u << (POSITION_BITS - 1))) & POSITION_MASK);
        }
    }
};
static_assert(MAX_PHRASE <= 255, "phrase lengths fit the top byte of a seen entry");
static_assert(PhraseWindow::SIZE < 1u << (PhraseWindow::POSITION_BITS - 2),
              "the window is younger than any swept entry");

class Decoder {
  public:
    // One run from in to out, with a fresh model, restoring at most uncompressedLength bytes.
    Decoder(InputSource& in, OutputSink& out, std::int32_t uncompressedLength)
        : reader_(in), bits_(reader_), writer_(out), limit_(uncompressedLength) {}

    // Decodes tokens until the announced length is restored or a token stops the run, then
    // writes out what was restored and reports the run.
    Status run();

    // Decodes the next token and writes its phrase, cut at the announced length; false when
    // the run ends there: the length is restored, a write failed, or the stream stopped the run
    // and status() says why (UnexpectedEnd: it ended inside the token, which is dropped;
    // BadPosition, InvalidFormat: the token is damaged). While status() is Ok, phrase() holds
    // the token's whole phrase. After false the decoder must not be called again.
    bool next();
    Status status() const { return status_; }

    std::span<const std::uint8_t> phrase() const {
        return {&window_.bytes[window_.end - phraseLength_ - window_.first], phraseLength_};
    }
    // How far into the input the run read: up to the byte holding the last bit it decoded.
    std::uint64_t consumed() const { return bits_.consumedBytes(); }

    Model& model() { return model_; }

    // The step interface of the library's incremental calls (common/incremental.h); the
    // writer holds the output, which takeOutput hands out.
    static constexpr unsigned MAX_TOKEN_BITS = v6::MAX_TOKEN_BITS;
    static_assert((MAX_TOKEN_BITS + 7) / 8 < ByteReader::BLOCK_SIZE, "a token's bytes fit a block");
    // Decodes up to n tokens; false once the run ends.
    bool steps(std::uint64_t n);
    void resume() { status_ = Status::Ok; }
    // Tokens that can run before the output must be taken: each writes at most MAX_PHRASE.
    std::size_t stepsBeforeTake() {
        return writer_.makeRoom(MAX_PHRASE) ? writer_.room() / MAX_PHRASE : 0;
    }
    std::size_t heldOutput() const { return writer_.held(); }
    std::size_t takeOutput(std::uint8_t* dst, std::size_t n) { return writer_.take(dst, n); }
    BitReader<ByteReader>& bits() { return bits_; }
    void holdOutput() { writer_.hold(); }

  private:
    bool step();  // next(), without the call
    bool drained() const { return reader_.drained(); }
    bool stop(Status status) {
        status_ = status;
        return false;
    }
    // Appends the phrase of node index (a root or a live node) to the window; returns its length.
    unsigned appendPhrase(std::uint32_t index);

    ByteReader reader_;
    BitReader<ByteReader> bits_;
    ByteWriter writer_;
    Model model_;
    OutputLimit limit_;
    Status status_ = Status::Ok;
    PhraseWindow window_;

    // The phrase decoded last is the window's last phraseLength_ bytes.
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

}  // namespace vornic::core::v6
