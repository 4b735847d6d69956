// Dynamic Huffman code over the 256 byte values, in the array form of the classic algorithm with
// its block lists. Letters are 1..256 and stand for byte value + 1.
//
// Encoder and decoder start from the same empty model and call update() for the same letters in
// the same order; the code of every letter, and so the stream, follows from that sequence. Every
// assignment below is in the order the format fixes: another tree of the same cost would give
// other codes.
//
// The block records say where each node's children are; the coder reads them from explicit
// links instead (children and two-bit steps for decoding, parents for encoding), which an update
// rewrites only for the nodes whose place in the tree it changed (a slide or the 0-node's split).
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"

namespace vornic::core {

class AdaptiveHuffman {
  public:
    static constexpr int LETTERS = 256;
    static constexpr int NODES = 2 * LETTERS - 1;  // 511; nodes 1..256 are leaves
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
    // Every bit sequence decodes to some letter.
    template <class Reader>
    int decode(BitReader<Reader>& in) const {
        int q = M_ == LETTERS ? LETTERS : NODES;
        while (q > LETTERS) {
            in.fill();
            const unsigned available = in.available();
            if (available < 2) {
                q = child_[q - LETTERS][in.getBit()];
                continue;
            }
            // Two bits a step, one where the first reaches a leaf.
            std::uint64_t window = in.peek();
            unsigned used = 0;
            do {
                const unsigned step = pairs_[q - LETTERS][window >> 62];
                const unsigned bits = 1 + (step & 1u);
                q = static_cast<int>(step >> 1);
                window <<= bits;
                used += bits;
            } while (q > LETTERS && used + 2 <= available);
            in.consume(used);
        }
        if (q == M_) q = readEscape(in);  // the 0-node: a letter not yet seen follows
        return alpha_[q];
    }

    // Counts one more occurrence of letter k and restores the sibling property.
    void update(int k);

    // Number of bits encode(k) would write.
    int codeLength(int k) const;

    // Letters of weight zero, for tests.
    int unseenLetters() const { return M_; }

    // Whether every child, two-bit step and parent link agrees with the block records, for tests.
    bool linksMatchBlocks() const;

  private:
    // After the 0-node's code, an unseen letter is sent as the index of its leaf among the M
    // unseen ones, in a phased-in code: with M = 2^E + R, the first 2R leaves take E + 1 bits,
    // the others E. escapeCode gives the code of leaf q (q <= M), readEscape reads one back.
    struct EscapeCode {
        std::uint32_t value;  // below 2^length
        unsigned length;
    };
    EscapeCode escapeCode(int q) const {
        const int v = q - 1;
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

    struct Block {
        std::int32_t weight;
        std::int16_t parent;  // with the block's parity: where its nodes hang
        std::int16_t rtChild;
        std::int16_t first;  // highest node of the block
        std::int16_t last;   // lowest node of the block
        std::int16_t prev;
        std::int16_t next;
    };
    static_assert(sizeof(Block) == 16, "a block record is a shift away");

    int findChild(int j, int bit) const;
    // The parent of node q and the bit that leads from it to q, as the block records give
    // them: parent * 2 + bit, the form of up_.
    int linkFromBlocks(int q) const {
        const int bi = block_[q];
        const int d = blocks_[bi].first - q;
        return (blocks_[bi].parent - ((d + 1 - parity_[bi]) >> 1)) << 1 | ((d + parity_[bi]) & 1);
    }
    void interchange(int i, int j);
    template <bool isLeaf>  // q <= LETTERS
    int slideAndIncrement(int q);
    void climb(int q);
    void encodeLong(BitWriter& out, int k) const;
    // Nodes lo..hi may hang elsewhere after this update.
    void moved(int lo, int hi) {
        moved_[movedCount_++] = {static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi)};
    }
    void relink();
    void setPairs(int p, int bit);

    // Indexed from 1; entry 0 is unused.
    std::array<std::int16_t, LETTERS + 1> alpha_{};  // letter at leaf
    std::array<std::int16_t, LETTERS + 1> rep_{};    // leaf of letter
    std::array<std::int16_t, NODES + 1> block_{};    // block of node
    std::array<Block, NODES + 1> blocks_{};
    std::array<std::uint8_t, NODES + 1> parity_{};  // per block, read only off the common path
    // Children of internal node j at j - LETTERS: [0] the left one, [1] the right one.
    std::array<std::array<std::int16_t, 2>, LETTERS> child_{};
    // Where two bits lead from internal node j, at j - LETTERS, indexed by the bits: node * 2 + 1,
    // or leaf * 2 when the first bit reaches a leaf (the second bit is not used).
    std::array<std::array<std::uint16_t, 4>, LETTERS> pairs_{};
    // Parent of node x and the bit that leads from it to x: parent * 2 + bit.
    std::array<std::int16_t, NODES + 1> up_{};

    int M_ = 0;  // letters of weight zero; leaf M is the 0-node while M > 0
    int E_ = 0;  // M = 2^E + R, 0 <= R < 2^E
    int R_ = 0;
    int availBlock_ = 0;

    // The node ranges the current update moved: at most two per level and the split.
    std::array<std::array<std::int16_t, 2>, 2 * NODES + 4> moved_{};
    int movedCount_ = 0;
};

// The child of internal node j that bit selects (1: right). The children of a block's nodes lie
// in consecutive places counting down from its rtChild, spread over at most three blocks.
inline int AdaptiveHuffman::findChild(int j, int bit) const {
    const Block& bj = blocks_[block_[j]];
    int delta = 2 * (bj.first - j) + 1 - bit;
    int right = bj.rtChild;
    int gap = right - blocks_[block_[right]].last;
    if (delta <= gap) return right - delta;
    delta = delta - gap - 1;
    right = blocks_[blocks_[block_[right]].prev].first;
    gap = right - blocks_[block_[right]].last;
    if (delta <= gap) return right - delta;
    return blocks_[blocks_[block_[right]].prev].first - delta + gap + 1;
}

}  // namespace vornic::core
