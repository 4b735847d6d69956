// A plain, unoptimised 8V encoder written straight from the model's rules: child lists
// walked from their heads, exclusions collected by position, the ring searched cell by cell.
// The differential test compares the production encoder with it.
#include "reference/reference.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "reference/plain_coding.h"

namespace vornic::reference {
namespace {

// Codes bytes as phrases of one trie per head byte and decodes them again, with single-child
// chains packed into a ring of cells. Model8 is the state both directions change in step. The
// encoder matches as far as it can, sends the head's rank in the list for the previous phrase's
// last byte, then a literal or slot where needed, and adds the phrase plus the next byte as a
// node. The decoder learns that byte one group later, so it reserves the slot at once and links
// the node afterwards. recycleRange refills a range whose free slots run out.
constexpr std::uint8_t NONE = 255;
constexpr std::int32_t CELLS = 262144;

// link tells what hangs below a node: a value under 255 is the slot of the first child, 255 means
// nothing, and 256 or more is a string starting at cell link - 256. hits matters only for such
// holders of a string. rightSlot is the next sibling, in a free slot the next free one, and in a
// root the first free slot of its range. A slot that is its own parent is free.
struct PNode {
    std::uint8_t byteValue = 0;
    std::uint8_t hits = 0;
    std::int32_t link = 0;
    std::uint8_t leftSlot = 0;
    std::uint8_t rightSlot = 0;
    std::uint16_t parentIndex = 0;
};

// The model both directions keep in step: the literal coder, the node pool with its tries, the
// auxiliary dictionary and the recency lists.
struct Model8 {
    Model8() {
        for (int b = 0; b < 256; ++b) {
            PNode& r = pool[static_cast<std::size_t>(b)];
            r.byteValue = static_cast<std::uint8_t>(b);
            r.link = NONE;
            r.rightSlot = 0;
            r.parentIndex = static_cast<std::uint16_t>(b);
        }
        for (std::uint32_t n = 256; n < 65536; ++n) {
            // Each range starts as one free list: slot 0 leads to 1 and so on up to 254, whose
            // successor 255 is NONE.
            const auto s = static_cast<std::uint8_t>((n - 256) % 255);
            pool[n].rightSlot = static_cast<std::uint8_t>(s + 1);
            pool[n].parentIndex = static_cast<std::uint16_t>(n);
        }
        // A cell is -1 when free, 0 to 255 for a byte, 256 for the end of a string, and above that
        // a jump to cell value - 257.
        cells.fill(-1);
        for (auto& list : entries) {
            // Places 9 down to 1 are the list, place 9 having rank 1, and place 0 is a sentinel
            // for searches. 256 is the escape for one-byte phrases and 257 the one for longer
            // phrases; both stay in the list for good.
            list.fill(-1);
            list[0] = 0;
            list[8] = 257;
            list[9] = 256;
        }
    }

    static std::uint16_t slotBase(std::uint8_t b) {
        return static_cast<std::uint16_t>(256 + 255 * b);
    }
    static std::int32_t nextCell(std::int32_t i) { return i == CELLS - 1 ? 0 : i + 1; }

    // --- node pool
    std::uint8_t takeSlot(std::uint8_t b) {
        // The free list must not be empty. The callers see to that: taking the last slot is
        // followed by a sweep, and if the sweep frees nothing the slot is put back.
        const std::uint8_t s = pool[b].rightSlot;
        pool[b].rightSlot = pool[slotBase(b) + s].rightSlot;
        return s;
    }

    // Links slot s below p with the children in rising byte order and returns its place, counted
    // from 1: between children 10 and 30, byte 20 gets place 2. An equal byte stays in front of
    // the new node, as happens when a holder's string failed to match after its first byte. p must
    // not be a holder, because its link is read as a slot.
    int insertSorted(std::uint16_t p, std::uint8_t b, std::uint8_t s, std::uint8_t x) {
        const std::uint16_t base = slotBase(b);
        const std::uint32_t n = base + s;
        int position = 1;
        std::uint8_t before = NONE;
        auto after = static_cast<std::uint8_t>(pool[p].link & 0xFF);
        if (after == NONE) {
            pool[p].link = s;
        } else if (pool[base + after].byteValue > x) {
            pool[p].link = s;
            pool[base + after].leftSlot = s;
        } else {
            do {
                ++position;
                before = after;
                after = pool[base + before].rightSlot;
            } while (!(after == NONE || pool[base + after].byteValue > x));
            pool[base + before].rightSlot = s;
            if (after != NONE) pool[base + after].leftSlot = s;
        }
        pool[n].byteValue = x;
        pool[n].link = NONE;
        pool[n].leftSlot = before;
        pool[n].rightSlot = after;
        pool[n].parentIndex = p;
        return position;
    }

