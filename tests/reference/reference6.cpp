// A plain, unoptimised 6V encoder written straight from the model's rules: no indexes,
// no shortcuts, every list walked from its end. The differential test compares the production
// encoder with it, so that a speed-up that changes a single tie-break is caught.
#include "reference/reference.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "reference/plain_coding.h"

namespace vornic::reference {
namespace {

// Codes bytes as phrases held in 256 tries, one per head byte, and decodes them with the same
// model. Model6 holds what both directions must change in step: the Huffman coder, short lists of
// head bytes chosen by context, and the tries with their age order. Encoder6 looks one phrase
// ahead before it fixes where the current one ends, sends it and then updates the model. Decoder6
// reads a token first and only then makes the trie change the previous phrase still owed. If one
// side updates in another order, the same slot number names different phrases on the two sides.
constexpr std::uint8_t NONE = 255;

// Entries 0 to 255 of the nodes array are the roots, one per head byte; behind them come 255 slots
// per root. A root has no siblings and no age, so its fields serve the whole range: nextSibling is
// the spare slot to hand out next, older the oldest node and newer the newest. In the other nodes
// these fields link siblings and neighbours by age.
struct Node {
    std::uint8_t byteValue = 0;
    std::uint8_t firstChild = 0;
    std::uint8_t prevSibling = 0;
    std::uint8_t nextSibling = 0;
    std::uint16_t parentIndex = 0;
    std::uint8_t older = 0;
    std::uint8_t newer = 0;
};

// Context index from the byte before a phrase (x) and the one before that (y).
std::uint16_t contextOf(std::uint32_t x, std::uint32_t y) {
    // The result has 12 bits, one index for each of the 4096 lists. With x = 97 and y = 98: (24 +
    // 3104) * 3 + 97 = 9481, and shifting right by 4 gives 592.
    const std::uint32_t value = ((y >> 2) + (x << 5)) * (y ^ x) + x;
    return static_cast<std::uint16_t>((value >> 4) & 0xFFF);
}

// The model both directions keep in step: the literal coder, the candidate lists and the trie.
struct Model6 {
    Model6() {
        // Four entries, where 256 is the escape and -1 an empty place, then a fifth cell that
        // searches overwrite with the value they look for. The escape must stay among the first
        // four, since escapeToFront looks for it without a bound.
        for (auto& list : lists)
            list = {-1, -1, -1, 256, 0};
        for (int h = 0; h < 256; ++h) {
            Node& r = nodes[static_cast<std::size_t>(h)];
            r.byteValue = static_cast<std::uint8_t>(h);
            r.firstChild = NONE;
            r.nextSibling = 0;
            // A root is its own parent; the walk up from a node stops on that.
            r.parentIndex = static_cast<std::uint16_t>(h);
            r.older = NONE;
            r.newer = NONE;
            filling[static_cast<std::size_t>(h)] = 1;
        }
    }

    // Slots 0 to 254 follow the base, so head 255 ends at 256 + 255 * 255 + 254 = 65535, the last
    // node. Slot 255 lies outside the range, which leaves that value free to mean NONE.
    static std::uint16_t base(std::uint8_t h) { return static_cast<std::uint16_t>(256 + 255 * h); }
    Node& node(std::uint32_t i) { return nodes[i]; }

    // A one-byte phrase is sent as rank 4, which no list entry can have. Otherwise the copy of
    // head in c[4] ends the search; stopping there means the list lacks head, and the rank is that
    // of the escape passed on the way. The loop does not look at an escape in place 0, which the
    // initial escapeRank of 0 covers.
    void rankOf(std::uint16_t context, std::uint8_t head, std::uint32_t length, bool& found,
                unsigned& rank) {
        if (length <= 1) {
            found = false;
            rank = 4;
            return;
        }
        auto& c = lists[context];
        c[4] = head;
        unsigned escapeRank = 0;
        unsigned i = 0;
        while (c[i] != head) {
            ++i;
            if (c[i] == 256) escapeRank = i;
        }
        found = i < 4;
        rank = found ? i : escapeRank;
    }

