// The 8V decoder: reads one token group per phrase, spells the phrase from the trie and makes the
// encoder's model changes in the encoder's order. The node the encoder adds after a phrase needs
// the next head byte, so the decoder takes its slot at the same moment and links it one group
// later.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "common/adaptive_huffman.h"
#include "common/bit_io.h"
#include "common/run_memory.h"
#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/coder8.h"
#include "format8/node_recycling.h"

namespace vornic::core::v8 {
namespace {

class Decoder {
  public:
    Decoder(InputSource& in, OutputSink& out, Model& model)
        : reader_(in), writer_(out), bits_(reader_), model_(model) {}

    Status run(std::int32_t uncompressedLength);
    std::uint64_t consumed() const { return bits_.consumedBytes(); }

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

    void spellNode(std::uint16_t n);
    void walkNode(std::uint16_t n);
    void writePhrase(int count);
    void handOver();
    // Slot node n, just linked, spells `depth` + 1 bytes, written at output position `at`.
    void noteWritten(std::uint16_t n, std::uint32_t at, int depth) {
        lastAt_[n] = at;
        depth_[n] = static_cast<std::uint8_t>(depth);
    }

    // A rank that names nothing. When it was read from past the end of the data, or from the
    // last byte (whose low bits are padding), the stream ended before the announced length.
    Status badRank() {
        return stop(bits_.dataFollows() ? Status::BadPosition : Status::UnexpectedEnd);
    }

    // Every stop writes what was restored before it.
    Status stop(Status status) {
        handOver();
        writer_.flush();
        return writer_.failed() ? writer_.status() : status;
    }

