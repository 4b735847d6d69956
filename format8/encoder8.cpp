#include "format8/encoder8.h"

#include <memory>

#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/node_recycling.h"

namespace vornic::core::v8 {

// The step functions are inline, nextPhrase forcibly: they belong in the run's loop, and as
// calls they cost the encoder a quarter more instructions.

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

[[gnu::always_inline]] inline Status Encoder::nextPhrase() {
    NodePool& pool = model_.pool;
    RecencyLists& lists = model_.lists;
    std::uint16_t curBase = slotBase(phraseBuf_[0]);
    std::uint8_t curSlot = phraseBuf_[0];  // the root while extLen_ is 0
    std::uint8_t lookahead;
    for (;;) {
        lookahead = reader_.readByte();
        if (reader_.exhausted()) break;
        const Extension r = extendMatch(lookahead, curBase, curSlot);
        if (r == NONE) break;
        if (r == BY_NODE) phraseBuf_[static_cast<std::size_t>(++extLen_)] = lookahead;
    }
    const std::uint8_t head = phraseBuf_[0];
    const bool extended = extLen_ > 0;

    // The first phrase's rank code is 1 and names no entry.
    Rank rank{false, 1};
    if (!firstPhrase_) {
        excluded_.collectExcluded(pool, static_cast<std::uint16_t>(prevBase_ + prevSlot_));
        excluded_.keep(head);
        rank = lists.rankOfHead(listContext_, excluded_, head, extended);
    }
    putRank(bits_, rank.value);
    if (!rank.listHit) model_.huffman.encode(bits_, head + 1);
    if (extended) bits_.putByte(curSlot);

    // The last phrase teaches the model nothing.
    if (reader_.exhausted()) return Status::Ok;

    if (firstPhrase_) {
        model_.huffman.update(head + 1);
        firstPhrase_ = false;
    } else {
        if (extended) lists.noteHead(listContext_, head);
        if (!rank.listHit) {
            lists.raiseEscape(listContext_, extended);
            model_.huffman.update(head + 1);
        }
    }
    listContext_ = phraseBuf_[static_cast<std::size_t>(extLen_)];
    prevBase_ = extended ? curBase : 0;
    prevSlot_ = curSlot;

    // Learn the phrase followed by the next head byte.
    const auto finalNode = static_cast<std::uint16_t>(prevBase_ + prevSlot_);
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
    // The byte that ended this phrase begins the next.
    extLen_ = 0;
    phraseBuf_[0] = lookahead;
    return Status::Ok;
}

[[gnu::noinline]] Status Encoder::steps(std::uint64_t n) {
    for (; n > 0 && more(); --n) {
        const Status st = nextPhrase();
        if (st != Status::Ok) return st;
        if (writer_.failed()) return writer_.status();
    }
    return Status::Ok;
}

Status Encoder::run() {
    start();
    if (const Status s = steps(UINT64_MAX); s != Status::Ok) return s;
    finish();
    return writer_.status();
}

Status encode(InputSource& in, OutputSink& out) {
    return EncoderContext().encode(in, out);
}

}  // namespace vornic::core::v8

template class vornic::core::EncoderContextOf<vornic::core::v8::Encoder>;