    // A known byte moves one place forward, past the escape too: [256, b, -1, -1] becomes [b, 256,
    // -1, -1]. A new byte takes the first empty place. In a full list it replaces the last entry,
    // or the one before it when the last is the escape, so the escape is never lost.
    void recordByte(std::uint16_t context, std::uint8_t b) {
        auto& c = lists[context];
        c[4] = b;
        unsigned i = 0;
        while (!(c[i] < 0 || c[i] == b))
            ++i;
        if (i == 4) {
            if (c[3] == 256) {
                c[2] = b;
            } else {
                c[3] = b;
            }
        } else if (c[i] < 0) {
            c[i] = b;
        } else if (i > 0) {
            const std::int16_t t = c[i];
            c[i] = c[i - 1];
            c[i - 1] = t;
        }
    }

    // Runs after recordByte when the list lacked the byte, so the fresh byte moves back with the
    // rest. A new list goes from [b, -1, -1, 256] to [256, b, -1, -1].
    void escapeToFront(std::uint16_t context) {
        auto& c = lists[context];
        unsigned i = 0;
        while (c[i] != 256)
            ++i;
        for (unsigned k = i; k >= 1; --k)
            c[k] = c[k - 1];
        c[0] = 256;
    }

    // Slot of the child with byte value of the phrase (length, base b, slot), or NONE.
    std::uint8_t childOf(std::uint8_t value, std::uint32_t length, std::uint16_t b,
                         std::uint8_t slot) {
        // The slot of a one-byte phrase is the byte itself and so the index of its root. The
        // children lie in the head's range in both cases.
        std::uint8_t k = length <= 1 ? node(slot).firstChild : node(b + slot).firstChild;
        while (k != NONE && node(b + k).byteValue != value)
            k = node(b + k).nextSibling;
        return k;
    }

    // Moves the phrase's node to the newest end of its range and saves the place where
    // linkAtSavedPlace will put a new child. That place is the gap the node leaves, so the child
    // starts out older than its parent. A root has no age, and its child goes to the newest end.
    void touchNode(std::uint16_t b, std::uint8_t slot, std::uint8_t head) {
        Node& root = node(head);
        if (b == 0) {
            savedOlder = root.newer;
            savedNewer = NONE;
            return;
        }
        Node& n = node(b + slot);
        savedOlder = n.older;
        savedNewer = n.newer;
        // The newest node stays where it is, and the saved place is the one just before it.
        if (root.newer == slot) {
            savedNewer = slot;
            return;
        }
        if (root.older == slot) {
            root.older = savedNewer;
        } else {
            node(b + savedOlder).newer = savedNewer;
        }
        node(b + savedNewer).older = savedOlder;
        const std::uint8_t oldNewest = root.newer;
        n.newer = NONE;
        n.older = oldNewest;
        if (oldNewest != NONE) {
            node(b + oldNewest).newer = slot;
        } else {
            root.older = slot;
        }
        root.newer = slot;
    }

    void linkAtSavedPlace(std::uint16_t b, std::uint8_t slot, std::uint8_t head) {
        Node& root = node(head);
        // NONE on one side means the new node becomes the oldest or the newest, so the root's
        // field is set where a neighbour's would be.
        if (savedOlder == NONE) {
            root.older = slot;
        } else {
            node(b + savedOlder).newer = slot;
        }
        if (savedNewer == NONE) {
            root.newer = slot;
        } else {
            node(b + savedNewer).older = slot;
        }
        node(b + slot).older = savedOlder;
        node(b + slot).newer = savedNewer;
    }

    // Unlinks the oldest childless node outside the two protected slots from its siblings and from
    // the age order. Returns its slot, or NONE when no node qualifies. Only leaves go, so the path
    // from a live node to its root stays whole.
    std::uint8_t evictLeaf(std::uint8_t protectA, std::uint8_t protectB, std::uint8_t head) {
        const std::uint16_t r = base(head);
        Node& root = node(head);
        std::uint8_t d = root.older;
        while (d != NONE) {
            if (d != protectA && d != protectB && node(r + d).firstChild == NONE) break;
            d = node(r + d).newer;
        }
        if (d == NONE) return NONE;
        Node& n = node(r + d);
        Node& p = node(n.parentIndex);
        if (p.firstChild == d) {
            p.firstChild = n.nextSibling;
        } else {
            node(r + n.prevSibling).nextSibling = n.nextSibling;
        }
        // A first child has NONE as its prevSibling and passes that on, which makes the next
        // sibling a proper first child.
        if (n.nextSibling != NONE) node(r + n.nextSibling).prevSibling = n.prevSibling;
        if (n.older == NONE) {
            root.older = n.newer;
        } else {
            node(r + n.older).newer = n.newer;
        }
        if (n.newer == NONE) {
            root.newer = n.older;
        } else {
            node(r + n.newer).older = n.older;
        }
        return d;
    }

