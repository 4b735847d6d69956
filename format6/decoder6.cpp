#include "format6/decoder6.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "format6/codec6.h"

namespace vornic::core::v6 {

// Called once a token, from the step: inlined there.
[[gnu::always_inline]] inline unsigned Decoder::appendPhrase(std::uint32_t index) {
    PhraseWindow& w = window_;
    if (w.end + MAX_PHRASE > PhraseWindow::SIZE + w.first) {
        // Slide: keep the last KEEP positions (the contexts need the last two bytes).
        const std::uint32_t drop = w.end - w.first - PhraseWindow::KEEP;
        std::memmove(w.bytes.data(), w.bytes.data() + drop, PhraseWindow::KEEP);
        w.first += drop;
        if (++w.slides == PhraseWindow::SWEEP_SLIDES) {
            w.slides = 0;
            w.sweep();
        }
    }
    std::uint8_t* out = &w.bytes[w.end - w.first];
    if (index < ROOTS) {
        *out = static_cast<std::uint8_t>(index);
        ++w.end;
        return 1;
    }
    const std::uint32_t seen = w.seen[index];
    const unsigned n = seen >> 24;
    const std::uint32_t age = (w.end - seen) & PhraseWindow::POSITION_MASK;
    if (age + n <= w.end - w.first) {
        // Still in the window, wholly before out: pieces past the phrase's end may read bytes
        // this copy has written, but they only land past the phrase too.
        const std::uint8_t* from = out - age - n;
        for (unsigned k = 0; k < n; k += PhraseWindow::COPY_SLACK)
            std::memmove(out + k, from + k, PhraseWindow::COPY_SLACK);
    } else {
        // Too old: spell it from the trie, last byte first.
        const PhraseTrie& trie = model_.trie;
        std::uint32_t at = index;
        unsigned k = n;
        for (;;) {
            const TrieNode& node = trie.node(at);
            out[--k] = node.byteValue;
            if (node.parentIndex == at) break;
            at = node.parentIndex;
        }
    }
    w.end += n;
    w.remember(index, n, w.end);
    return n;
}

// The run's loop body, inlined there so that its values can stay in registers; as a call it
// costs the decoder 2 % more instructions.
[[gnu::always_inline]] inline bool Decoder::step() {
    unsigned rank = 0;
    if (!getRank(bits_, rank)) return stop(drained() ? Status::UnexpectedEnd : Status::BadPosition);
    const bool multi = rank < RANK_LITERAL;  // a trie phrase of two or more bytes
    // Warm-up tokens use no list: their head is always a literal.
    RankedHead named{false, multi ? 1u : 0u};
    const bool listed = warmup_ != 0 || model_.lists.headAtRank(context_, rank, named);
    std::uint8_t head;
    std::uint8_t slot;
    if (named.listHit || !listed) {
        head = static_cast<std::uint8_t>(named.value);
        slot = bits_.getByte();
    } else {
        head = static_cast<std::uint8_t>(model_.huffman.decode(bits_) - 1);
        slot = multi ? bits_.getByte() : head;
    }
    // Every field the rank calls for is read before any is trusted: bits from past the end are
    // not data, so a token that reaches there is the end of the stream, whatever it seems to
    // say. The zero bits that complete the last byte can never form a whole token.
    if (drained()) return stop(Status::UnexpectedEnd);
    // A warm-up rank below 4 would name a slot in a range that holds no node yet.
    if (warmup_ != 0 && multi) return stop(Status::InvalidFormat);
    // An encoder never ranks an empty entry (whose token still has its slot byte).
    if (!listed) return stop(Status::BadPosition);
    const bool found = named.listHit;
    const std::uint16_t base = multi ? slotBase(head) : 0;

    // Literal coder and candidate list, as the encoder updated them after this token.
    if (warmup_ != 0) {
        model_.huffman.update(head + 1);
        --warmup_;
    } else if (multi) {
        model_.lists.noteHead(context_, head);
        if (!found) {
            model_.lists.raiseEscape(context_);
            model_.huffman.update(head + 1);
        }
    } else {
        model_.huffman.update(head + 1);
    }

    // First half of the previous phrase's trie update, one token later than the encoder made
    // it: only now is the byte that follows that phrase known. The encoder added the previous
    // phrase followed by this head exactly when that child did not exist yet.
    PhraseTrie& trie = model_.trie;
    const std::uint8_t newSlot = trie.heldSlot(prevHead_);
    bool newNodeWanted = false;
    if (started_) {
        newNodeWanted = trie.childOf(prevBase_ + prevSlot_, slotBase(prevHead_), head) == NO_SLOT;
        if (newNodeWanted) {
            trie.reserveSlot(prevHead_, prevBase_ != 0 ? prevSlot_ : NO_SLOT,
                             multi && head == prevHead_ ? slot : NO_SLOT);
        }
    }

    if (multi) {
        // Only live nodes of the head's range as the encoder saw them: below the fill count
        // while filling, never the spare, never the slot about to take the previous phrase's
        // node. Any other slot would spell a stale or unlinked record.
        const std::uint8_t held = trie.heldSlot(head);
        if ((trie.filling(head) && slot > held) || slot == held ||
            (started_ && head == prevHead_ && slot == newSlot) || slot == NO_SLOT) {
            return stop(Status::BadPosition);
        }
    }

    const std::uint32_t prevLength = phraseLength_;
    const unsigned n = appendPhrase(base + slot);
    phraseLength_ = n;
    PhraseWindow& w = window_;
    const std::uint32_t last = w.end - 1 - w.first;
    // For a single byte this hashes the byte and the last byte of the previous phrase.
    context_ = contextHash(w.bytes[last], w.bytes[last - 1]);

    // Second half of the previous phrase's trie update.
    if (started_) {
        trie.touchNode(prevBase_, prevSlot_, prevHead_);
        if (newNodeWanted && trie.heldSlot(prevHead_) != NO_SLOT) {
            // The new node's phrase is the previous phrase and this phrase's first byte.
            const std::uint32_t added = slotBase(prevHead_) + newSlot;
            w.remember(added, prevLength + 1, w.end - n + 1);
        }
        if (newNodeWanted) {
            trie.addChild(prevHead_, static_cast<std::uint16_t>(prevBase_ + prevSlot_), newSlot,
                          w.bytes[w.end - n - w.first]);
        }
    }
    prevHead_ = head;
    prevSlot_ = slot;
    prevBase_ = base;
    started_ = true;
    // The window has COPY_SLACK readable bytes past its end.
    static_assert(PhraseWindow::COPY_SLACK >= ByteWriter::PIECE - 1);
    writer_.writePadded(phrase().data(), limit_.take(n));
    return !limit_.reached() && !writer_.failed();
}

bool Decoder::next() {
    return step();
}

// The token step inlined here too: a call per token would cost the incremental calls what it
// would cost run().
bool Decoder::steps(std::uint64_t n) {
    for (; n > 0; --n) {
        if (!step()) return false;
    }
    return true;
}

Status Decoder::run() {
    if (!limit_.reached()) {
        while (step()) {
        }
    }
    return writer_.endRun(status_);
}

Status decode(InputSource& in, OutputSink& out, std::int32_t uncompressedLength) {
    return DecoderContext().decode(in, out, uncompressedLength);
}

}  // namespace vornic::core::v6

template class vornic::core::DecoderContextOf<vornic::core::v6::Decoder>;