    // Closes the gap among the siblings. Removing an only child puts NONE into the parent's link,
    // which makes the parent a leaf.
    void unlinkSlot(std::uint8_t b, std::uint8_t s) {
        const std::uint16_t base = slotBase(b);
        const PNode& n = pool[base + s];
        const std::uint8_t r = n.rightSlot;
        const std::uint8_t l = n.leftSlot;
        PNode& p = pool[n.parentIndex];
        if (p.link == s) {
            p.link = r;
        } else {
            pool[base + l].rightSlot = r;
        }
        if (r != NONE) pool[base + r].leftSlot = l;
    }

    // --- auxiliary dictionary
    bool spillChain(std::uint8_t b, std::uint16_t keepNode, std::array<std::uint8_t, 33>& sweep,
                    int limit, int& i) {
        // Climbs from the leaf sweep[i] as long as the node is an only child, collecting bytes
        // from the bottom up, and moves them into the ring below the node where the climb ends.
        // With leaf C under B under A, where A has a sibling, A becomes the holder of BC and the
        // slots of C and B come free. A root or keepNode never becomes a holder.
        const std::uint16_t base = slotBase(b);
        std::array<std::uint8_t, 64> bytes{};
        int n = 0;
        int ii = i;
        std::uint8_t s = sweep[static_cast<std::size_t>(ii)];
        std::uint16_t p = pool[base + s].parentIndex;
        while (p > 255 && p != keepNode && pool[p].link == s && pool[base + s].rightSlot == NONE &&
               ii < limit) {
            bytes[static_cast<std::size_t>(n)] = pool[base + s].byteValue;
            if (n > 0) {
                ++ii;
                // Freed slots are stored behind the leaf and may overwrite leaves gathered there;
                // those simply stay in the trie.
                sweep[static_cast<std::size_t>(ii)] = s;
            }
            ++n;
            s = static_cast<std::uint8_t>(p - base);
            p = pool[base + s].parentIndex;
        }
        // Below two bytes sweep is still unchanged, and the caller unlinks the leaf instead.
        if (n < 2) return false;
        PNode& holder = pool[base + s];
        const std::int32_t W = auxWritePos;
        std::int32_t prev = W;
        std::int32_t cur = W;
        std::int32_t next = W;
        bool curFree = cells[static_cast<std::size_t>(cur)] < 0;
        std::int32_t distance = 0;  // of cur from W, in ring order
        while (n > 0) {
            const bool prevFree = curFree;
            next = nextCell(cur);
            curFree = cells[static_cast<std::size_t>(next)] < 0;
            // A byte is stored only if the cell after it is free too, so each run of bytes has a
            // cell behind it for a jump or the end mark.
            if (prevFree && curFree) {
                // The holder's link names its child until the first byte is placed. hits starts at
                // the length of the string, so a long one can outlast more sweeps without being
                // used.
                if (holder.link < 255) {
                    holder.hits = static_cast<std::uint8_t>(n);
                    holder.link = cur + 256;
                } else if (cur != prev) {
                    // prev is the free cell behind the last byte stored. Take BC from cell 10 with
                    // cell 12 in use: B goes to 10 and C to 13, cell 11 gets 13 + 257 = 270 and
                    // cell 14 the end mark.
                    cells[static_cast<std::size_t>(prev)] = cur + 257;
                }
                --n;
                cells[static_cast<std::size_t>(cur)] = bytes[static_cast<std::size_t>(n)];
                prev = next;
                cur = next;
                ++distance;
            } else {
                // The next free cell; a whole lap from W without one means the ring is spent.
                std::int32_t d = distance + 1;
                while (cells[static_cast<std::size_t>(next)] >= 0) {
                    next = nextCell(next);
                    if (++d >= CELLS) break;
                }
                if (d >= CELLS) {
                    // The string may be stored only in part, so the model is of no further use:
                    // recycleRange returns at once and the run ends with AuxSpent.
                    spent = true;
                    return true;
                }
                cur = next;
                distance = d;
                curFree = true;
            }
        }
        cells[static_cast<std::size_t>(next)] = 256;
        auxWritePos = nextCell(next);
        i = ii;
        return true;
    }