    // Hands out the spare slot and looks for the next spare at once. Slots 0 to 253 come in order;
    // handing out 253 makes 254 the spare and ends the filling, and from then on each new spare
    // has to come from evictLeaf.
    std::uint8_t reserveSlot(std::uint8_t head, std::uint8_t protectA, std::uint8_t protectB) {
        Node& root = node(head);
        const std::uint8_t newSlot = root.nextSibling;
        if (filling[head] == 1) {
            root.nextSibling = static_cast<std::uint8_t>(root.nextSibling + 1);
            if (root.nextSibling == 254) filling[head] = 0;
        } else {
            root.nextSibling = evictLeaf(protectA, protectB, head);
        }
        return newSlot;
    }

    void addChild(std::uint8_t head, std::uint16_t parentNode, std::uint8_t newSlot,
                  std::uint8_t value) {
        const std::uint16_t r = base(head);
        Node& root = node(head);
        // No leaf could be evicted: the slot becomes the spare again and no child is added.
        // Otherwise the next reserveSlot would hand out NONE.
        if (root.nextSibling == NONE) {
            root.nextSibling = newSlot;
            return;
        }
        Node& p = node(parentNode);
        const std::uint8_t old = p.firstChild;
        p.firstChild = newSlot;
        if (old != NONE) node(r + old).prevSibling = newSlot;
        Node& n = node(r + newSlot);
        n.byteValue = value;
        n.firstChild = NONE;
        n.prevSibling = NONE;
        n.nextSibling = old;
        n.parentIndex = parentNode;
        linkAtSavedPlace(r, newSlot, head);
    }

    // The slot is reserved before the phrase is touched, because an eviction may remove the
    // neighbours touchNode saves. The child comes last, as it needs the saved place.
    // Decoder6::token makes these three calls in the same order.
    void learnPhrase(std::uint8_t head, std::uint16_t b, std::uint8_t slot, bool wanted,
                     std::uint8_t nextByte, std::uint8_t protectA, std::uint8_t protectB) {
        std::uint8_t newSlot = 0;
        if (wanted) newSlot = reserveSlot(head, protectA, protectB);
        touchNode(b, slot, head);
        if (wanted) addChild(head, static_cast<std::uint16_t>(b + slot), newSlot, nextByte);
    }

    PlainHuffman huffman;
    std::array<std::array<std::int16_t, 5>, 4096> lists{};
    std::array<Node, 65536> nodes{};
    std::array<std::uint8_t, 256> filling{};
    std::uint8_t savedOlder = NONE;
    std::uint8_t savedNewer = NONE;
};

struct Encoder6 : Model6 {
    explicit Encoder6(std::span<const std::uint8_t> input) : reader(input) {}

    std::uint16_t contextHash(std::uint32_t position) {
        // The unsigned difference may wrap, and 2^32 is a multiple of 512: position 0 reads cells
        // 511 and 510, which are still zero at the start.
        return contextOf(ring[(position - 1) % 512], ring[(position - 2) % 512]);
    }

    bool findSuccessor(std::uint8_t value, std::uint32_t length, std::uint16_t b,
                       std::uint8_t& slot) {
        const std::uint8_t k = childOf(value, length, b, slot);
        // The value that drained the reader is not data and must not extend a match.
        if (k != NONE && !reader.drained()) {
            slot = k;
            return true;
        }
        return false;
    }

    std::uint8_t at(std::uint32_t p) const { return ring[p % 512]; }

