// Dynamic Huffman code over the 256 byte values, in the array form of the published algorithm
// with its block lists. Letters are 1..256 and stand for byte value + 1.
//
// Encoder and decoder start from the same empty model and call update() for the same letters in
// the same order; the code of every letter, and so the stream, follows from that sequence. Every
// assignment below is in the order the format fixes: another tree of the same cost would give
// other codes.
#pragma once

#include <array>
#include <cstdint>

#include "common/bit_io.h"

namespace vornic {

class AdaptiveHuffman {
  public:
    static constexpr int LETTERS = 256;
    static constexpr int NODES = 2 * LETTERS - 1;  // 511; nodes 1..256 are leaves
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
        while (q > LETTERS)
            q = findChild(q, static_cast<int>(in.getBit()));
        if (q == M_) {  // the 0-node: the escape index names a letter not yet seen
            int v = 0;
            for (int i = 0; i < E_; ++i)
                v = 2 * v + static_cast<int>(in.getBit());
            if (v < R_) {
                v = 2 * v + static_cast<int>(in.getBit());
            } else {
                v += R_;
            }
            q = v + 1;
        }
        return alpha_[q];
    }

    // Counts one more occurrence of letter k and restores the sibling property.
    void update(int k);

    // Number of bits encode(k) would write.
    int codeLength(int k) const;

    // Letters of weight zero, for tests.
    int unseenLetters() const { return M_; }

  private:
    int findChild(int j, int bit) const;
    void interchange(int i, int j);
    void findNode(int k);
    void slideAndIncrement();

    // Indexed from 1; entry 0 is unused.
    std::array<std::int16_t, LETTERS + 1> alpha_{};  // letter at leaf
    std::array<std::int16_t, LETTERS + 1> rep_{};    // leaf of letter
    std::array<std::int16_t, NODES + 1> block_{};    // block of node
    std::array<std::int32_t, NODES + 1> weight_{};   // per block
    std::array<std::int16_t, NODES + 1> parent_{};
    std::array<std::uint8_t, NODES + 1> parity_{};
    std::array<std::int16_t, NODES + 1> rtChild_{};
    std::array<std::int16_t, NODES + 1> first_{};
    std::array<std::int16_t, NODES + 1> last_{};
    std::array<std::int16_t, NODES + 1> prevBlock_{};
    std::array<std::int16_t, NODES + 1> nextBlock_{};

    int M_ = 0;  // letters of weight zero; leaf M is the 0-node while M > 0
    int E_ = 0;  // M = 2^E + R, 0 <= R < 2^E
    int R_ = 0;
    int availBlock_ = 0;

    // Working values shared by findNode and slideAndIncrement during one update.
    int q_ = 0;
    int leafToIncrement_ = 0;
};

// The child of internal node j that bit selects (1: right). The children of a block's nodes lie
// in consecutive places counting down from its rtChild, spread over at most three blocks.
inline int AdaptiveHuffman::findChild(int j, int bit) const {
    int delta = 2 * (first_[block_[j]] - j) + 1 - bit;
    int right = rtChild_[block_[j]];
    int gap = right - last_[block_[right]];
    if (delta <= gap) return right - delta;
    delta = delta - gap - 1;
    right = first_[prevBlock_[block_[right]]];
    gap = right - last_[block_[right]];
    if (delta <= gap) return right - delta;
    return first_[prevBlock_[block_[right]]] - delta + gap + 1;
}

}  // namespace vornic