    // Frees every cell of the string, jumps and end mark included; a jump's target is read before
    // its cell is cleared. The node becomes a leaf but stays among its siblings until recycleRange
    // unlinks it.
    void releaseString(PNode& h) {
        std::int32_t f = h.link - 256;
        while (cells[static_cast<std::size_t>(f)] != 256) {
            cells[static_cast<std::size_t>(f)] = -1;
            f = nextCell(f);
            if (cells[static_cast<std::size_t>(f)] > 256) {
                const std::int32_t g = cells[static_cast<std::size_t>(f)] - 257;
                cells[static_cast<std::size_t>(f)] = -1;
                f = g;
            }
        }
        cells[static_cast<std::size_t>(f)] = -1;
        h.link = NONE;
    }

    // --- recycling
    void recycleRange(std::uint8_t curSlot, std::uint8_t reservedSlot, std::uint8_t b) {
        // Refills the free list after the range's last slot was taken. The scan starts behind that
        // slot, wraps round and gathers at most 31 slots: leaves from the front of sweep, holders
        // without hits from the back. The phrase's own node is about to take a child, so it is
        // neither freed nor made a holder. extLen must still be that of the phrase.
        const std::uint16_t base = slotBase(b);
        std::uint16_t keepNode;
        std::uint8_t protectedSlot;
        if (extLen > 0) {
            keepNode = static_cast<std::uint16_t>(base + curSlot);
            protectedSlot = curSlot;
        } else {
            keepNode = curSlot;
            protectedSlot = NONE;
        }
        std::array<std::uint8_t, 33> sweep{};
        int lo = 1;
        int hi = 32;
        auto s = static_cast<std::uint8_t>(reservedSlot + 1);
        // Stopping at hi == lo leaves a place between the two groups for the NONE marks set below.
        while (hi > lo && s != reservedSlot) {
            if (s != NONE && s != protectedSlot) {
                PNode& n = pool[base + s];
                if (n.link == NONE) {
                    sweep[static_cast<std::size_t>(lo)] = s;
                    ++lo;
                } else if (n.link >= 256) {
                    if (n.hits == 0) {
                        releaseString(n);
                        sweep[static_cast<std::size_t>(hi)] = s;
                        --hi;
                    } else {
                        // Each scan that passes a holder halves its count: 5 becomes 2, then 1,
                        // then 0, and the scan after that releases the string if no hit came in
                        // between.
                        n.hits = static_cast<std::uint8_t>(n.hits / 2);
                    }
                }
            }
            s = static_cast<std::uint8_t>(s + 1);
        }
        for (int j = 32; j >= hi + 1; --j)
            unlinkSlot(b, sweep[static_cast<std::size_t>(j)]);
        int i = 1;
        while (i < lo) {
            // spillChain moves i on to the last slot it stored, so the loop goes on behind the
            // whole chain. The limit hi - 1 keeps it off the holders' slots.
            if (!spillChain(b, keepNode, sweep, hi - 1, i))
                unlinkSlot(b, sweep[static_cast<std::size_t>(i)]);
            if (spent) return;
            ++i;
        }
        // A chain may have been written beyond the gathered leaves; those slots are free as well.
        if (i > lo) lo = i;
        sweep[static_cast<std::size_t>(lo)] = NONE;
        sweep[static_cast<std::size_t>(hi)] = NONE;
        int fi = 1;
        int bj = 32;
        std::uint8_t f = sweep[1];
        std::uint8_t k = sweep[32];
        // The front entry goes first when its slot is the lower one, or when the back entry lies
        // below reservedSlot, where the scan had wrapped. A used-up back end reads as NONE, above
        // every slot, and fi < lo rules out a used-up front.
        auto frontFirst = [&] { return (k > f || k < reservedSlot) && fi < lo; };
        pool[b].rightSlot = frontFirst() ? f : k;
        while (fi < lo || bj > hi) {
            std::uint8_t t;
            if (frontFirst()) {
                t = f;
                ++fi;
                f = sweep[static_cast<std::size_t>(fi)];
            } else {
                t = k;
                --bj;
                k = sweep[static_cast<std::size_t>(bj)];
            }
            pool[base + t].rightSlot = frontFirst() ? f : k;
            // Marks the slot as free, which is how the decoder tells that it names no phrase.
            pool[base + t].parentIndex = static_cast<std::uint16_t>(base + t);
        }
    }

