// The 8V decoder: reads one token group per phrase, spells the phrase from the trie and makes the
// encoder's model changes in the encoder's order. The node the encoder adds after a phrase needs
// the next head byte, so the decoder takes its slot at the same moment and links it one group
// later.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"
#include "common/byte_io.h"
#include "common/slot_ranges.h"
#include "common/status.h"
#include "format8/byte_reader8.h"
#include "format8/model8.h"
#include "format8/recency_list.h"

namespace vornic::core::v8 {

class Decoder {
  public:
    // One run from in to out, with a fresh model, restoring at most uncompressedLength bytes.
    Decoder(InputSource& in, OutputSink& out, std::int32_t uncompressedLength)
        : reader_(in), writer_(out), bits_(reader_), limit_(uncompressedLength) {}

    // Decodes phrases until the announced length is restored or a token group stops the run,
    // then writes out what was restored and reports the run.
    Status run();

    // How far into the input the run read: up to the byte holding the last bit it decoded.
    std::uint64_t consumed() const { return bits_.consumedBytes(); }

    Model& model() { return model_; }

    // The step interface of the library's incremental calls (common/incremental.h). The window
    // holds the output, which takeOutput hands out; it is never handed over to the writer.
    static constexpr unsigned MAX_TOKEN_BITS = v8::MAX_TOKEN_BITS;
    static_assert((MAX_TOKEN_BITS + 7) / 8 < ByteReader::REFILL_SIZE,
                  "a group's bytes fit a block");
    // Decodes up to n groups, the first phrase's included; false once the run ends. run() is
    // this with no bound: the one copy of the loop, so that next() is inlined once.
    bool steps(std::uint64_t n);
    Status status() const { return status_; }
    void resume() { status_ = Status::Ok; }
    // Groups that can run before the output must be taken: each writes at most MAX_PHRASE
    // bytes, and the window's untaken bytes stay below HAND_OVER.
    std::size_t stepsBeforeTake() const { return (HAND_OVER - 1 - heldOutput()) / MAX_PHRASE; }
    std::size_t heldOutput() const { return written_ - handed_; }
    std::size_t takeOutput(std::uint8_t* dst, std::size_t n);
    BitReader<ByteReader>& bits() { return bits_; }
    void holdOutput() { writer_.hold(); }

  private:
    // The recent output, from which a node's phrase is copied instead of walking its parents:
    // every slot node in use remembers where its path was last written and how long it is. A
    // node's path never changes while it is in use, and every node is linked (or spelled) after
    // the bytes it names were written. Older positions fall back to the walk.
    static constexpr std::uint32_t WINDOW = std::uint32_t{1} << 20;
    // Copies move whole 16-byte chunks and may write up to 15 bytes past a phrase into the
    // window, over its oldest bytes: positions that close to a lap's age count as gone.
    static constexpr std::uint32_t CHUNK = 16;
    static constexpr std::uint32_t REACH = WINDOW - 2 * CHUNK;
    static_assert(PHRASE_BUFFER % CHUNK == 0, "a phrase's chunks stay in phraseBuf_");
    // Output goes to the writer from the window in runs of at least HAND_OVER bytes, not phrase
    // by phrase: one copy per run instead of one of varying length per phrase. The writer still
    // writes whole blocks, so what reaches the sink, and when it fails, stay the same.
    static constexpr std::uint32_t HAND_OVER = 16384;
    static_assert(HAND_OVER + PHRASE_BUFFER <= REACH,
                  "the window holds every byte not handed over");

    // Each decodes one token group and writes its phrase, cut at the announced length; false
    // when the run ends there: the length is restored, a write failed, or the stream stopped
    // the run and status_ says why (UnexpectedEnd: it ended inside the group, which is
    // dropped; BadPosition, InvalidFormat, AuxSpent: the group is damaged). The first phrase's
    // group is a rank code whose value means nothing, then a literal.
    bool firstPhrase();
    bool next();
    void spellNode(std::uint16_t n);
    void walkNode(std::uint16_t n);
    void writePhrase(std::uint32_t count);
    void handOver();
    // Slot node n, just linked, spells `depth` + 1 bytes, written at output position `at`.
    void noteWritten(std::uint16_t n, std::uint32_t at, int depth) {
        lastAt_[n] = at;
        depth_[n] = static_cast<std::uint8_t>(depth);
    }

    bool stop(Status status) {
        status_ = status;
        return false;
    }
    // A rank that names nothing. When it was read from past the end of the data, or from the
    // last byte (whose low bits are padding), the stream ended before the announced length.
    bool badRank() {
        return stop(bits_.dataFollows() ? Status::BadPosition : Status::UnexpectedEnd);
    }

    ByteReader reader_;
    ByteWriter writer_;
    BitReader<ByteReader> bits_;
    OutputLimit limit_;
    Status status_ = Status::Ok;  // why the stream stopped the run, if it did
    Model model_;
    ExclusionSet excluded_;
    // The current phrase in order, [0] its head byte, [extLen_] its last byte.
    std::array<std::uint8_t, PHRASE_BUFFER> phraseBuf_{};
    int extLen_ = 0;

    // The previous phrase: its final node (prevBase_ + prevSlot_; the root for a single byte),
    // its head, where it was written and its length. Unless it ended on a holder, the encoder
    // added a node after it, whose slot the decoder took (reservedSlot_) and links once the next
    // head byte is known (pendingChild_).
    std::uint16_t prevBase_ = 0;
    std::uint8_t prevSlot_ = 0;
    std::uint8_t prevHead_ = 0;
    std::uint32_t prevAt_ = 0;
    int prevLength_ = 0;
    std::uint8_t reservedSlot_ = 0;
    bool pendingChild_ = false;
    std::uint8_t listContext_ = 0;  // the previous phrase's last byte
    bool firstDone_ = false;        // the first phrase is decoded

    std::uint32_t written_ = 0;  // output bytes so far
    std::uint32_t handed_ = 0;   // output bytes given to the writer
    std::array<std::uint8_t, WINDOW + CHUNK> window_;
    std::array<std::uint32_t, TRIE_NODES> lastAt_{};
    std::array<std::uint8_t, TRIE_NODES> depth_{};
};

}  // namespace vornic::core::v8
