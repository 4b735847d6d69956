// The 8V encoder: cuts the input greedily into phrases along the tries, sends each as a rank, a
// head literal and a slot byte, and teaches the model one new node per phrase.
#include <array>
#include <memory>

#include "common/adaptive_huffman.h"
#include "common/bit_io.h"
#include "common/run_memory.h"
#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/coder8.h"
#include "format8/node_recycling.h"
#include "format8/root_index.h"

namespace vornic::core::v8 {
namespace {

class Encoder {
  public:
    Encoder(InputSource& in, OutputSink& out, Model& model)
        : reader_(in), writer_(out), bits_(writer_), model_(model) {}

    Status run();

  private:
    enum Extension { NONE, BY_NODE, BY_STRING };

    Extension extendMatch(std::uint8_t y, std::uint16_t base, std::uint8_t& slot);
    bool matchString(const PoolNode& holder, std::uint8_t y);

    ByteReader reader_;
    ByteWriter writer_;
    BitWriter bits_;
    Model& model_;
    AdaptiveHuffman huffman_;
    ExclusionSet excluded_;
    RootIndex roots_;
    // The current phrase from its head byte; bytes read ahead while trying a string follow it.
    std::array<std::uint8_t, PHRASE_BUFFER> phraseBuf_{};
    int extLen_ = 0;  // bytes of the phrase after its head byte
    // Where the failed extension of a slot node stopped: the last child whose byte is not above
    // the lookahead, NO_SLOT for none. The new node goes right after it, unless a sweep came
    // between.
    std::uint8_t place_ = NO_SLOT;
};

// Tries to extend the phrase, whose final node is (base, slot), by y: along an ordinary child
// with byte y, or along a holder with byte y whose whole string follows in the input.
Encoder::Extension Encoder::extendMatch(std::uint8_t y, std::uint16_t base, std::uint8_t& slot) {
    NodePool& pool = model_.pool;
    const PoolNode* const range = &pool[base];
    std::uint8_t d;
    std::uint8_t before = NO_SLOT;
    if (extLen_ > 0) {
        const std::int32_t link = range[slot].link;
        d = link <= NO_SLOT ? static_cast<std::uint8_t>(link) : NO_SLOT;
    } else {
        d = roots_.firstWith(slot, y);  // the list walk would skip the smaller bytes
    }
    while (d != NO_SLOT) {
        const PoolNode& q = range[d];
        if (y > q.byteValue) {
            before = d;
            d = q.rightSlot;
            continue;
        }
        if (y < q.byteValue) break;  // children are in byte order
        if (!q.isHolder()) {
            slot = d;
            return BY_NODE;
        }
        if (matchString(q, y)) {
            slot = d;
            return BY_STRING;
        }
        // Among equal bytes holders come first and at most one ordinary node is last, so only
        // a later sibling can still match.
        before = d;
        d = q.rightSlot;
    }
    place_ = before;  // meaningful for a slot node only: a root's walk starts at byte y
    return NONE;
}

// Reads ahead to compare the input with the holder's string. On a full match extLen_ grows by
// the holder's byte and string. Every byte read after the phrase is returned to the reader, so
// the next reads deliver it again; this holds also when the input ends inside the string.
bool Encoder::matchString(const PoolNode& holder, std::uint8_t y) {
    const AuxDictionary& aux = model_.aux;
    int k = extLen_ + 1;
    phraseBuf_[static_cast<std::size_t>(k)] = y;
    std::int32_t f = holder.link - HOLDER_LINK;
    bool lastWasData = true;
    for (;;) {
        const std::uint8_t z = reader_.readByte();
        if (reader_.exhausted()) {
            lastWasData = false;  // z is no input byte and is not stored
            break;
        }
        phraseBuf_[static_cast<std::size_t>(++k)] = z;
        if (z != aux.cell(f)) break;
        f = aux.advance(f);
    }
    const bool full = aux.cell(f) == AuxDictionary::END_CELL;
    ++model_.stats.stringTries;
    if (full) ++model_.stats.stringMatches;
    int from = extLen_ + 2;  // a failed match keeps y for the caller
    if (full) {
        extLen_ = lastWasData ? k - 1 : k;
        from = extLen_ + 1;
    }
    // stepBack returns the last byte read (or undoes a read that met the end); the rest go in
    // front of it, the latest first.
    reader_.stepBack();
    for (int j = lastWasData ? k - 1 : k; j >= from; --j)
        reader_.pushBack(phraseBuf_[static_cast<std::size_t>(j)]);
    return full;
}

Status Encoder::run() {
    NodePool& pool = model_.pool;
    RecencyLists& lists = model_.lists;
    bool firstPhrase = true;
    std::uint8_t head = reader_.readByte();
    extLen_ = 0;
    phraseBuf_[0] = head;
    std::uint16_t curBase = slotBase(head);
    std::uint8_t curSlot = head;  // the root while extLen_ is 0
    std::uint16_t prevBase = 0;
    std::uint8_t prevSlot = 0;
    std::uint8_t listContext = 0;

    while (!reader_.exhausted()) {
        std::uint8_t lookahead;
        for (;;) {
            lookahead = reader_.readByte();
            if (reader_.exhausted()) break;
            const Extension r = extendMatch(lookahead, curBase, curSlot);
            if (r == NONE) break;
            if (r == BY_NODE) phraseBuf_[static_cast<std::size_t>(++extLen_)] = lookahead;
        }
        head = phraseBuf_[0];
        const bool extended = extLen_ > 0;

        // The first phrase's rank code is 1 and names no entry.
        Rank rank{false, 1};
        if (!firstPhrase) {
            excluded_.collectExcluded(pool, static_cast<std::uint16_t>(prevBase + prevSlot));
            excluded_.keep(head);
            rank = lists.rankOfHead(listContext, excluded_, head, extended);
        }
        putGamma(bits_, static_cast<unsigned>(rank.value));
        if (!rank.listHit) huffman_.encode(bits_, head + 1);
        if (extended) bits_.putByte(curSlot);

        // The last phrase teaches the model nothing.
        if (reader_.exhausted()) break;

        if (firstPhrase) {
            huffman_.update(head + 1);
            firstPhrase = false;
        } else {
            if (extended) lists.noteHead(listContext, head);
            if (!rank.listHit) {
                lists.raiseEscape(listContext, extended);
                huffman_.update(head + 1);
            }
        }
        listContext = phraseBuf_[static_cast<std::size_t>(extLen_)];
        prevBase = extended ? curBase : 0;
        prevSlot = curSlot;

        // Learn the phrase followed by the next head byte.
        const auto finalNode = static_cast<std::uint16_t>(prevBase + prevSlot);
        PoolNode& fin = pool[finalNode];
        if (!fin.isHolder()) {
            const std::uint8_t reserved = pool.takeSlot(head);
            bool swept = false;
            if (pool.freeHead(head) == NO_SLOT) {
                swept = true;
                const Status st = recycleRange(model_, head, curSlot, reserved, extended);
                if (st != Status::Ok) return st;
                roots_.rebuild(pool, head);
            }
            if (pool.freeHead(head) == NO_SLOT) {
                pool.giveBack(head, reserved);
            } else if (extended && !swept) {
                pool.linkAfter(finalNode, head, reserved, lookahead, place_);
            } else if (extended) {
                pool.insertSorted(finalNode, head, reserved, lookahead);
            } else {
                pool.linkAfter(finalNode, head, reserved, lookahead,
                               roots_.placeFor(pool, head, lookahead));
                roots_.noteLinked(head, lookahead, reserved);
            }
        } else if (fin.hits != 255) {
            ++fin.hits;
        }
        if (writer_.failed()) return writer_.status();

        extLen_ = 0;
        phraseBuf_[0] = lookahead;
        curBase = slotBase(lookahead);
        curSlot = lookahead;
    }
    bits_.finish();
    return writer_.status();
}

}  // namespace

Status encode8V(InputSource& in, OutputSink& out, Model& model) {
    const auto encoder = std::make_unique<Encoder>(in, out, model);
    return encoder->run();
}

struct EncoderContext::Memory {
    RunMemory<Model> model;
    RunMemory<Encoder> encoder;
};

EncoderContext::EncoderContext() : memory_(std::make_unique<Memory>()) {}
EncoderContext::~EncoderContext() = default;

// The context itself, then what each RunMemory of it takes.
std::size_t EncoderContext::memoryBytes() noexcept {
    return sizeof(Memory) + sizeof(Model) + sizeof(Encoder);
}

Status EncoderContext::encode(InputSource& in, OutputSink& out) {
    memory_->encoder.destroy();  // it refers to the model
    Model& model = memory_->model.build();
    return memory_->encoder.build(in, out, model).run();
}

Status encode(InputSource& in, OutputSink& out) {
    return EncoderContext().encode(in, out);
}

}  // namespace vornic::core::v8