    // --- recency lists
    std::array<bool, 256> collectExcluded(std::uint16_t base, std::uint8_t slot, int skipPos) {
        // Marks the heads that cannot come next: a plain child with that byte would have made the
        // match longer. A holder does not count, since its string may fail after the first byte.
        // skipPos is the place of a child added after the match, whose byte is in fact the next
        // head; 0 skips none.
        std::array<bool, 256> x{};
        std::uint16_t nodeIndex;
        std::uint16_t childBase;
        if (base > 0) {
            nodeIndex = static_cast<std::uint16_t>(base + slot);
            childBase = base;
        } else {
            nodeIndex = slot;
            childBase = slotBase(slot);
        }
        if (pool[nodeIndex].link >= 255) return x;
        auto c = static_cast<std::uint8_t>(pool[nodeIndex].link);
        int number = 1;
        while (c != NONE) {
            const PNode& child = pool[childBase + c];
            if (number != skipPos && child.link <= 255) x[child.byteValue] = true;
            c = child.rightSlot;
            ++number;
        }
        return x;
    }

    // Counts down from place 9 without the excluded bytes: a head in place 6 with one excluded
    // byte above it has rank 10 - 6 - 1 = 3. For a one-byte phrase, or when the search runs down
    // to the sentinel in place 0, the rank is that of the escape. Empty places count, as they do
    // in entryAtRank.
    void rankOfHead(std::uint16_t base, std::uint8_t slot, std::uint8_t head, int skipPos,
                    bool& hit, int& rank) {
        const auto X = collectExcluded(base, slot, skipPos);
        auto& e = entries[listContext];
        std::int16_t target;
        std::int16_t esc;
        if (extLen > 0) {
            target = head;
            esc = 257;
            e[0] = head;
        } else {
            target = esc = 256;
        }
        int escPos = 0;
        int excluded = 0;
        int excludedAboveEsc = 0;
        int i = 9;
        for (;; --i) {
            const std::int16_t v = e[static_cast<std::size_t>(i)];
            if (v == esc) {
                escPos = i;
            } else if (v >= 0 && v <= 255 && X[static_cast<std::size_t>(v)]) {
                ++excluded;
                // escPos stays 0 until the escape is met, so only excluded bytes above the escape
                // lower its rank.
                if (escPos == 0) ++excludedAboveEsc;
            }
            if (v == target) break;
        }
        if (i >= 1 && extLen > 0) {
            hit = true;
            rank = 10 - i - excluded;
        } else {
            hit = false;
            rank = 10 - escPos - excludedAboveEsc;
        }
    }

    // A known head swaps with the entry above it, even if that is an escape. A new one takes the
    // highest empty place, and in a full list it replaces one of the four lowest heads. Only head
    // bytes are replaced, so the escapes survive.
    void noteHead(std::uint8_t s) {
        auto& e = entries[listContext];
        std::int16_t& cursor = replaceCursor[listContext];
        e[0] = s;
        int i = 9;
        while (e[static_cast<std::size_t>(i)] >= 0 && e[static_cast<std::size_t>(i)] != s)
            --i;
        if (i >= 1 && e[static_cast<std::size_t>(i)] == -1) {
            e[static_cast<std::size_t>(i)] = s;
        } else if (i >= 1) {
            if (i < 9)
                std::swap(e[static_cast<std::size_t>(i)], e[static_cast<std::size_t>(i + 1)]);
            cursor = 0;
        } else {
            int number;
            // Picks which head to replace, counted from the bottom. Misses in a row take number 1
            // five times, then 2, 3 and 4, while the cursor goes 1, 2, 3, -4, -3, -2, -1, 0; after
            // that the cycle repeats. Finding a head in the list resets the cursor.
            if (cursor >= 0) {
                number = 1;
                ++cursor;
                if (cursor == 4) cursor = -4;
            } else {
                ++cursor;
                number = cursor + 4;
            }
            // A full list has nine places less two escapes, so seven heads, and a number up to 4
            // is always reached.
            for (int j = 1; j <= 9; ++j) {
                const std::int16_t v = e[static_cast<std::size_t>(j)];
                if (v >= 0 && v <= 255 && --number == 0) {
                    e[static_cast<std::size_t>(j)] = s;
                    break;
                }
            }
        }
    }