    // Rank r is written as r one bits and a zero, so rank 4 is 11110. A literal follows when the
    // list did not supply the head, and the slot when the phrase has two bytes or more. The caller
    // updates the model afterwards, since the decoder reads the token with the model as it was.
    void token(std::uint16_t context, bool& found) {
        unsigned rank = 4;
        found = false;
        if (warmup != 0) {
            rank = 4;
        } else {
            rankOf(context, phraseHead, phraseLength, found, rank);
        }
        for (unsigned i = 0; i < rank; ++i)
            bits.putBit(1);
        bits.putBit(0);
        if (!found) huffman.encode(bits, phraseHead + 1);
        if (phraseLength >= 2) bits.putByte(phraseSlot);
    }

    // Each pass begins with a phrase matched but not sent, and readEnd on the first byte after it.
    // The pass tries the later starts up to that byte, keeps the one that reaches farthest, cuts
    // the phrase there and sends it. The chosen match is the phrase of the next pass; the last one
    // is sent after the loop.
    std::vector<std::uint8_t> run() {
        warmup = 2;
        phraseStart = 0;
        ring[0] = reader.readByte();
        phraseHead = ring[0];
        phraseSlot = ring[0];
        phraseLength = 1;
        if (reader.drained()) return bits.finish();
        ring[1] = reader.readByte();
        readEnd = 1;
        while (!reader.drained()) {
            const std::uint16_t context = contextHash(phraseStart);
            std::uint32_t firstCandidate = phraseStart + 1;
            // The last pass kept this phrase's slot from eviction. The decoder protects the slot
            // it reads from the token, so a protected leaf has to be sent uncut. A node with a
            // child is not evicted anyway, nor are its prefixes, so there a cut changes nothing.
            if (protectedNext != NONE &&
                node(base(phraseHead) + protectedNext).firstChild == NONE) {
                firstCandidate = phraseStart + phraseLength;
            }
            protectedNext = NONE;
            for (std::uint32_t s = firstCandidate; s <= phraseStart + phraseLength; ++s) {
                const std::uint32_t j = s - phraseStart;
                reachSlot[j] = at(s);
                std::uint32_t k = 0;
                for (;;) {
                    ++k;
                    std::uint8_t value;
                    // Bytes beyond readEnd are new and go into the ring; nearer ones were read for
                    // an earlier start.
                    if (s + k > readEnd) {
                        value = reader.readByte();
                        ring[(s + k) % 512] = value;
                    } else {
                        value = at(s + k);
                    }
                    if (!findSuccessor(value, k, base(at(s)), reachSlot[j])) break;
                }
                // s + k is the first byte the match does not cover. On a tie the later start wins,
                // which keeps the current phrase longer. The last start begins at readEnd and a
                // start that drains the reader reads beyond it, so every pass sets bestStart.
                if (s + k >= readEnd) {
                    readEnd = s + k;
                    bestStart = s;
                }
                if (reader.drained()) break;
            }
            const std::uint32_t cut = bestStart - phraseStart;
            if (cut < phraseLength) {
                std::uint32_t length = phraseLength;
                while (length > cut) {
                    --length;
                    // Each step up drops the last byte. At length 1 the parent is the root, whose
                    // index is the slot itself; for longer phrases the base has to come off.
                    const std::uint16_t parent = node(base(phraseHead) + phraseSlot).parentIndex;
                    phraseSlot = length == 1 ? static_cast<std::uint8_t>(parent)
                                             : static_cast<std::uint8_t>(parent - base(phraseHead));
                }
            }
            const std::uint8_t nextHead = at(bestStart);
            // An uncut phrase was matched as far as the trie went, so its child for nextHead was
            // missing. A cut phrase went on with that very byte and has the child already.
            bool newNodeWanted = cut == phraseLength;
            phraseLength = cut;
            const std::uint32_t nextLength = readEnd - bestStart;
            // This phrase was matched before the previous pass added its node. When both phrases
            // are equal and the next head is that byte again, the node is already there. In aaaab
            // the first a adds aa, and the second must not add it again.
            if (warmup < 2 && newNodeWanted && previousLength == phraseLength &&
                phraseHead == previousHead && previousSlot == phraseSlot &&
                nextHead == phraseHead) {
                newNodeWanted = false;
            }
            bool found = false;
            token(context, found);
            if (warmup != 0) {
                huffman.update(phraseHead + 1);
                --warmup;
            } else if (phraseLength == 1) {
                huffman.update(phraseHead + 1);
            } else {
                recordByte(context, phraseHead);
                if (!found) {
                    escapeToFront(context);
                    huffman.update(phraseHead + 1);
                }
            }
            if (!reader.drained()) {
                const std::uint8_t protectA = phraseLength >= 2 ? phraseSlot : NONE;
                // Making room for this phrase's child must not evict the next phrase's node, whose
                // slot goes into the next token. Only a full range evicts, and the next phrase
                // lies in it only if it has the same head.
                if (newNodeWanted && filling[phraseHead] == 0 && nextLength >= 2 &&
                    nextHead == phraseHead) {
                    protectedNext = reachSlot[cut];
                }
                learnPhrase(phraseHead, phraseLength >= 2 ? base(phraseHead) : 0, phraseSlot,
                            newNodeWanted, nextHead, protectA, protectedNext);
                previousSlot = phraseSlot;
            }
            previousHead = phraseHead;
            previousLength = phraseLength;
            phraseHead = nextHead;
            phraseSlot = reachSlot[cut];
            phraseStart = bestStart;
            // Cells are taken modulo 512, so lowering both positions by 512 changes no cell. A
            // phrase has at most 255 bytes, the root and 254 live slots, so two phrases fit in the
            // ring.
            if (phraseStart > 511) {
                phraseStart -= 512;
                readEnd -= 512;
            }
            phraseLength = nextLength;
        }
        bool found = false;
        token(contextHash(phraseStart), found);
        return bits.finish();
    }

