#include "common/adaptive_huffman.h"

namespace vornic {

void AdaptiveHuffman::initialize() {
    M_ = 0;
    E_ = 0;
    R_ = -1;
    for (int i = 1; i <= LETTERS; ++i) {
        ++M_;
        ++R_;
        if (2 * R_ == M_) {
            ++E_;
            R_ = 0;
        }
        alpha_[i] = static_cast<std::int16_t>(i);
        rep_[i] = static_cast<std::int16_t>(i);
    }
    // The tree is the lone 0-node, leaf 256, in block 1.
    block_[LETTERS] = 1;
    prevBlock_[1] = 1;
    nextBlock_[1] = 1;
    weight_[1] = 0;
    first_[1] = LETTERS;
    last_[1] = LETTERS;
    parity_[1] = 0;
    parent_[1] = 0;
    availBlock_ = 2;
    for (int i = 2; i < NODES; ++i)
        nextBlock_[i] = static_cast<std::int16_t>(i + 1);
    nextBlock_[NODES] = 0;
}

void AdaptiveHuffman::encode(BitWriter& out, int k) const {
    // Bits are found leaf to root and sent root first: bit i found is bit i of the code word,
    // which is then sent from its top bit down.
    std::array<std::uint64_t, (MAX_CODE_BITS + 63) / 64> code{};
    unsigned length = 0;
    const auto push = [&](int bit) {
        code[length >> 6] |= static_cast<std::uint64_t>(bit) << (length & 63u);
        ++length;
    };
    int q = rep_[k];
    if (q <= M_) {
        // Phased-in code of the leaf position among the M unseen letters, least significant
        // bit found first.
        int v = q - 1;
        int count = E_;
        if (v < 2 * R_) {
            count = E_ + 1;
        } else {
            v -= R_;
        }
        for (int i = 0; i < count; ++i) {
            push(v & 1);
            v >>= 1;
        }
        q = M_;
    }
    const int root = M_ == LETTERS ? LETTERS : NODES;
    while (q != root) {
        const int b = block_[q];
        const int d = first_[b] - q;
        push((d + parity_[b]) & 1);
        q = parent_[b] - (d + 1 - parity_[b]) / 2;
    }
    for (unsigned w = (length + 63) / 64; w-- > 0;) {
        const unsigned n = length - 64 * w;
        out.putBits(code[w], n);
        length -= n;
    }
}

int AdaptiveHuffman::codeLength(int k) const {
    int bits = 0;
    int q = rep_[k];
    if (q <= M_) {
        bits = (q - 1 < 2 * R_) ? E_ + 1 : E_;
        q = M_;
    }
    const int root = M_ == LETTERS ? LETTERS : NODES;
    while (q != root) {
        const int b = block_[q];
        const int d = first_[b] - q;
        q = parent_[b] - (d + 1 - parity_[b]) / 2;
        ++bits;
    }
    return bits;
}

void AdaptiveHuffman::interchange(int i, int j) {
    rep_[alpha_[i]] = static_cast<std::int16_t>(j);
    rep_[alpha_[j]] = static_cast<std::int16_t>(i);
    const std::int16_t t = alpha_[i];
    alpha_[i] = alpha_[j];
    alpha_[j] = t;
}

void AdaptiveHuffman::update(int k) {
    findNode(k);
    while (q_ > 0)
        slideAndIncrement();
    if (leafToIncrement_ != 0) {
        q_ = leafToIncrement_;
        slideAndIncrement();
    }
}

void AdaptiveHuffman::findNode(int k) {
    q_ = rep_[k];
    leafToIncrement_ = 0;
    if (q_ <= M_) {
        // First occurrence: k takes the 0-node's leaf, which splits into a new 0-node and k.
        interchange(q_, M_);
        if (R_ == 0) {
            R_ = M_ / 2;
            if (R_ > 0) --E_;
        }
        --M_;
        --R_;
        q_ = M_ + 1;
        const int bq = block_[q_];
        if (M_ > 0) {
            block_[M_] = static_cast<std::int16_t>(bq);
            last_[bq] = static_cast<std::int16_t>(M_);
            const int oldParent = parent_[bq];
            parent_[bq] = static_cast<std::int16_t>(M_ + LETTERS);
            parity_[bq] = 1;
            const int nbq = availBlock_;
            availBlock_ = nextBlock_[availBlock_];
            prevBlock_[nbq] = static_cast<std::int16_t>(bq);
            nextBlock_[nbq] = nextBlock_[bq];
            prevBlock_[nextBlock_[bq]] = static_cast<std::int16_t>(nbq);
            nextBlock_[bq] = static_cast<std::int16_t>(nbq);
            parent_[nbq] = static_cast<std::int16_t>(oldParent);
            parity_[nbq] = 0;
            rtChild_[nbq] = static_cast<std::int16_t>(q_);
            block_[M_ + LETTERS] = static_cast<std::int16_t>(nbq);
            weight_[nbq] = 0;
            first_[nbq] = static_cast<std::int16_t>(M_ + LETTERS);
            last_[nbq] = static_cast<std::int16_t>(M_ + LETTERS);
            leafToIncrement_ = q_;
            q_ = M_ + LETTERS;
        }
    } else {
        interchange(q_, first_[block_[q_]]);
        q_ = first_[block_[q_]];
        if (M_ > 0 && q_ == M_ + 1) {
            leafToIncrement_ = q_;
            q_ = parent_[block_[q_]];
        }
    }
}

void AdaptiveHuffman::slideAndIncrement() {
    const int q = q_;
    const int bq = block_[q];
    int nbq = nextBlock_[bq];
    const int par = parent_[bq];
    int oldParent = par;
    int oldParity = parity_[bq];

    const bool isLeaf = q <= LETTERS;
    const bool slide = (isLeaf && first_[nbq] > LETTERS && weight_[nbq] == weight_[bq]) ||
                       (!isLeaf && first_[nbq] <= LETTERS && weight_[nbq] == weight_[bq] + 1);
    if (slide) {
        oldParent = parent_[nbq];
        oldParity = parity_[nbq];
        if (par > 0) {
            const int bpar = block_[par];
            if (rtChild_[bpar] == q) {
                rtChild_[bpar] = last_[nbq];
            } else if (rtChild_[bpar] == first_[nbq]) {
                rtChild_[bpar] = static_cast<std::int16_t>(q);
            } else {
                ++rtChild_[bpar];
            }
            if (par != NODES && block_[par + 1] != bpar) {
                const int bp = block_[par + 1];
                if (rtChild_[bp] == first_[nbq]) {
                    rtChild_[bp] = static_cast<std::int16_t>(q);
                } else if (block_[rtChild_[bp]] == nbq) {
                    ++rtChild_[bp];
                }
            }
        }
        parent_[nbq] = static_cast<std::int16_t>(parent_[nbq] - 1 + parity_[nbq]);
        parity_[nbq] = static_cast<std::uint8_t>(1 - parity_[nbq]);
        nbq = nextBlock_[nbq];
    }

    const bool sameKind = isLeaf == (first_[nbq] <= LETTERS);
    if (sameKind && weight_[nbq] == weight_[bq] + 1) {
        // Merge into the next block.
        block_[q] = static_cast<std::int16_t>(nbq);
        last_[nbq] = static_cast<std::int16_t>(q);
        if (last_[bq] == q) {
            nextBlock_[prevBlock_[bq]] = nextBlock_[bq];
            prevBlock_[nextBlock_[bq]] = prevBlock_[bq];
            nextBlock_[bq] = static_cast<std::int16_t>(availBlock_);
            availBlock_ = bq;
        } else {
            if (!isLeaf) rtChild_[bq] = static_cast<std::int16_t>(findChild(q - 1, 1));
            if (parity_[bq] == 0) --parent_[bq];
            parity_[bq] = static_cast<std::uint8_t>(1 - parity_[bq]);
            first_[bq] = static_cast<std::int16_t>(q - 1);
        }
    } else if (last_[bq] == q) {
        // q is alone in its block, which moves up as a whole.
        if (slide) {
            prevBlock_[nextBlock_[bq]] = prevBlock_[bq];
            nextBlock_[prevBlock_[bq]] = nextBlock_[bq];
            prevBlock_[bq] = prevBlock_[nbq];
            nextBlock_[bq] = static_cast<std::int16_t>(nbq);
            prevBlock_[nbq] = static_cast<std::int16_t>(bq);
            nextBlock_[prevBlock_[bq]] = static_cast<std::int16_t>(bq);
            parent_[bq] = static_cast<std::int16_t>(oldParent);
            parity_[bq] = static_cast<std::uint8_t>(oldParity);
        }
        ++weight_[bq];
    } else {
        // q leaves bq for a new block of its own.
        const int b = availBlock_;
        availBlock_ = nextBlock_[availBlock_];
        block_[q] = static_cast<std::int16_t>(b);
        first_[b] = static_cast<std::int16_t>(q);
        last_[b] = static_cast<std::int16_t>(q);
        if (!isLeaf) {
            rtChild_[b] = rtChild_[bq];
            rtChild_[bq] = static_cast<std::int16_t>(findChild(q - 1, 1));
            if (rtChild_[b] == q - 1) {
                parent_[bq] = static_cast<std::int16_t>(q);
            } else if (parity_[bq] == 0) {
                --parent_[bq];
            }
        } else if (parity_[bq] == 0) {
            --parent_[bq];
        }
        first_[bq] = static_cast<std::int16_t>(q - 1);
        parity_[bq] = static_cast<std::uint8_t>(1 - parity_[bq]);
        prevBlock_[b] = prevBlock_[nbq];
        nextBlock_[b] = static_cast<std::int16_t>(nbq);
        prevBlock_[nbq] = static_cast<std::int16_t>(b);
        nextBlock_[prevBlock_[b]] = static_cast<std::int16_t>(b);
        weight_[b] = weight_[bq] + 1;
        parent_[b] = static_cast<std::int16_t>(oldParent);
        parity_[b] = static_cast<std::uint8_t>(oldParity);
    }

    q_ = isLeaf ? oldParent : par;
}

}  // namespace vornic