    // Moves the escape just used to the top, where it has rank 1, and shifts the entries above it
    // down by one. extLen must still be that of the phrase, as it selects the escape.
    void raiseEscape() {
        auto& e = entries[listContext];
        const std::int16_t esc = extLen > 0 ? 257 : 256;
        int i = 9;
        while (e[static_cast<std::size_t>(i)] != esc)
            --i;
        for (int j = i; j <= 8; ++j)
            e[static_cast<std::size_t>(j)] = e[static_cast<std::size_t>(j + 1)];
        e[9] = esc;
    }

    PlainHuffman huffman;
    std::array<PNode, 65536> pool{};
    std::array<std::int32_t, CELLS> cells{};
    std::int32_t auxWritePos = 0;
    std::array<std::array<std::int16_t, 10>, 256> entries{};
    std::array<std::int16_t, 256> replaceCursor{};
    std::array<std::uint8_t, 256> phraseBuf{};
    // Length of the current phrase less one, so 0 means a single byte that is sent without a slot.
    int extLen = 0;
    std::uint8_t listContext = 0;
    bool spent = false;  // a spill found no room: the run stops
};

struct Encoder8 : Model8 {
    explicit Encoder8(std::span<const std::uint8_t> input) : reader(input) {}

    // Writes one zero for each bit after the leading one, then the value: 5 becomes 00101. v must
    // be at least 1. Ranks end at 9, which takes three zeros, the most getGamma accepts.
    void putGamma(int v) {
        int z = 0;
        while ((v >> (z + 1)) != 0)
            ++z;
        for (int j = 0; j < z; ++j)
            bits.putBit(0);
        for (int j = z; j >= 0; --j)
            bits.putBit(static_cast<unsigned>((v >> j) & 1));
    }

    // --- encoder
    int extendMatch(std::uint8_t y, std::uint16_t base, std::uint8_t& slot) {
        // Returns 0 when y does not extend the match, 1 when slot moved to a plain child and the
        // caller has yet to count y, and 2 when a holder's whole string matched and extLen is
        // already moved on. A string matches in full or not at all, because a slot cannot name a
        // part of it.
        std::uint8_t d;
        if (extLen > 0) {
            const PNode& n = pool[base + slot];
            // A holder has no children, so a match cannot go beyond it.
            d = n.link <= 255 ? static_cast<std::uint8_t>(n.link) : NONE;
        } else {
            d = static_cast<std::uint8_t>(pool[slot].link & 0xFF);
        }
        while (d != NONE) {
            const PNode& q = pool[base + d];
            if (y > q.byteValue) {
                d = q.rightSlot;
                continue;
            }
            if (y < q.byteValue) return 0;
            if (q.link < 256) {
                slot = d;
                return 1;
            }
            int k = extLen + 1;
            phraseBuf[static_cast<std::size_t>(k)] = y;
            std::int32_t f = q.link - 256;
            bool stoppedAtEnd = false;
            for (;;) {
                const std::uint8_t z = reader.readByte();
                if (reader.exhausted()) {
                    stoppedAtEnd = true;
                    break;
                }
                ++k;
                phraseBuf[static_cast<std::size_t>(k)] = z;
                // The end mark 256 equals no byte, so the read after a full match ends the loop as
                // a mismatch.
                if (z == cells[static_cast<std::size_t>(f)]) {
                    f = nextCell(f);
                    if (cells[static_cast<std::size_t>(f)] > 256)
                        f = cells[static_cast<std::size_t>(f)] - 257;
                } else {
                    break;
                }
            }
            const bool full = cells[static_cast<std::size_t>(f)] == 256;
            int from;
            if (full) {
                slot = d;
                // Unless the input ended, phraseBuf[k] is the byte that failed and lies behind the
                // string.
                extLen = stoppedAtEnd ? k : k - 1;
                from = extLen + 1;
            } else {
                // y stays read, as the caller's lookahead, and only what followed it goes back. If
                // the string is BC and the input goes on with B and X after y, stepBack undoes X
                // and B is pushed back.
                from = extLen + 2;
            }
            // Bytes from..k go back; the last read is undone by stepBack.
            reader.stepBack();
            const int lastStored = stoppedAtEnd ? k : k - 1;
            for (int j = lastStored; j >= from; --j)
                reader.pushBack(phraseBuf[static_cast<std::size_t>(j)]);
            if (full) return 2;
            // A plain sibling with the same byte may stand to the right of the holder, so the
            // search goes on.
            d = q.rightSlot;
        }
        return 0;
    }