    PlainInput6 reader;
    PlainBitWriter bits;
    std::array<std::uint8_t, 512> ring{};
    std::array<std::uint8_t, 256> reachSlot{};
    std::uint8_t warmup = 2;
    std::uint32_t phraseStart = 0;
    std::uint32_t phraseLength = 1;
    std::uint8_t phraseHead = 0;
    std::uint8_t phraseSlot = 0;
    std::uint32_t readEnd = 0;
    std::uint32_t bestStart = 0;
    std::uint8_t protectedNext = NONE;
    std::uint8_t previousHead = 0;
    std::uint8_t previousSlot = 0;
    std::uint32_t previousLength = 0;
};

// The 6V decoder, one token at a time, with the production decoder's outcomes: every field of a
// token is read before anything is checked, and a token that took bits from past the end of the
// stream ends the run with UnexpectedEnd whatever it says.
struct Decoder6 : Model6 {
    explicit Decoder6(std::span<const std::uint8_t> stream) : in(stream, 4096) {}

    Outcome token() {
        unsigned rank = 0;
        while (in.getBit() != 0) {
            if (++rank > 4) return in.pastEnd() ? Outcome::UnexpectedEnd : Outcome::BadPosition;
        }
        const bool multi = rank < 4;  // a phrase of two or more bytes, with a slot
        std::int16_t entry = 256;     // the escape: a literal follows
        if (warmup == 0 && multi) entry = lists[context][rank];
        std::uint8_t head = 0;
        std::uint8_t slot = 0;
        if (entry != 256) {
            // An empty entry, -1, turns into head 255 for the moment; it is refused below, once
            // the slot has been read.
            head = static_cast<std::uint8_t>(entry);
            slot = in.getByte();
        } else {
            head = static_cast<std::uint8_t>(huffman.decode(in) - 1);
            slot = multi ? in.getByte() : head;
        }
        if (in.pastEnd()) return Outcome::UnexpectedEnd;
        // The first two tokens are always single literals.
        if (warmup != 0 && multi) return Outcome::InvalidFormat;
        if (entry == -1) return Outcome::BadPosition;
        const bool found = entry != 256;
        const std::uint16_t b = multi ? base(head) : 0;

        if (warmup != 0) {
            huffman.update(head + 1);
            --warmup;
        } else if (multi) {
            recordByte(context, head);
            if (!found) {
                escapeToFront(context);
                huffman.update(head + 1);
            }
        } else {
            huffman.update(head + 1);
        }

        // The encoder's update after the previous phrase, which needed this token's head: the
        // node for the previous phrase followed by head is added when that child is missing.
        const std::uint8_t newSlot = node(prevHead).nextSibling;
        bool wanted = false;
        if (started) {
            // childOf only asks whether the length is above 1, so 2 stands for every longer
            // phrase.
            wanted = childOf(head, prevBase == 0 ? 1 : 2, base(prevHead), prevSlot) == NONE;
            if (wanted) {
                reserveSlot(prevHead, prevBase != 0 ? prevSlot : NONE,
                            multi && head == prevHead ? slot : NONE);
            }
        }
        if (multi) {
            // Only live nodes name a phrase: below the fill count while the range fills, never
            // its spare slot, never the slot about to take the previous phrase's node.
            const std::uint8_t held = node(head).nextSibling;
            if ((filling[head] == 1 && slot > held) || slot == held ||
                (started && head == prevHead && slot == newSlot) || slot == NONE) {
                return Outcome::BadPosition;
            }
        }

        // The phrase: the node's bytes up to its root, then turned round.
        phrase.clear();
        for (std::uint32_t i = b + slot;; i = node(i).parentIndex) {
            phrase.push_back(node(i).byteValue);
            if (node(i).parentIndex == i) break;
            if (phrase.size() > 255) std::abort();  // a cycle: the trie is broken
        }
        std::reverse(phrase.begin(), phrase.end());
        const std::size_t n = phrase.size();
        // A one-byte phrase takes the second context byte from the end of the phrase before it.
        context = contextOf(phrase[n - 1], n >= 2 ? phrase[n - 2] : lastByte);

        if (started) {
            touchNode(prevBase, prevSlot, prevHead);
            if (wanted)
                addChild(prevHead, static_cast<std::uint16_t>(prevBase + prevSlot), newSlot, head);
        }
        lastByte = phrase[n - 1];
        prevHead = head;
        prevSlot = slot;
        prevBase = b;
        started = true;
        return Outcome::Ok;
    }

