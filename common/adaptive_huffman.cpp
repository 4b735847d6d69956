#include "common/adaptive_huffman.h"

namespace vornic::core {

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
    Block& b1 = blocks_[1];
    b1.prev = 1;
    b1.next = 1;
    b1.weight = 0;
    b1.first = LETTERS;
    b1.last = LETTERS;
    parity_[1] = 0;
    b1.parent = 0;
    availBlock_ = 2;
    for (int i = 2; i < NODES; ++i)
        blocks_[i].next = static_cast<std::int16_t>(i + 1);
    blocks_[NODES].next = 0;
    movedCount_ = 0;
}

void AdaptiveHuffman::encode(BitWriter& out, int k) const {
    // Bits are found leaf to root and sent root first: bit i found is bit i of the code word,
    // which is then sent from its top bit down. A word holds all but the rarest codes.
    std::uint64_t code = 0;
    unsigned length = 0;
    int q = rep_[k];
    if (q <= M_) {
        // The escape code takes the low bits: it is sent after the 0-node's code.
        const EscapeCode escape = escapeCode(q);
        code = escape.value;
        length = escape.length;
        q = M_;
    }
    const int root = M_ == LETTERS ? LETTERS : NODES;
    while (q != root) {
        if (length == 64) return encodeLong(out, k);
        const int link = up_[q];
        code |= static_cast<std::uint64_t>(link & 1) << length;
        ++length;
        q = link >> 1;
    }
    out.putBits(code, length);
}