    // Each turn sends one phrase. The byte that ended its match becomes both the byte of the new
    // node and the head of the next phrase. When the reader is exhausted the last phrase is sent
    // without an update, as the decoder stops there too.
    Encoded run() {
        bool firstPhrase = true;
        int newChildPos = 0;
        std::uint8_t head = reader.readByte();
        extLen = 0;
        phraseBuf[0] = head;
        std::uint16_t curBase = slotBase(head);
        std::uint8_t curSlot = head;
        std::uint16_t prevBase = 0;
        std::uint8_t prevSlot = 0;
        while (!reader.exhausted()) {
            std::uint8_t lookahead;
            int r;
            do {
                const std::uint8_t y = reader.readByte();
                lookahead = y;
                if (reader.exhausted()) {
                    r = 0;
                } else {
                    r = extendMatch(y, curBase, curSlot);
                }
                if (r == 1) {
                    ++extLen;
                    phraseBuf[static_cast<std::size_t>(extLen)] = y;
                }
            } while (r != 0);
            head = phraseBuf[0];
            bool hit;
            int rank;
            if (firstPhrase) {
                rank = 1;
                hit = false;
            } else {
                rankOfHead(prevBase, prevSlot, head, newChildPos, hit, rank);
            }
            putGamma(rank);
            if (!hit) huffman.encode(bits, head + 1);
            if (extLen > 0) bits.putByte(curSlot);
            if (reader.exhausted()) continue;
            if (firstPhrase) {
                huffman.update(head + 1);
                firstPhrase = false;
            } else {
                // The updates come after the token is written, and in the decoder's order:
                // noteHead, raiseEscape, then the Huffman weights.
                if (extLen > 0) noteHead(head);
                if (!hit) {
                    raiseEscape();
                    huffman.update(head + 1);
                }
            }
            listContext = phraseBuf[static_cast<std::size_t>(extLen)];
            prevBase = extLen > 0 ? curBase : 0;
            prevSlot = curSlot;
            const auto finalNode = static_cast<std::uint16_t>(prevBase + prevSlot);
            if (pool[finalNode].link <= 255) {
                const std::uint8_t reserved = takeSlot(head);
                if (pool[head].rightSlot == NONE) {
                    recycleRange(curSlot, reserved, head);
                    if (spent) return {Outcome::AuxSpent, {}};
                }
                if (pool[head].rightSlot != NONE) {
                    // The sweep may have removed siblings, so the place is counted after it. The
                    // next rankOfHead passes it on as skipPos.
                    newChildPos = insertSorted(finalNode, head, reserved, lookahead);
                } else {
                    pool[head].rightSlot = reserved;
                    newChildPos = 0;
                }
            } else {
                // At 255 one more hit would wrap to 0 and mark the string as unused.
                if (pool[finalNode].hits != 255) ++pool[finalNode].hits;
                newChildPos = 0;
            }
            extLen = 0;
            phraseBuf[0] = lookahead;
            curBase = slotBase(lookahead);
            curSlot = lookahead;
        }
        return {Outcome::Ok, bits.finish()};
    }

    PlainInput8 reader;
    PlainBitWriter bits;
};

// The 8V decoder, one token group per phrase, with the production decoder's outcomes: every
// field of a group is read before anything is checked, and a group that took bits from past the
// end of the stream ends the run with UnexpectedEnd whatever it says.
struct Decoder8 : Model8 {
    explicit Decoder8(std::span<const std::uint8_t> stream) : in(stream, 3840) {}

