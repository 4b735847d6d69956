// Dynamic Huffman code over the 256 byte values, in implicit numbering. Letters are 1..256 and
// stand for byte value + 1.
//
// The nodes fill the places lowest_..511 in the order the sibling property keeps: by weight,
// a leaf before an internal node of the same weight, the root at 511, and below it siblings in
// pairs, the left child (bit 0) at the odd place and the right child (bit 1) at the even one
// above it. While a letter is unseen, the 0-node (their shared leaf) is the lowest place.
//
// Each place holds one ordering key, 2 * weight + (1 for an internal node). The keys never
// decrease from one place to the next, and a run of equal keys is a block: nodes of one weight
// and kind. Incrementing a node adds 2 to its key; that keeps the order unless the place above
// holds key + 1 (internal nodes of the node's weight above a leaf, leaves one heavier above an
// internal node), which the node then slides past. So the common step is one compare and one
// write, and the next node is its parent's place.
//
// Encoder and decoder start from the same empty model and call update() for the same letters in
// the same order; the code of every letter, and so the stream, follows from that sequence. Every
// choice below is in the order the format fixes: another tree of the same cost would give other
// codes.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"

namespace vornic::core {

class AdaptiveHuffman {
  public:
    static constexpr int LETTERS = 256;
    static constexpr int NODES = 2 * LETTERS - 1;  // 511 places; the root is place 511
    // The longest code, an unseen letter's escape bits included. With M letters unseen the tree
    // has 257 - M leaves (256 once M is 0), so no leaf lies deeper than 256 - M, and the escape
    // after the 0-node takes at most E + 1 bits for M = 2^E + R (E bits when R is 0): the sum
    // is largest, 255, for M from 0 to 3.
    static constexpr int MAX_CODE_BITS = 255;

    AdaptiveHuffman() { initialize(); }

    void initialize();

    // Writes the code of letter k (1..256); the model is not changed.
    void encode(BitWriter& out, int k) const;

    // Reads bits until a letter is known and returns it (1..256); the model is not changed.
    // Every bit sequence decodes to some letter. Inlined into the token loops: as a call it
    // costs the decoders 1-2 % more instructions.
    template <class Reader>
    [[gnu::always_inline]] int decode(BitReader<Reader>& in) const {
        int q = stateOf(NODES);
        while (q & INTERNAL) {
            in.fill();
            const unsigned available = in.available();
            if (available < 2) {
                q = stateOf(node_[q & PLACE] - 1 + static_cast<int>(in.getBit()));
                continue;
            }
            // Two bits a step, one where the first reaches a leaf.
            std::uint64_t window = in.peek();
            unsigned used = 0;
            do {
                const unsigned step = pairs_[q & PLACE][window >> 62];
                const unsigned bits = 1 + (step & 1u);
                q = static_cast<int>(step >> 1);
                window <<= bits;
                used += bits;
            } while ((q & INTERNAL) && used + 2 <= available);
            in.consume(used);
        }
        const int letter = node_[q];
        return letter != 0 ? letter : unseen_[readEscape(in)];  // 0: the 0-node
    }

    // Counts one more occurrence of letter k and restores the sibling property.
    void update(int k);

    // Number of bits encode(k) would write.
    int codeLength(int k) const;

    // Letters of weight zero, for tests.
    int unseenLetters() const { return M_; }

    // Whether the keys are in order, each internal node weighs what its children weigh, and the
    // parent links, letters and two-bit steps agree with the places, for tests.
    bool consistent() const;

  private:
    // A decoding state is a place, with INTERNAL set when an internal node is there.
    static constexpr int INTERNAL = 512;
    static constexpr int PLACE = INTERNAL - 1;
    int stateOf(int x) const { return x | static_cast<int>((key_[x] & 1u) * INTERNAL); }
    static int bitOf(int x) { return ~x & 1; }  // the bit from the parent to place x

    // After the 0-node's code, an unseen letter is sent as its index among the M unseen ones
    // (1..M), in a phased-in code: with M = 2^E + R, the first 2R indexes take E + 1 bits, the
    // others E. escapeCode gives the code of index i, readEscape reads one back.
    struct EscapeCode {
        std::uint32_t value;  // below 2^length
        unsigned length;
    };
    EscapeCode escapeCode(int i) const {
        const int v = i - 1;
        if (v < 2 * R_) return {static_cast<std::uint32_t>(v), static_cast<unsigned>(E_) + 1};
        return {static_cast<std::uint32_t>(v - R_), static_cast<unsigned>(E_)};
    }
    template <class Reader>
    int readEscape(BitReader<Reader>& in) const {
        int v = E_ > 0 ? static_cast<int>(in.getBits(static_cast<unsigned>(E_))) : 0;
        if (v < R_) {
            v = 2 * v + static_cast<int>(in.getBit());
        } else {
            v += R_;
        }
        return v + 1;
    }

    int takeUnseen(int k, int& leafToIncrement);
    int leaderOf(int q) const;
    int slide(int q);
    void encodeLong(BitWriter& out, int k) const;
    void setPairs(int p, int bit);
    void setPairsAbove(int x);

    // The root's parent: a place above the root, whose key is above every node's, and the key
    // after it one more (the root's weight stays below 2^31).
    static constexpr int ABOVE_ROOT = NODES + 1;

    // Places are indexed from 1.
    std::array<std::uint32_t, ABOVE_ROOT + 2> key_{};
    // A leaf's letter (0 for the 0-node), or the place of an internal node's right child.
    std::array<std::uint16_t, NODES + 1> node_{};
    std::array<std::uint16_t, NODES + 1> up_{};  // the parent's place
    // Where two bits lead from the internal node at a place, indexed by the bits: the state
    // * 2 + 1, or the leaf's state * 2 when the first bit reaches a leaf (the second bit is not
    // used).
    std::array<std::array<std::uint16_t, 4>, NODES + 1> pairs_{};
    std::array<std::uint16_t, LETTERS + 1> rep_{};         // place of a letter's leaf; 0: unseen
    std::array<std::int16_t, LETTERS + 1> unseen_{};       // the unseen letters by escape index
    std::array<std::int16_t, LETTERS + 1> unseenIndex_{};  // a letter's escape index

    int lowest_ = NODES;  // the lowest place in use: the 0-node's while M > 0
    int M_ = 0;           // letters of weight zero
    int E_ = 0;           // M = 2^E + R, 0 <= R < 2^E
    int R_ = 0;
};

}  // namespace vornic::core