// A code longer than a word, in as many words as it takes.
void AdaptiveHuffman::encodeLong(BitWriter& out, int k) const {
    std::array<std::uint64_t, (MAX_CODE_BITS + 63) / 64 + 1> code{};
    unsigned length = 0;
    const auto push = [&](int bit) {
        code[length >> 6] |= static_cast<std::uint64_t>(bit) << (length & 63u);
        ++length;
    };
    int q = rep_[k];
    if (q <= M_) {
        const EscapeCode escape = escapeCode(q);
        for (unsigned i = 0; i < escape.length; ++i)
            push(static_cast<int>(escape.value >> i & 1u));
        q = M_;
    }
    const int root = M_ == LETTERS ? LETTERS : NODES;
    while (q != root) {
        const int link = linkFromBlocks(q);
        push(link & 1);
        q = link >> 1;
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
        bits = static_cast<int>(escapeCode(q).length);
        q = M_;
    }
    const int root = M_ == LETTERS ? LETTERS : NODES;
    while (q != root) {
        q = linkFromBlocks(q) >> 1;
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

// Increments the internal nodes from q up to the root.
inline void AdaptiveHuffman::climb(int q) {
    // The common step, inline: an internal node alone in its block, with no block of weight one
    // more after it, only gains weight; neither a slide nor a merge can apply. Until this update
    // moves a node the parent links are current, and the next node is one load away instead of
    // two (its block, then the block's parent).
    while (q > 0 && movedCount_ == 0) {
        for (;;) {
            Block& b = blocks_[block_[q]];
            if (b.last != q || blocks_[b.next].weight == b.weight + 1) break;
            ++b.weight;
            q = up_[q] >> 1;
            if (q == 0) return;
        }
        q = slideAndIncrement<false>(q);
    }
    while (q > 0) {
        Block& b = blocks_[block_[q]];
        if (b.last == q && blocks_[b.next].weight != b.weight + 1) {
            ++b.weight;
            q = b.parent;
            continue;
        }
        q = slideAndIncrement<false>(q);
    }
}

void AdaptiveHuffman::update(int k) {
    int q = rep_[k];
    {
        // The common case, inline: the leaf leads its block alone, is not the 0-node's sibling,
        // and the next block neither is internal of its weight (a slide) nor holds leaves one
        // heavier (a merge): the leaf only gains weight, and nothing moves.
        Block& b = blocks_[block_[q]];
        const Block& n = blocks_[b.next];
        const bool nextInternal = n.first > LETTERS;
        if (b.first == q && b.last == q && q > M_ + (M_ > 0 ? 1 : 0) &&
            n.weight != b.weight + (nextInternal ? 0 : 1)) {
            ++b.weight;
            climb(up_[q] >> 1);  // b.parent too, one load sooner
            if (movedCount_ > 0) relink();
            return;
        }
    }
    int leafToIncrement = 0;
    if (q <= M_) {
        // First occurrence: k takes the 0-node's leaf, which splits into a new 0-node and k.
        interchange(q, M_);
        if (R_ == 0) {
            R_ = M_ / 2;
            if (R_ > 0) --E_;
        }
        --M_;
        --R_;
        q = M_ + 1;
        const int bq = block_[q];
        if (M_ > 0) {
            Block& b = blocks_[bq];
            block_[M_] = static_cast<std::int16_t>(bq);
            b.last = static_cast<std::int16_t>(M_);
            const int oldParent = b.parent;
            b.parent = static_cast<std::int16_t>(M_ + LETTERS);
            parity_[bq] = 1;
            const int nbq = availBlock_;
            Block& nb = blocks_[nbq];
            availBlock_ = nb.next;
            nb.prev = static_cast<std::int16_t>(bq);
            nb.next = b.next;
            blocks_[b.next].prev = static_cast<std::int16_t>(nbq);
            b.next = static_cast<std::int16_t>(nbq);
            nb.parent = static_cast<std::int16_t>(oldParent);
            parity_[nbq] = 0;
            nb.rtChild = static_cast<std::int16_t>(q);
            block_[M_ + LETTERS] = static_cast<std::int16_t>(nbq);
            nb.weight = 0;
            nb.first = static_cast<std::int16_t>(M_ + LETTERS);
            nb.last = static_cast<std::int16_t>(M_ + LETTERS);
            moved(M_, M_ + 1);
            moved(M_ + LETTERS, M_ + LETTERS);
            leafToIncrement = q;
            q = M_ + LETTERS;
        }
    } else {
        interchange(q, blocks_[block_[q]].first);
        q = blocks_[block_[q]].first;
        if (M_ > 0 && q == M_ + 1) {
            leafToIncrement = q;
            q = blocks_[block_[q]].parent;
        }
    }
    // Only the first node can be a leaf: every later one is a parent.
    if (q > 0) q = q <= LETTERS ? slideAndIncrement<true>(q) : slideAndIncrement<false>(q);
    climb(q);
    if (leafToIncrement != 0) slideAndIncrement<true>(leafToIncrement);
    if (movedCount_ > 0) relink();
}

// Increments node q, the first of its block, sliding it past the next block where the sibling
// property asks; returns the node to increment next.
template <bool isLeaf>
inline int AdaptiveHuffman::slideAndIncrement(int q) {
    const int bq = block_[q];
    Block& b = blocks_[bq];
    int nbq = b.next;
    const int par = b.parent;
    int oldParent = par;
    int oldParity = 0;  // read only where it is used: a slide, or a split below

    const Block& n = blocks_[nbq];
    const bool slide = (isLeaf && n.first > LETTERS && n.weight == b.weight) ||
                       (!isLeaf && n.first <= LETTERS && n.weight == b.weight + 1);
    if (slide) {
        Block& sn = blocks_[nbq];
        moved(q, q);
        moved(sn.last, sn.first);
        oldParent = sn.parent;
        oldParity = parity_[nbq];
        if (par > 0) {
            const int bpar = block_[par];
            Block& pb = blocks_[bpar];
            if (pb.rtChild == q) {
                pb.rtChild = sn.last;
            } else if (pb.rtChild == sn.first) {
                pb.rtChild = static_cast<std::int16_t>(q);
            } else {
                ++pb.rtChild;
            }
            if (par != NODES && block_[par + 1] != bpar) {
                const int bp = block_[par + 1];
                Block& pp = blocks_[bp];
                if (pp.rtChild == sn.first) {
                    pp.rtChild = static_cast<std::int16_t>(q);
                } else if (block_[pp.rtChild] == nbq) {
                    ++pp.rtChild;
                }
            }
        }
        sn.parent = static_cast<std::int16_t>(sn.parent - 1 + parity_[nbq]);
        parity_[nbq] = static_cast<std::uint8_t>(1 - parity_[nbq]);
        nbq = sn.next;
    }

    Block& nx = blocks_[nbq];
    const bool sameKind = isLeaf == (nx.first <= LETTERS);
    if (sameKind && nx.weight == b.weight + 1) {
        // Merge into the next block.
        block_[q] = static_cast<std::int16_t>(nbq);
        nx.last = static_cast<std::int16_t>(q);
        if (b.last == q) {
            blocks_[b.prev].next = b.next;
            blocks_[b.next].prev = b.prev;
            b.next = static_cast<std::int16_t>(availBlock_);
            availBlock_ = bq;
        } else {
            if (!isLeaf) b.rtChild = static_cast<std::int16_t>(findChild(q - 1, 1));
            if (parity_[bq] == 0) --b.parent;
            parity_[bq] = static_cast<std::uint8_t>(1 - parity_[bq]);
            b.first = static_cast<std::int16_t>(q - 1);
        }
    } else if (b.last == q) {
        // q is alone in its block, which moves up as a whole.
        if (slide) {
            blocks_[b.next].prev = b.prev;
            blocks_[b.prev].next = b.next;
            b.prev = nx.prev;
            b.next = static_cast<std::int16_t>(nbq);
            nx.prev = static_cast<std::int16_t>(bq);
            blocks_[b.prev].next = static_cast<std::int16_t>(bq);
            b.parent = static_cast<std::int16_t>(oldParent);
            parity_[bq] = static_cast<std::uint8_t>(oldParity);
        }
        ++b.weight;
    } else {
        // q leaves bq for a new block of its own.
        if (!slide) oldParity = parity_[bq];
        const int nb = availBlock_;
        Block& c = blocks_[nb];
        availBlock_ = c.next;
        block_[q] = static_cast<std::int16_t>(nb);
        c.first = static_cast<std::int16_t>(q);
        c.last = static_cast<std::int16_t>(q);
        if (!isLeaf) {
            c.rtChild = b.rtChild;
            b.rtChild = static_cast<std::int16_t>(findChild(q - 1, 1));
            if (c.rtChild == q - 1) {
                b.parent = static_cast<std::int16_t>(q);
            } else if (parity_[bq] == 0) {
                --b.parent;
            }
        } else if (parity_[bq] == 0) {
            --b.parent;
        }
        b.first = static_cast<std::int16_t>(q - 1);
        parity_[bq] = static_cast<std::uint8_t>(1 - parity_[bq]);
        c.prev = nx.prev;
        c.next = static_cast<std::int16_t>(nbq);
        nx.prev = static_cast<std::int16_t>(nb);
        blocks_[c.prev].next = static_cast<std::int16_t>(nb);
        c.weight = b.weight + 1;
        c.parent = static_cast<std::int16_t>(oldParent);
        parity_[nb] = static_cast<std::uint8_t>(oldParity);
    }
    return isLeaf ? oldParent : par;
}

// Each moved node is entered as its parent's child on the side its block records give it.
void AdaptiveHuffman::relink() {
    const int root = NODES;
    for (int r = 0; r < movedCount_; ++r) {
        for (int x = moved_[r][0]; x <= moved_[r][1]; ++x) {
            if (x == root) continue;
            const int link = linkFromBlocks(x);
            child_[(link >> 1) - LETTERS][link & 1] = static_cast<std::int16_t>(x);
            up_[x] = static_cast<std::int16_t>(link);
        }
    }
    // With every child link final: the two-bit steps through each moved node's new place, from
    // its parent and from its grandparent.
    for (int r = 0; r < movedCount_; ++r) {
        for (int x = moved_[r][0]; x <= moved_[r][1]; ++x) {
            if (x == root) continue;
            const int p = up_[x] >> 1;
            const int bit = up_[x] & 1;
            setPairs(p, bit);
            if (p != root) setPairs(up_[p] >> 1, up_[p] & 1);
        }
    }
    movedCount_ = 0;
}

// The two two-bit steps from internal node p that begin with bit.
void AdaptiveHuffman::setPairs(int p, int bit) {
    const int x = child_[p - LETTERS][bit];
    auto& pairs = pairs_[p - LETTERS];
    if (x <= LETTERS) {
        pairs[2 * bit] = static_cast<std::uint16_t>(x << 1);
        pairs[2 * bit + 1] = static_cast<std::uint16_t>(x << 1);
    } else {
        pairs[2 * bit] = static_cast<std::uint16_t>(child_[x - LETTERS][0] << 1 | 1);
        pairs[2 * bit + 1] = static_cast<std::uint16_t>(child_[x - LETTERS][1] << 1 | 1);
    }
}

bool AdaptiveHuffman::linksMatchBlocks() const {
    if (M_ == LETTERS) return true;  // no internal node yet
    for (int j = (M_ > 0 ? M_ : 1) + LETTERS; j <= NODES; ++j) {
        for (int bit = 0; bit < 2; ++bit) {
            const int c = findChild(j, bit);
            if (child_[j - LETTERS][bit] != c || up_[c] != (j << 1 | bit)) return false;
            for (int next = 0; next < 2; ++next) {
                const int step = c <= LETTERS ? c << 1 : findChild(c, next) << 1 | 1;
                if (pairs_[j - LETTERS][2 * bit + next] != step) return false;
            }
        }
    }
    return true;
}

}  // namespace vornic::core