    // A gamma code of at most three leading zeros, or false.
    bool getGamma(int& v) {
        int z = 0;
        while (in.getBit() == 0) {
            if (++z > 3) return false;
        }
        v = 1;
        for (int i = 0; i < z; ++i)
            v = 2 * v + static_cast<int>(in.getBit());
        return true;
    }

    // A rank that names nothing. Read from past the end of the data, or from the last byte
    // (whose low bits may be padding), it means the stream ended early.
    Outcome badRank() const {
        // With 10 bytes of data, 72 bits read give 80 > 80, which is false, hence BadPosition.
        // From the 73rd bit on, inside the last byte, it is UnexpectedEnd.
        return in.bitsRead() + 8 > 8 * in.size() ? Outcome::UnexpectedEnd : Outcome::BadPosition;
    }

    // The entry of the list for listContext that rank names, counting down from the top and
    // skipping the excluded head bytes; false when the list has fewer entries.
    bool entryAtRank(const std::array<bool, 256>& excluded, int rank, std::int16_t& entry) const {
        const auto& e = entries[listContext];
        int i = 9;
        // rank is at least 1, so entry gets set. With an excluded byte in place 8 and none in 9 or
        // 7, rank 2 names place 7. Place 0 is only the sentinel, and reaching it means the rank is
        // too high.
        for (int r = rank; r > 0; --i) {
            if (i == 0) return false;
            entry = e[static_cast<std::size_t>(i)];
            const bool skip =
                entry >= 0 && entry <= 255 && excluded[static_cast<std::size_t>(entry)];
            if (!skip) --r;
        }
        return true;
    }

    // The bytes of node n: its path from the root, then a holder's spilled string.
    void spell(std::uint16_t n) {
        // n must be a linked node or a root: a free slot is its own parent and would pass for a
        // root here.
        phrase.clear();
        for (std::uint32_t i = n;; i = pool[i].parentIndex) {
            phrase.push_back(pool[i].byteValue);
            if (pool[i].parentIndex == i) break;
            if (phrase.size() > 255) std::abort();  // a cycle: the pool is broken
        }
        std::reverse(phrase.begin(), phrase.end());
        if (pool[n].link >= 256) {
            std::int32_t f = pool[n].link - 256;
            while (cells[static_cast<std::size_t>(f)] != 256) {
                phrase.push_back(static_cast<std::uint8_t>(cells[static_cast<std::size_t>(f)]));
                f = nextCell(f);
                if (cells[static_cast<std::size_t>(f)] > 256)
                    f = cells[static_cast<std::size_t>(f)] - 257;
                if (phrase.size() > 256) std::abort();
            }
        }
    }

    void write(std::size_t count) {
        out.insert(out.end(), phrase.begin(), phrase.begin() + static_cast<std::ptrdiff_t>(count));
    }

