#include <algorithm>

#include "reference/plain_coding.h"

namespace vornic::reference {

PlainHuffman::PlainHuffman() {
    leafOf_.fill(-1);
    for (int letter = 1; letter <= 256; ++letter)
        unseen_.push_back(letter);
    zeroNode_ = newNode();
    nodes_[zeroNode_].child = {-1, -1};
    atPlace_[0] = zeroNode_;
    placeOf_[zeroNode_] = 0;
}

int PlainHuffman::newNode() {
    return nodeCount_++;
}

void PlainHuffman::escapeCode(PlainBitWriter& out, int position) const {
    // With M unseen letters, M = 2^E + R: the first 2R positions take E + 1 bits, the others
    // E bits and are sent as position - R.
    const int m = static_cast<int>(unseen_.size());
    int e = 0;
    while ((2 << e) <= m)
        ++e;
    const int r = m - (1 << e);
    int count = e;
    int v = position;
    if (v < 2 * r) {
        count = e + 1;
    } else {
        v -= r;
    }
    for (int i = count - 1; i >= 0; --i)
        out.putBit(static_cast<unsigned>(v >> i) & 1u);
}

void PlainHuffman::encode(PlainBitWriter& out, int letter) const {
    const bool seen = leafOf_[letter] >= 0;
    // The path from the leaf up to the root, then sent from the root down.
    std::array<unsigned, 256> path{};
    std::size_t depth = 0;
    for (int n = seen ? leafOf_[letter] : zeroNode_; nodes_[n].parent >= 0; n = nodes_[n].parent)
        path[depth++] = nodes_[nodes_[n].parent].child[1] == n ? 1u : 0u;
    while (depth > 0)
        out.putBit(path[--depth]);
    if (!seen) {
        const auto it = std::find(unseen_.begin(), unseen_.end(), letter);
        escapeCode(out, static_cast<int>(it - unseen_.begin()));
    }
}

int PlainHuffman::decode(PlainBitReader& in) const {
    int n = atPlace_[0];
    while (!isLeaf(n))
        n = nodes_[n].child[in.getBit()];
    if (n != zeroNode_) return nodes_[n].letter;
    // The escape index, read the way escapeCode writes it.
    const int m = static_cast<int>(unseen_.size());
    int e = 0;
    while ((2 << e) <= m)
        ++e;
    const int r = m - (1 << e);
    int v = 0;
    for (int i = 0; i < e; ++i)
        v = 2 * v + static_cast<int>(in.getBit());
    if (v < r) {
        v = 2 * v + static_cast<int>(in.getBit());
    } else {
        v += r;
    }
    return unseen_[static_cast<std::size_t>(v)];
}

void PlainHuffman::exchange(int a, int b) {
    Node& na = nodes_[a];
    Node& nb = nodes_[b];
    const int pa = na.parent;
    const int pb = nb.parent;
    const int sideA = nodes_[pa].child[1] == a ? 1 : 0;
    const int sideB = nodes_[pb].child[1] == b ? 1 : 0;
    nodes_[pa].child[sideA] = b;
    nodes_[pb].child[sideB] = a;
    na.parent = pb;
    nb.parent = pa;
    std::swap(atPlace_[placeOf_[a]], atPlace_[placeOf_[b]]);
    std::swap(placeOf_[a], placeOf_[b]);
}

int PlainHuffman::slideAndIncrement(int n) {
    const bool leaf = isLeaf(n);
    const std::int64_t w = nodes_[n].weight;
    const int formerParent = nodes_[n].parent;
    // The nodes just above n that must come below it once it weighs w + 1: internal nodes of
    // weight w above a leaf, leaves of weight w + 1 above an internal node.
    const auto passes = [&](int other) {
        return leaf ? !isLeaf(other) && nodes_[other].weight == w
                    : isLeaf(other) && nodes_[other].weight == w + 1;
    };
    while (placeOf_[n] > 0 && passes(atPlace_[placeOf_[n] - 1]))
        exchange(n, atPlace_[placeOf_[n] - 1]);
    ++nodes_[n].weight;
    // A leaf continues from where it now hangs; an internal node that moved leaves its former
    // parent behind, and that one still needs the increment.
    return leaf ? nodes_[n].parent : formerParent;
}

void PlainHuffman::update(int letter) {
    int n = -1;
    int leafToIncrement = -1;
    if (leafOf_[letter] < 0) {
        // The letter leaves the unseen ones: the last unseen letter takes its index.
        const auto it = std::find(unseen_.begin(), unseen_.end(), letter);
        *it = unseen_.back();
        unseen_.pop_back();
        const int old = zeroNode_;
        if (unseen_.empty()) {
            // The last letter: the 0-node becomes its leaf.
            nodes_[old].letter = letter;
            leafOf_[letter] = old;
            zeroNode_ = -1;
            n = old;
        } else {
            // The 0-node becomes an internal node over a new 0-node (left) and the letter's new
            // leaf (right), both at the bottom places.
            const int leafNode = newNode();
            const int zero = newNode();
            for (int c : {leafNode, zero}) {
                nodes_[c].parent = old;
                nodes_[c].child = {-1, -1};
            }
            nodes_[leafNode].letter = letter;
            nodes_[old].child = {zero, leafNode};
            const int bottom = nodeCount_ - 2;
            atPlace_[bottom] = leafNode;
            placeOf_[leafNode] = bottom;
            atPlace_[bottom + 1] = zero;
            placeOf_[zero] = bottom + 1;
            leafOf_[letter] = leafNode;
            zeroNode_ = zero;
            n = old;
            leafToIncrement = leafNode;
        }
    } else {
        // The letter's leaf first trades places with the highest leaf of equal weight.
        n = leafOf_[letter];
        int top = placeOf_[n];
        while (top > 0 && isLeaf(atPlace_[top - 1]) &&
               nodes_[atPlace_[top - 1]].weight == nodes_[n].weight)
            --top;
        if (atPlace_[top] != n) {
            const int other = atPlace_[top];
            std::swap(nodes_[n].letter, nodes_[other].letter);
            leafOf_[nodes_[n].letter] = n;
            leafOf_[nodes_[other].letter] = other;
            n = other;
        }
        // The 0-node's sibling is incremented last, after its parent's chain.
        if (zeroNode_ >= 0 && nodes_[n].parent == nodes_[zeroNode_].parent) {
            leafToIncrement = n;
            n = nodes_[n].parent;
        }
    }
    while (n >= 0)
        n = slideAndIncrement(n);
    if (leafToIncrement >= 0) slideAndIncrement(leafToIncrement);
}

}  // namespace vornic::reference
