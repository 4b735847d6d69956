#include "format6/encoder6.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/stage_thread.h"
#include "format6/codec6.h"

namespace vornic::core::v6 {

// The run's loop body, inlined there so that its values can stay in registers.
template <class Emit>
[[gnu::always_inline]] inline void Encoder::nextPhrase(Emit&& emit) {
    const std::uint16_t context = contextHash(ring_, phraseStart_);
    searchNextPhrase();
    const std::uint32_t cut = bestStart_ - phraseStart_;
    if (cut < phraseLength_) shortenPhrase(cut);
    const std::uint8_t nextHead = ring_[bestStart_ & RING_MASK];
    // An uncut phrase ended its match where the trie lacks the next byte: learn that node.
    bool newNodeWanted = cut == phraseLength_;
    phraseLength_ = cut;
    const std::uint32_t nextLength = readEnd_ - bestStart_;
    // Duplicate guard, part of the format: the same phrase followed by the same byte was
    // learned, or tried, in the previous step.
    if (!firstPhrase_ && newNodeWanted && previousLength_ == phraseLength_ &&
        previousHead_ == phraseHead_ && previousSlot_ == phraseSlot_ && nextHead == phraseHead_) {
        newNodeWanted = false;
    }
    firstPhrase_ = false;

    emit(currentToken(context));

    // The phrase in whose search the input ended is not learned.
    if (!drained_) {
        const bool multi = phraseLength_ >= 2;
        const std::uint8_t protectA = multi ? phraseSlot_ : NO_SLOT;
        // The next phrase's node was matched before this update and must survive its
        // eviction; that can only happen in a full range, the same one.
        if (newNodeWanted && !model_.trie.filling(phraseHead_) && nextLength >= 2 &&
            nextHead == phraseHead_) {
            protectedNext_ = reachSlot_[cut];
        }
        learnPhrase(newNodeWanted, nextHead, protectA);
        previousSlot_ = phraseSlot_;
    }
    previousHead_ = phraseHead_;
    previousLength_ = phraseLength_;

    phraseHead_ = nextHead;
    phraseSlot_ = reachSlot_[cut];
    phraseStart_ = bestStart_;
    if (phraseStart_ >= RING_SIZE) {
        phraseStart_ -= RING_SIZE;
        readEnd_ -= RING_SIZE;
        filled_ -= RING_SIZE;
        if (end_ != UINT32_MAX) end_ -= RING_SIZE;
    }
    phraseLength_ = nextLength;
}

bool Encoder::start() {
    ring_[0] = reader_.readByte();
    phraseHead_ = ring_[0];
    phraseSlot_ = ring_[0];
    if (reader_.drained()) return false;  // empty input: no stream at all
    fillRing();
    readEnd_ = 1;
    drained_ = end_ == 1;
    return true;
}

[[gnu::always_inline]] inline void Encoder::codeToken(const Token& token) {
    const bool found = writeToken(token);
    // The literal coder is updated exactly for the letters it has just coded.
    const std::uint32_t letter = token.head + 1u;
    if (warmup_ != 0) {
        model_.huffman.update(static_cast<int>(letter));
        --warmup_;
    } else if (!token.multi) {
        model_.huffman.update(static_cast<int>(letter));
    } else {
        model_.lists.noteHead(token.context, token.head);
        if (!found) {
            model_.lists.raiseEscape(token.context);
            model_.huffman.update(static_cast<int>(letter));
        }
    }
}

void Encoder::finish() {
    // The last phrase is neither searched nor cut, and nothing is learned from it.
    writeToken(currentToken(contextHash(ring_, phraseStart_)));
    bits_.finish();
}

// What nextPhrase does with a token: codes it at once, or sends it to the second stage. Both
// inlined into their loops, as the coding was before there were two stages.
struct Encoder::CodeHere {
    Encoder& encoder;
    [[gnu::always_inline]] void operator()(const Token& token) const { encoder.codeToken(token); }
};

[[gnu::noinline]] Status Encoder::steps(std::uint64_t n) {
    for (; n > 0 && !drained_; --n) {
        nextPhrase(CodeHere{*this});
        if (writer_.failed()) return writer_.status();
    }
    return Status::Ok;
}

Status Encoder::run() {
    if (!start()) return Status::Ok;
    if (const Status s = steps(UINT64_MAX); s != Status::Ok) return s;
    finish();
    return writer_.status();
}

// A token in one queue word: the context in bits 0-15, the head in 16-23, the slot in 24-31,
// then whether it is multi and whether it is the last (written, not learned from).
namespace {

constexpr TokenQueue::Word MULTI = TokenQueue::Word{1} << 32;
constexpr TokenQueue::Word LAST = TokenQueue::Word{1} << 33;

}  // namespace

struct Encoder::SendOn {
    TokenQueue::Producer& producer;
    [[gnu::always_inline]] void operator()(const Token& token, TokenQueue::Word last = 0) const {
        producer.put(TokenQueue::Word{token.context} | TokenQueue::Word{token.head} << 16 |
                     TokenQueue::Word{token.slot} << 24 | (token.multi ? MULTI : 0) | last);
    }
};

bool Encoder::parse(TokenQueue::Producer& producer) {
    const SendOn send{producer};
    while (!drained_) {
        if (!producer.room()) return false;
        nextPhrase(send);
    }
    if (!producer.room()) return false;
    send(currentToken(contextHash(ring_, phraseStart_)), LAST);
    return true;
}

void Encoder::code(TokenQueue::Consumer& consumer) {
    while (consumer.more()) {
        const TokenQueue::Word w = consumer.take();
        const Token token{static_cast<std::uint16_t>(w), static_cast<std::uint8_t>(w >> 16),
                          static_cast<std::uint8_t>(w >> 24), (w & MULTI) != 0};
        if ((w & LAST) != 0) {
            writeToken(token);
        } else {
            codeToken(token);
        }
        if (writer_.failed()) {
            consumer.cancel();
            return;
        }
    }
    if (consumer.closed()) bits_.finish();
}

Status Encoder::run(TokenQueue& queue, std::uint64_t after) {
    if (!start()) return Status::Ok;
    // One stage until the input has shown it is worth a thread.
    while (!drained_ && reader_.position() < after) {
        if (const Status s = steps(TOKENS_BETWEEN_LOOKS); s != Status::Ok) return s;
    }
    if (!drained_ && runStages(
                         queue, [this](TokenQueue::Producer& p) { return parse(p); },
                         [this](TokenQueue::Consumer& c) { code(c); })) {
        return writer_.status();
    }
    if (const Status s = steps(UINT64_MAX); s != Status::Ok) return s;
    finish();
    return writer_.status();
}

void Encoder::fillRing() {
    const std::uint32_t target = phraseStart_ + 2 * MAX_PHRASE;
    while (filled_ < target && end_ == UINT32_MAX) {
        const std::size_t ready = reader_.buffered();
        if (ready == 0) {
            ++filled_;
            ring_[filled_ & RING_MASK] = reader_.readByte();  // refills
            if (reader_.drained()) end_ = filled_;
            continue;
        }
        // Straight from the reader's block, in pieces that do not cross the ring's end.
        const std::uint32_t at = (filled_ + 1) & RING_MASK;
        const auto n = static_cast<std::uint32_t>(
            std::min<std::size_t>({ready, target - filled_, RING_SIZE - at}));
        std::memcpy(&ring_[at], reader_.nextBytes(), n);
        reader_.skip(n);
        filled_ += n;
    }
}

// Inlined into both loops that call nextPhrase (one stage, and the parse of two), as it was into
// the one.
[[gnu::always_inline]] inline void Encoder::learnPhrase(bool newNodeWanted, std::uint8_t nextByte,
                                                        std::uint8_t protectA) {
    learnIndexed(model_.trie, index_, phraseHead_, phraseLength_ >= 2, phraseSlot_, newNodeWanted,
                 nextByte, protectA, protectedNext_);
}

// Matches the trie from every candidate start inside the current phrase and right after it, and
// takes the start whose match reaches furthest as the next phrase.
void Encoder::searchNextPhrase() {
    const PhraseTrie& trie = model_.trie;
    const std::uint32_t last = phraseStart_ + phraseLength_;
    std::uint32_t s = phraseStart_ + 1;
    // The current phrase's node was shielded in the previous step; when it is childless the
    // phrase is written whole without looking for a cut.
    if (protectedNext_ != NO_SLOT &&
        trie.node(slotBase(phraseHead_) + protectedNext_).firstChild == NO_SLOT) {
        s = last;
    }
    protectedNext_ = NO_SLOT;
    // The bytes every walk below may look at, read now rather than one by one in the walks: a
    // walk from a start up to last looks at most MAX_PHRASE bytes further. Filling up to the
    // ring's limit only when that is not yet there makes the fills few and long.
    if (filled_ < last + MAX_PHRASE) fillRing();

    // Runs of one byte c: a walk from a start inside the run first follows the chain c, cc,
    // ccc, ... of range c as far as both the chain and the run go. That part is the same for
    // every start of the run, so the chain is looked up once per search (the trie does not
    // change during it) and each walk jumps to the depth where the run or the chain ends.
    // Without this a run costs up to 255 walks of 255 steps per phrase.
    std::uint8_t chainHead = ring_[s & RING_MASK];
    std::uint32_t chainKnown = 0;  // chain_[1..chainKnown] are looked up
    bool chainComplete = false;    // chain_[chainKnown] has no child chainHead
    // Positions s .. runEnd - 1 hold chainHead; with runEndKnown, position runEnd was read and
    // holds another byte.
    std::uint32_t runEnd = s;
    bool runEndKnown = false;
    for (; s <= last; ++s) {
        const std::uint8_t head = ring_[s & RING_MASK];
        // The next start's first two lookups do not depend on this walk: its root entry is
        // read now and the cell of its second step asked for, so that their misses overlap
        // this walk. (Past the bytes read the ring holds stale bytes: a wasted fetch at worst.)
        const std::uint8_t nextHead = ring_[(s + 1) & RING_MASK];
        {
            const std::uint8_t first = trie.rootChild(nextHead, ring_[(s + 2) & RING_MASK]);
            index_.prefetch(nextHead, first, ring_[(s + 3) & RING_MASK]);
        }
        std::uint32_t depth = 0;
        if (s + 1 <= readEnd_ && nextHead != head) {
            // Outside a run the walk starts at the root. The chain stays as it is: it belongs
            // to chainHead, whatever this start's byte.
            runEnd = s + 1;
            runEndKnown = true;
        } else {
            if (head != chainHead) {
                chainHead = head;
                chainKnown = 0;
                chainComplete = false;
            }
            if (s >= runEnd) {
                runEnd = s + 1;
                runEndKnown = false;
            }
            if (!runEndKnown) {
                while (runEnd <= readEnd_ && ring_[runEnd & RING_MASK] == head)
                    ++runEnd;
                runEndKnown = runEnd <= readEnd_;
            }
            // Depth reachable along the chain within the run.
            depth = runEnd - s - 1;
            while (chainKnown < depth && !chainComplete) {
                const std::uint8_t child = childOf(head, chainKnown, chain_[chainKnown], head);
                if (child == NO_SLOT) {
                    chainComplete = true;
                } else {
                    chain_[++chainKnown] = child;
                }
            }
            depth = std::min(depth, chainKnown);
        }
        std::uint32_t pos = s + 1 + depth;
        std::uint8_t slot = depth == 0 ? head : chain_[depth];
        // From here on a plain walk: the byte at pos ends the run or the chain. Its first step
        // from the root is taken apart; the rest look in the child index of range head. The
        // ring already holds every byte a walk can reach, so only the end of the input stops
        // a walk before the trie does.
        if (depth != 0 ||
            (pos < end_ && takeChild(trie.rootChild(head, ring_[pos & RING_MASK]), slot, pos))) {
            const ChildIndex::Range range = index_.range(trie, head);
            while (pos < end_ && takeChild(range.find(slot, ring_[pos & RING_MASK]), slot, pos)) {
            }
        }
        // A walk that reaches the end stops the search, which then ends the input's coding.
        if (pos == end_) drained_ = true;
        reachSlot_[s - phraseStart_] = slot;
        // Among starts that reach equally far the later one wins: part of the format.
        if (pos >= readEnd_) {
            readEnd_ = pos;
            bestStart_ = s;
        }
        if (drained_) break;
    }
}

// Cuts the current phrase back to `cut` bytes by walking up from its node.
void Encoder::shortenPhrase(std::uint32_t cut) {
    const std::uint16_t base = slotBase(phraseHead_);
    for (std::uint32_t length = phraseLength_; length > cut;) {
        --length;
        const std::uint16_t parent = model_.trie.node(base + phraseSlot_).parentIndex;
        // At length 1 the parent is the root, whose index is the head byte itself.
        phraseSlot_ = static_cast<std::uint8_t>(length == 1 ? parent : parent - base);
    }
}

// Rank code, literal when no byte entry names the head, slot for a phrase of two or more
// bytes. Returns whether a byte entry named the head.
bool Encoder::writeToken(const Token& token) {
    Rank rank{false, RANK_LITERAL};
    if (warmup_ == 0) rank = model_.lists.rankOfHead(token.context, token.head, token.multi);
    putRank(bits_, rank.value);
    if (!rank.listHit) model_.huffman.encode(bits_, token.head + 1);
    if (token.multi) bits_.putByte(token.slot);
    return rank.listHit;
}

Status encode(InputSource& in, OutputSink& out) {
    return EncoderContext().encode(in, out);
}

}  // namespace vornic::core::v6

template class vornic::core::EncoderContextOf<vornic::core::v6::Encoder>;