    ByteReader reader_;
    ByteWriter writer_;
    BitReader<ByteReader> bits_;
    Model& model_;
    AdaptiveHuffman huffman_;
    ExclusionSet excluded_;
    // The current phrase in order, [0] its head byte, [extLen_] its last byte.
    std::array<std::uint8_t, PHRASE_BUFFER> phraseBuf_{};
    int extLen_ = 0;
    std::uint32_t written_ = 0;  // output bytes so far
    // Output goes to the writer from the window in runs of at least HAND_OVER bytes, not phrase
    // by phrase: one copy per run instead of one of varying length per phrase. The writer still
    // writes whole blocks, so what reaches the sink, and when it fails, stay the same.
    static constexpr std::uint32_t HAND_OVER = 16384;
    static_assert(HAND_OVER + PHRASE_BUFFER <= REACH,
                  "the window holds every byte not handed over");
    std::uint32_t handed_ = 0;  // output bytes given to the writer
    std::array<std::uint8_t, WINDOW + CHUNK> window_;
    std::array<std::uint32_t, TRIE_NODES> lastAt_{};
    std::array<std::uint8_t, TRIE_NODES> depth_{};
};

void Decoder::spellNode(std::uint16_t n) {
    const std::uint32_t at = lastAt_[n];
    const int len = depth_[n];
    const auto count = static_cast<std::uint32_t>(len) + 1;
    const std::uint32_t from = at & (WINDOW - 1);
    if (written_ - at > REACH || from + count > WINDOW) {
        walkNode(n);  // too old, or across the window's end (rare)
        return;
    }
    for (std::uint32_t k = 0; k < count; k += CHUNK)
        std::memcpy(&phraseBuf_[k], &window_[from + k], CHUNK);
    const PoolNode& named = model_.pool[n];
    extLen_ = len;
    if (named.isHolder())
        extLen_ += model_.aux.copyString(named, &phraseBuf_[static_cast<std::size_t>(len) + 1]);
}

void Decoder::walkNode(std::uint16_t n) {
    const NodePool& pool = model_.pool;
    const PoolNode& named = pool[n];
    int len = 0;
    phraseBuf_[0] = named.byteValue;
    // In-use nodes never have a free parent, and a range holds at most 254 of them, so the path
    // reaches a root within 254 steps.
    for (std::uint16_t p = named.parentIndex; p != n; p = pool[n].parentIndex) {
        n = p;
        phraseBuf_[static_cast<std::size_t>(++len)] = pool[n].byteValue;
    }
    // The path was spelled from the node up to the root.
    std::reverse(phraseBuf_.begin(), phraseBuf_.begin() + len + 1);
    // A holder's depth plus its string's length was at most 254 when its nodes were moved.
    if (named.isHolder())
        len += model_.aux.copyString(named, &phraseBuf_[static_cast<std::size_t>(len) + 1]);
    extLen_ = len;
}

void Decoder::writePhrase(int count) {
    const auto n = static_cast<std::uint32_t>(count);
    const std::uint32_t to = written_ & (WINDOW - 1);
    if (to + n <= WINDOW) {
        for (std::uint32_t k = 0; k < n; k += CHUNK)
            std::memcpy(&window_[to + k], &phraseBuf_[k], CHUNK);
    } else {
        const std::uint32_t first = WINDOW - to;
        std::memcpy(&window_[to], phraseBuf_.data(), first);
        std::memcpy(window_.data(), phraseBuf_.data() + first, n - first);
    }
    written_ += n;
    if (written_ - handed_ >= HAND_OVER) handOver();
}

void Decoder::handOver() {
    while (handed_ != written_) {
        const std::uint32_t from = handed_ & (WINDOW - 1);
        const std::uint32_t n = std::min(written_ - handed_, WINDOW - from);
        writer_.writeBytes(&window_[from], n);
        handed_ += n;
    }
}

Status Decoder::run(std::int32_t uncompressedLength) {
    if (uncompressedLength <= 0) return Status::Ok;  // nothing is read or written
    NodePool& pool = model_.pool;
    RecencyLists& lists = model_.lists;
    std::int32_t remaining = uncompressedLength;

    // First phrase: a rank code whose value means nothing, then a literal.
    int rank = 0;
    if (!getGamma(bits_, rank)) return badRank();
    const int letter = huffman_.decode(bits_);
    if (reader_.drained()) return stop(Status::UnexpectedEnd);
    huffman_.update(letter);
    auto head = static_cast<std::uint8_t>(letter - 1);
    extLen_ = 0;
    phraseBuf_[0] = head;
    writePhrase(1);
    if (--remaining <= 0) return stop(Status::Ok);
    std::uint8_t listContext = head;
    bool pendingChild = true;
    std::uint8_t reservedSlot = pool.takeSlot(head);  // slot 0 of a fresh range: no sweep
    std::uint16_t prevBase = 0;
    std::uint8_t prevSlot = head;
    std::uint8_t prevHead = head;
    std::uint32_t prevAt = 0;  // where the previous phrase was written
    int prevLength = 1;

    for (;;) {
        if (!getGamma(bits_, rank)) return badRank();
        // The pending node is not linked yet, which leaves it out of the exclusions as the
        // encoder's skip position does.
        excluded_.collectExcluded(pool, static_cast<std::uint16_t>(prevBase + prevSlot));
        RankedHead named{};
        if (!lists.headAtRank(listContext, excluded_, rank, named)) {
            return badRank();
        }
        std::uint8_t slot = 0;
        bool single = false;
        if (named.listHit) {
            head = static_cast<std::uint8_t>(named.value);
            slot = bits_.getByte();
        } else {
            head = static_cast<std::uint8_t>(huffman_.decode(bits_) - 1);
            if (named.value == 1) {
                slot = bits_.getByte();
            } else {
                single = true;
            }
        }
        // A group that took bits from past the end of the data is not part of the stream.
        if (reader_.drained()) return stop(Status::UnexpectedEnd);

        std::uint16_t base = 0;
        bool spelled = false;  // a slot node in use named the phrase
        if (single) {
            slot = head;  // the root
            extLen_ = 0;
            phraseBuf_[0] = head;
        } else {
            base = slotBase(head);
            if (pendingChild && head == prevHead && slot == reservedSlot) {
                // The pending node: the previous phrase followed by its head byte. It exists only
                // if the sweep that took its slot freed something; otherwise the phrase would
                // be one byte longer than any node's and the slot a free one.
                if (pool.freeHead(prevHead) == NO_SLOT) return stop(Status::InvalidFormat);
                phraseBuf_[static_cast<std::size_t>(++extLen_)] = phraseBuf_[0];
            } else {
                if (slot == NO_SLOT || !pool.inUse(static_cast<std::uint16_t>(base + slot))) {
                    return stop(Status::BadPosition);
                }
                spellNode(static_cast<std::uint16_t>(base + slot));
                spelled = true;
            }
        }
        const std::uint8_t lookahead = head;
        const bool extended = extLen_ > 0;
        const int length = extLen_ + 1;

        // The last phrase is cut at the announced length and teaches the model nothing, as in
        // the encoder.
        if (length >= remaining) {
            writePhrase(remaining);
            return stop(Status::Ok);
        }

        if (extended) lists.noteHead(listContext, head);
        if (!named.listHit) {
            lists.raiseEscape(listContext, extended);
            huffman_.update(head + 1);
        }
        remaining -= length;
        const std::uint32_t at = written_;
        writePhrase(length);
        if (spelled) lastAt_[static_cast<std::size_t>(base) + slot] = at;
        listContext = phraseBuf_[static_cast<std::size_t>(extLen_)];

        // Settle the previous phrase's node now that its byte is known.
        if (pendingChild) {
            if (pool.freeHead(prevHead) == NO_SLOT) {
                pool.giveBack(prevHead, reservedSlot);
            } else {
                pool.insertFirst(static_cast<std::uint16_t>(prevBase + prevSlot), prevHead,
                                 reservedSlot, lookahead);
                noteWritten(static_cast<std::uint16_t>(slotBase(prevHead) + reservedSlot), prevAt,
                            prevLength);
            }
        }

        // Take the slot for this phrase's node, at the moment the encoder takes it.
        PoolNode& fin = pool[static_cast<std::size_t>(base) + slot];
        if (!fin.isHolder()) {
            pendingChild = true;
            reservedSlot = pool.takeSlot(head);
            if (pool.freeHead(head) == NO_SLOT) {
                const Status st = recycleRange(model_, head, slot, reservedSlot, extended);
                if (st != Status::Ok) return stop(st);
            }
        } else {
            pendingChild = false;
            if (fin.hits != 255) ++fin.hits;
        }
        if (writer_.failed()) return writer_.status();
        prevBase = base;
        prevSlot = slot;
        prevHead = head;
        prevAt = at;
        prevLength = length;
    }
}

}  // namespace

Status decode8V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength, Model& model) {
    const auto decoder = std::make_unique<Decoder>(in, out, model);
    return decoder->run(uncompressedLength);
}

struct DecoderContext::Memory {
    RunMemory<Model> model;
    RunMemory<Decoder> decoder;
};

DecoderContext::DecoderContext() : memory_(std::make_unique<Memory>()) {}
DecoderContext::~DecoderContext() = default;

// The context itself, then what each RunMemory of it takes.
std::size_t DecoderContext::memoryBytes() noexcept {
    return sizeof(Memory) + sizeof(Model) + sizeof(Decoder);
}

Status DecoderContext::decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength) {
    memory_->decoder.destroy();  // it refers to the model
    Model& model = memory_->model.build();
    Decoder& decoder = memory_->decoder.build(in, out, model);
    const Status status = decoder.run(uncompressedLength);
    consumed_ = decoder.consumed();
    return status;
}

Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength) {
    return DecoderContext().decode(in, out, uncompressedLength);
}

}  // namespace vornic::core::v8
