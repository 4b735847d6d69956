#include "format6/decoder6.h"

#include <algorithm>
#include <memory>

#include "format6/codec6.h"

namespace vornic {

Status Decoder6::firstToken() {
    // Every field is checked for the end of the stream before its value is trusted: bits read
    // past the end are not data, and whatever they seem to say is reported as the end.
    const unsigned rank = getRank(in_);
    if (drained()) return Status::UnexpectedEnd;
    if (rank == BAD_RANK) return Status::BadPosition;
    // A warm-up token is always a literal; any other rank would name a slot of an empty range.
    if (rank != RANK_LITERAL) return Status::InvalidFormat;
    const int letter = model_.huffman.decode(in_);
    if (drained()) return Status::UnexpectedEnd;
    model_.huffman.update(letter);
    const auto byte = static_cast<std::uint8_t>(letter - 1);
    ring_[0] = byte;
    ring_[RING_SIZE - 1] = byte;
    phraseLength_ = 1;
    --warmup_;
    prevHead_ = byte;
    prevSlot_ = byte;
    prevBase_ = 0;
    started_ = true;
    return Status::Ok;
}

Status Decoder6::next() {
    if (!started_) return firstToken();

    const unsigned rank = getRank(in_);
    if (drained()) return Status::UnexpectedEnd;
    if (rank == BAD_RANK) return Status::BadPosition;

    bool found = false;
    std::uint8_t head = 0;
    if (warmup_ != 0) {
        if (rank != RANK_LITERAL) return Status::InvalidFormat;
    } else {
        const std::int16_t entry = model_.lists.byteAtRank(context_, rank);
        // An unused entry is never ranked by an encoder.
        if (entry == EMPTY) return Status::BadPosition;
        if (entry != ESCAPE) {
            found = true;
            head = static_cast<std::uint8_t>(entry);
        }
    }
    const bool multi = rank < RANK_LITERAL;  // a trie phrase of two or more bytes
    std::uint8_t slot;
    if (found) {
        slot = in_.getByte();
    } else {
        head = static_cast<std::uint8_t>(model_.huffman.decode(in_) - 1);
        slot = multi ? in_.getByte() : head;
    }
    if (drained()) return Status::UnexpectedEnd;
    const std::uint16_t base = multi ? slotBase(head) : 0;

    // Literal coder and candidate list, as the encoder updated them after this token.
    if (warmup_ != 0) {
        model_.huffman.update(head + 1);
        --warmup_;
    } else if (multi) {
        model_.lists.recordByte(context_, head);
        if (!found) {
            model_.lists.escapeToFront(context_);
            model_.huffman.update(head + 1);
        }
    } else {
        model_.huffman.update(head + 1);
    }

    // First half of the previous phrase's trie update. The encoder added the previous phrase
    // followed by this head exactly when that child did not exist yet.
    PhraseTrie& trie = model_.trie;
    const std::uint8_t newSlot = trie.heldSlot(prevHead_);
    const bool newNodeWanted =
        trie.childOf(prevBase_ + prevSlot_, slotBase(prevHead_), head) == NO_SLOT;
    if (newNodeWanted) {
        trie.reserveSlot(prevHead_, prevBase_ != 0 ? prevSlot_ : NO_SLOT,
                         multi && head == prevHead_ ? slot : NO_SLOT);
    }

    if (multi) {
        // Only live nodes of the head's range as the encoder saw them: below the fill count
        // while filling, never the spare, never the slot about to take the previous phrase's
        // node. Everything else would spell a stale or unlinked record.
        const std::uint8_t held = trie.heldSlot(head);
        if ((trie.filling(head) && slot > held) || slot == held ||
            (head == prevHead_ && slot == newSlot) || slot == NO_SLOT) {
            return Status::BadPosition;
        }
    }

    const unsigned n = trie.spellPhrase(base + slot, ring_.data());
    reversePhrase(ring_.data(), n);
    phraseLength_ = n;
    // For a single byte this hashes the byte and the last byte of the previous phrase.
    context_ = contextHash(ring_, n);

    // Second half of the previous phrase's trie update.
    trie.touchNode(prevBase_, prevSlot_, prevHead_);
    if (newNodeWanted) {
        trie.addChild(prevHead_, static_cast<std::uint16_t>(prevBase_ + prevSlot_), newSlot,
                      ring_[0]);
    }
    ring_[RING_SIZE - 1] = ring_[n - 1];
    prevHead_ = head;
    prevSlot_ = slot;
    prevBase_ = base;
    return Status::Ok;
}

Status decode6V(InputSource& in, OutputSink& out, std::int32_t uncompressedLength) {
    if (uncompressedLength <= 0) return Status::Ok;  // nothing to restore, nothing to read
    // The model is allocated once, before the first token; nothing is allocated while coding.
    ByteReader6 reader(in);
    BitReader<ByteReader6> bits(reader);
    ByteWriter writer(out);
    const auto model = std::make_unique<Model6>();
    Decoder6 decoder(*model, bits);

    Status status = Status::Ok;
    std::uint32_t remaining = static_cast<std::uint32_t>(uncompressedLength);
    while (remaining > 0) {
        status = decoder.next();
        if (status != Status::Ok) break;
        const std::span<const std::uint8_t> phrase = decoder.phrase();
        // A phrase that crosses the announced length is cut there.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(phrase.size(), remaining));
        for (std::uint32_t i = 0; i < n; ++i)
            writer.writeByte(phrase[i]);
        remaining -= n;
        if (writer.failed()) break;
    }
    // What was restored before a stop is written out before the stop is reported.
    writer.flush();
    return writer.failed() ? writer.status() : status;
}

}  // namespace vornic
