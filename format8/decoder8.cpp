#include "format8/decoder8.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "format8/byte_reader8.h"
#include "format8/codec8.h"
#include "format8/node_recycling.h"

namespace vornic::core::v8 {

// The step functions are inline, next() forcibly: each belongs in the run's loop, and as calls
// they cost the decoder about 5% more instructions.

inline void Decoder::spellNode(std::uint16_t n) {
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

inline void Decoder::walkNode(std::uint16_t n) {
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

// Forcibly inline: the loop's budget for inlining is not to decide it.
[[gnu::always_inline]] inline void Decoder::writePhrase(std::uint32_t n) {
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

inline void Decoder::handOver() {
    while (handed_ != written_) {
        const std::uint32_t from = handed_ & (WINDOW - 1);
        const std::uint32_t n = std::min(written_ - handed_, WINDOW - from);
        writer_.writeBytes(&window_[from], n);
        handed_ += n;
    }
}

inline bool Decoder::firstPhrase() {
    unsigned rank = 0;
    if (!getRank(bits_, rank)) return badRank();
    const int letter = model_.huffman.decode(bits_);
    if (reader_.drained()) return stop(Status::UnexpectedEnd);
    model_.huffman.update(letter);
    const auto head = static_cast<std::uint8_t>(letter - 1);
    extLen_ = 0;
    phraseBuf_[0] = head;
    writePhrase(limit_.take(1));
    if (limit_.reached()) return false;
    listContext_ = head;
    pendingChild_ = true;
    reservedSlot_ = model_.pool.takeSlot(head);  // slot 0 of a fresh range: no sweep
    prevBase_ = 0;
    prevSlot_ = head;
    prevHead_ = head;
    prevAt_ = 0;
    prevLength_ = 1;
    return !writer_.failed();
}

[[gnu::always_inline]] inline bool Decoder::next() {
    NodePool& pool = model_.pool;
    RecencyLists& lists = model_.lists;
    unsigned rank = 0;
    if (!getRank(bits_, rank)) return badRank();
    // The pending node is not linked yet, which leaves it out of the exclusions as the encoder's
    // skip position does.
    excluded_.collectExcluded(pool, static_cast<std::uint16_t>(prevBase_ + prevSlot_));
    RankedHead named{};
    if (!lists.headAtRank(listContext_, excluded_, rank, named)) return badRank();
    std::uint8_t head;
    std::uint8_t slot = 0;
    bool single = false;
    if (named.listHit) {
        head = static_cast<std::uint8_t>(named.value);
        slot = bits_.getByte();
    } else {
        head = static_cast<std::uint8_t>(model_.huffman.decode(bits_) - 1);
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
        if (pendingChild_ && head == prevHead_ && slot == reservedSlot_) {
            // The pending node: the previous phrase followed by its head byte. It exists only if
            // the sweep that took its slot freed something; otherwise the phrase would be one
            // byte longer than any node's and the slot a free one.
            if (pool.freeHead(prevHead_) == NO_SLOT) return stop(Status::InvalidFormat);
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

    // The phrase that reaches the announced length is cut there and, as the encoder's last
    // phrase, teaches the model nothing.
    const std::uint32_t owed = limit_.take(static_cast<std::uint32_t>(length));
    if (limit_.reached()) {
        writePhrase(owed);
        return false;
    }

    if (extended) lists.noteHead(listContext_, head);
    if (!named.listHit) {
        lists.raiseEscape(listContext_, extended);
        model_.huffman.update(head + 1);
    }
    const std::uint32_t at = written_;
    writePhrase(owed);
    if (spelled) lastAt_[static_cast<std::size_t>(base) + slot] = at;
    listContext_ = phraseBuf_[static_cast<std::size_t>(extLen_)];

    // Settle the previous phrase's node now that its byte is known.
    if (pendingChild_) {
        if (pool.freeHead(prevHead_) == NO_SLOT) {
            pool.giveBack(prevHead_, reservedSlot_);
        } else {
            pool.insertFirst(static_cast<std::uint16_t>(prevBase_ + prevSlot_), prevHead_,
                             reservedSlot_, lookahead);
            noteWritten(static_cast<std::uint16_t>(slotBase(prevHead_) + reservedSlot_), prevAt_,
                        prevLength_);
        }
    }

    // Take the slot for this phrase's node, at the moment the encoder takes it.
    PoolNode& fin = pool[static_cast<std::size_t>(base) + slot];
    if (!fin.isHolder()) {
        pendingChild_ = true;
        reservedSlot_ = pool.takeSlot(head);
        if (pool.freeHead(head) == NO_SLOT) {
            const Status st = recycleRange(model_, head, slot, reservedSlot_, extended);
            if (st != Status::Ok) return stop(st);
        }
    } else {
        pendingChild_ = false;
        if (fin.hits != 255) ++fin.hits;
    }
    prevBase_ = base;
    prevSlot_ = slot;
    prevHead_ = head;
    prevAt_ = at;
    prevLength_ = length;
    return !writer_.failed();
}

[[gnu::noinline]] bool Decoder::steps(std::uint64_t n) {
    if (!firstDone_ && n > 0) {
        const bool more = firstPhrase();
        // A group tried on too little input and undone is tried again.
        firstDone_ = status_ == Status::Ok;
        if (!more) return false;
        --n;
    }
    for (; n > 0; --n) {
        if (!next()) return false;
    }
    return true;
}

std::size_t Decoder::takeOutput(std::uint8_t* dst, std::size_t n) {
    std::size_t given = 0;
    while (given < n && handed_ != written_) {
        const std::uint32_t from = handed_ & (WINDOW - 1);
        const std::size_t k = std::min<std::size_t>({written_ - handed_, WINDOW - from, n - given});
        std::memcpy(dst + given, &window_[from], k);
        handed_ += static_cast<std::uint32_t>(k);
        given += k;
    }
    return given;
}

Status Decoder::run() {
    if (!limit_.reached()) steps(UINT64_MAX);
    handOver();
    return writer_.endRun(status_);
}

Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength) {
    return DecoderContext().decode(in, out, uncompressedLength);
}

}  // namespace vornic::core::v8

template class vornic::core::DecoderContextOf<vornic::core::v8::Decoder>;