    // A length of zero or less gives Ok and no bytes. After a failed token the phrases restored
    // before it stay in the result.
    Decoded run(std::int32_t length) {
        Decoded result;
        std::int64_t remaining = length;
        while (remaining > 0) {
            result.outcome = token();
            if (result.outcome != Outcome::Ok) break;
            // A phrase that crosses the announced length is cut there.
            const auto n =
                std::min<std::int64_t>(static_cast<std::int64_t>(phrase.size()), remaining);
            result.bytes.insert(result.bytes.end(), phrase.begin(), phrase.begin() + n);
            remaining -= n;
        }
        return result;
    }

    PlainBitReader in;
    std::vector<std::uint8_t> phrase;
    std::uint8_t lastByte = 0;  // last byte of the phrase before
    std::uint16_t context = 0;
    std::uint8_t warmup = 2;
    bool started = false;  // a previous phrase exists
    std::uint8_t prevHead = 0;
    std::uint8_t prevSlot = 0;
    std::uint16_t prevBase = 0;
};

}  // namespace

struct Coder6::Runs {
    std::optional<Encoder6> encoder;
    std::optional<Decoder6> decoder;
};

Coder6::Coder6() : runs_(std::make_unique<Runs>()) {}
// Defined here, where Runs is complete: unique_ptr needs the whole type to delete it.
Coder6::~Coder6() = default;

Encoded Coder6::encode(std::span<const std::uint8_t> input) {
    // emplace destroys the coder of the run before and constructs a new one, so no list, trie or
    // Huffman weight carries over.
    return {Outcome::Ok, runs_->encoder.emplace(input).run()};
}

Decoded Coder6::decode(std::span<const std::uint8_t> stream, std::int32_t length) {
    return runs_->decoder.emplace(stream).run(length);
}

Encoded encodeStream6(std::span<const std::uint8_t> input) {
    return Coder6().encode(input);
}

Decoded decodeStream6(std::span<const std::uint8_t> stream, std::int32_t length) {
    return Coder6().decode(stream, length);
}

}  // namespace vornic::reference