    Outcome run(std::int32_t length) {
        if (length <= 0) return Outcome::Ok;
        std::int64_t remaining = length;

        // The first phrase: a rank code whose value means nothing, then a literal.
        int rank = 0;
        if (!getGamma(rank)) return badRank();
        const int letter = huffman.decode(in);
        if (in.pastEnd()) return Outcome::UnexpectedEnd;
        huffman.update(letter);
        std::uint8_t head = static_cast<std::uint8_t>(letter - 1);
        phrase = {head};
        write(1);
        if (--remaining <= 0) return Outcome::Ok;
        listContext = head;
        // The node for a phrase and the head after it takes its slot at once and is linked
        // when that head is known, one group later.
        bool pending = true;
        std::uint8_t reserved = takeSlot(head);
        std::uint16_t prevBase = 0;
        std::uint8_t prevSlot = head;
        std::uint8_t prevHead = head;

        for (;;) {
            if (!getGamma(rank)) return badRank();
            // The newest child is still pending here and not among the siblings, so none has to be
            // skipped; the encoder has linked it already and passes its place.
            const auto excluded = collectExcluded(prevBase, prevSlot, 0);
            std::int16_t entry = -1;
            if (!entryAtRank(excluded, rank, entry)) return badRank();
            // Below the escapes an entry names a head byte; an empty one names byte 255.
            const bool hit = entry < 256;
            std::uint8_t slot = 0;
            bool single = false;
            if (hit) {
                head = static_cast<std::uint8_t>(entry);
                slot = in.getByte();
            } else {
                head = static_cast<std::uint8_t>(huffman.decode(in) - 1);
                if (entry == 257) {
                    slot = in.getByte();
                } else {
                    single = true;
                }
            }
            if (in.pastEnd()) return Outcome::UnexpectedEnd;

            std::uint16_t b = 0;
            if (single) {
                slot = head;
                phrase = {head};
            } else {
                b = slotBase(head);
                if (pending && head == prevHead && slot == reserved) {
                    // The node not linked yet: the previous phrase and this head. It exists only
                    // if its range had a slot left after the sweep that took this one.
                    if (pool[prevHead].rightSlot == NONE) return Outcome::InvalidFormat;
                    // phrase still holds the previous phrase, so the pending node is spelled by
                    // adding one byte.
                    phrase.push_back(head);
                } else {
                    const auto n = static_cast<std::uint16_t>(b + slot);
                    if (slot == NONE || pool[n].parentIndex == n) return Outcome::BadPosition;
                    spell(n);
                }
            }
            // Set before the updates, because raiseEscape and recycleRange read it. The bytes of a
            // spilled string count as well.
            extLen = static_cast<int>(phrase.size()) - 1;
            const bool extended = extLen > 0;

            // The last phrase is cut at the announced length and teaches the model nothing.
            if (static_cast<std::int64_t>(phrase.size()) >= remaining) {
                write(static_cast<std::size_t>(remaining));
                return Outcome::Ok;
            }
            if (extended) noteHead(head);
            if (!hit) {
                raiseEscape();
                huffman.update(head + 1);
            }
            remaining -= static_cast<std::int64_t>(phrase.size());
            write(phrase.size());
            listContext = phrase.back();

            if (pending) {
                // The pending node must be settled before takeSlot and recycleRange: with equal
                // heads they work on the same range, and the phrase just read may be this very
                // node. An empty free list means the last sweep gave nothing, so the slot goes
                // back and no node is added.
                if (pool[prevHead].rightSlot == NONE) {
                    pool[prevHead].rightSlot = reserved;
                } else {
                    insertSorted(static_cast<std::uint16_t>(prevBase + prevSlot), prevHead,
                                 reserved, head);
                }
            }
            // For a one-byte phrase b is 0, and this is the root of its head.
            PNode& fin = pool[static_cast<std::size_t>(b) + slot];
            if (fin.link <= 255) {
                pending = true;
                reserved = takeSlot(head);
                if (pool[head].rightSlot == NONE) {
                    recycleRange(slot, reserved, head);
                    if (spent) return Outcome::AuxSpent;
                }
            } else {
                pending = false;
                if (fin.hits != 255) ++fin.hits;
            }
            prevBase = b;
            prevSlot = slot;
            prevHead = head;
        }
    }

    PlainBitReader in;
    std::vector<std::uint8_t> phrase;
    std::vector<std::uint8_t> out;
};

}  // namespace

// The ring alone takes 262144 * 4 bytes, 1 MiB, so the coders are kept on the heap.
struct Coder8::Runs {
    std::optional<Encoder8> encoder;
    std::optional<Decoder8> decoder;
};

Coder8::Coder8() : runs_(std::make_unique<Runs>()) {}
Coder8::~Coder8() = default;

Encoded Coder8::encode(std::span<const std::uint8_t> input) {
    return runs_->encoder.emplace(input).run();
}

Decoded Coder8::decode(std::span<const std::uint8_t> stream, std::int32_t length) {
    Decoder8& decoder = runs_->decoder.emplace(stream);
    const Outcome outcome = decoder.run(length);
    // The run is over before its output is moved out, and the bytes restored so far are handed
    // over whatever the outcome.
    return {outcome, std::move(decoder.out)};
}

Encoded encodeStream8(std::span<const std::uint8_t> input) {
    return Coder8().encode(input);
}

Decoded decodeStream8(std::span<const std::uint8_t> stream, std::int32_t length) {
    return Coder8().decode(stream, length);
}

}  // namespace vornic::reference
