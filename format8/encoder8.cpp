#include "format8/encoder8.h"

#include <memory>

#include "common/run_memory.h"
#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/node_recycling.h"

namespace vornic::core::v8 {

// extendMatch and matchString are inline: they belong in the run's loop, and as calls they cost
// the encoder a quarter more instructions.

// Tries to extend the phrase, whose final node is (base, slot), by y: along an ordinary child
// with byte y, or along a holder with byte y whose whole string follows in the input.
inline Encoder::Extension Encoder::extendMatch(std::uint8_t y, std::uint16_t base,
                                               std::uint8_t& slot) {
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
inline bool Encoder::matchString(const PoolNode& holder, std::uint8_t y) {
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
        putRank(bits_, rank.value);
        if (!rank.listHit) model_.huffman.encode(bits_, head + 1);
        if (extended) bits_.putByte(curSlot);

        // The last phrase teaches the model nothing.
        if (reader_.exhausted()) break;

        if (firstPhrase) {
            model_.huffman.update(head + 1);
            firstPhrase = false;
        } else {
            if (extended) lists.noteHead(listContext, head);
            if (!rank.listHit) {
                lists.raiseEscape(listContext, extended);
                model_.huffman.update(head + 1);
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

struct EncoderContext::Memory {
    RunMemory<Encoder> encoder;
};

EncoderContext::EncoderContext() : memory_(std::make_unique<Memory>()) {}
EncoderContext::~EncoderContext() = default;

// The context itself, then what each RunMemory of it takes.
std::size_t EncoderContext::memoryBytes() noexcept {
    return sizeof(Memory) + sizeof(Encoder);
}

Status EncoderContext::encode(InputSource& in, OutputSink& out) {
    return memory_->encoder.build(in, out).run();
}

Status encode(InputSource& in, OutputSink& out) {
    return EncoderContext().encode(in, out);
}

}  // namespace vornic::core::v8
