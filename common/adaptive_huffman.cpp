#include "common/adaptive_huffman.h"

#include <cassert>
#include <cstddef>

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
        unseen_[i] = static_cast<std::int16_t>(i);
        unseenIndex_[i] = static_cast<std::int16_t>(i);
        rep_[i] = 0;
    }
    // The tree is the lone 0-node at the root's place.
    lowest_ = NODES;
    key_[NODES] = 0;
    key_[ABOVE_ROOT] = ~std::uint32_t{0} - 1;
    key_[ABOVE_ROOT + 1] = ~std::uint32_t{0};
    node_[NODES] = 0;
    up_[NODES] = ABOVE_ROOT;
}

void AdaptiveHuffman::encode(BitWriter& out, int k) const {
    // Bits are found leaf to root and sent root first: bit i found is bit i of the code word,
    // which is then sent from its top bit down. A word holds all but the rarest codes.
    std::uint64_t code = 0;
    unsigned length = 0;
    int q = rep_[k];
    if (q == 0) {
        // The escape code takes the low bits: it is sent after the 0-node's code.
        const EscapeCode escape = escapeCode(unseenIndex_[k]);
        code = escape.value;
        length = escape.length;
        q = lowest_;
    }
    while (q != NODES) {
        if (length == 64) return encodeLong(out, k);
        code |= static_cast<std::uint64_t>(bitOf(q)) << length;
        ++length;
        q = up_[q];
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
    if (q == 0) {
        const EscapeCode escape = escapeCode(unseenIndex_[k]);
        for (unsigned i = 0; i < escape.length; ++i)
            push(static_cast<int>(escape.value >> i & 1u));
        q = lowest_;
    }
    for (; q != NODES; q = up_[q])
        push(bitOf(q));
    for (unsigned w = (length + 63) / 64; w-- > 0;) {
        const unsigned n = length - 64 * w;
        out.putBits(code[w], n);
        length -= n;
    }
}

int AdaptiveHuffman::codeLength(int k) const {
    int bits = 0;
    int q = rep_[k];
    if (q == 0) {
        bits = static_cast<int>(escapeCode(unseenIndex_[k]).length);
        q = lowest_;
    }
    for (; q != NODES; q = up_[q])
        ++bits;
    return bits;
}

void AdaptiveHuffman::update(int k) {
    int q = rep_[k];
    int leafToIncrement = 0;
    if (q == 0) {
        q = takeUnseen(k, leafToIncrement);
    } else {
        // The leaf first trades letters with the highest leaf of its weight.
        if (key_[q + 1] == key_[q]) {
            const int top = leaderOf(q);
            const int other = node_[top];
            node_[top] = static_cast<std::uint16_t>(k);
            node_[q] = static_cast<std::uint16_t>(other);
            rep_[k] = static_cast<std::uint16_t>(top);
            rep_[other] = static_cast<std::uint16_t>(q);
            q = top;
        }
        // The 0-node's sibling is incremented last, after its parent's chain.
        if (M_ > 0 && q == lowest_ + 1) {
            leafToIncrement = q;
            q = up_[q];
        }
    }
    // Up to the root's parent, the place above the root: its key and the next one look like a
    // slide, so the loop tests for the end only off the common step.
    for (std::size_t x = static_cast<std::size_t>(q);;) {
        const std::uint32_t key = key_[x];
        if (key_[x + 1] == key + 1) {
            if (x == ABOVE_ROOT) break;
            x = static_cast<std::size_t>(slide(static_cast<int>(x)));
        } else {
            key_[x] = key + 2;
            x = up_[x];
        }
    }
    if (leafToIncrement != 0) {
        const std::uint32_t key = key_[leafToIncrement];
        if (key_[leafToIncrement + 1] != key + 1) {
            key_[leafToIncrement] = key + 2;
        } else {
            slide(leafToIncrement);
        }
    }
}

// The highest place of q's run of equal keys, for a leaf that is not the highest itself: the
// run is found by doubling steps, then halving, since a block of leaves can be long.
int AdaptiveHuffman::leaderOf(int q) const {
    const std::uint32_t key = key_[q];
    int lo = q + 1;  // key_[lo] == key
    int step = 1;
    int hi = lo + 1;
    while (hi <= NODES && key_[hi] == key) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    if (hi > NODES + 1) hi = NODES + 1;
    while (hi - lo > 1) {  // key_[lo] == key != key_[hi]
        const int mid = (lo + hi) / 2;
        if (key_[mid] == key) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The 0-node's leaf becomes letter k's. While other letters stay unseen, it splits: the 0-node
// place turns into an internal node over a new 0-node (left) and k's leaf (right), the two new
// lowest places. Returns the node to increment first; the new leaf is incremented last.
int AdaptiveHuffman::takeUnseen(int k, int& leafToIncrement) {
    // The last unseen letter takes k's escape index.
    const int index = unseenIndex_[k];
    const int last = unseen_[M_];
    unseen_[index] = static_cast<std::int16_t>(last);
    unseenIndex_[last] = static_cast<std::int16_t>(index);
    if (R_ == 0) {
        R_ = M_ / 2;
        if (R_ > 0) --E_;
    }
    --M_;
    --R_;
    const int z = lowest_;
    if (M_ == 0) {
        node_[z] = static_cast<std::uint16_t>(k);
        rep_[k] = static_cast<std::uint16_t>(z);
        return z;
    }
    key_[z] = 1;
    node_[z] = static_cast<std::uint16_t>(z - 1);
    key_[z - 1] = 0;
    node_[z - 1] = static_cast<std::uint16_t>(k);
    up_[z - 1] = static_cast<std::uint16_t>(z);
    rep_[k] = static_cast<std::uint16_t>(z - 1);
    key_[z - 2] = 0;
    node_[z - 2] = 0;
    up_[z - 2] = static_cast<std::uint16_t>(z);
    lowest_ = z - 2;
    setPairs(z, 0);
    setPairs(z, 1);
    if (z != NODES) setPairsAbove(z);
    leafToIncrement = z - 1;
    return z;
}

// Increments the node at q past the run of key + 1 above it: the run moves down one place and
// the node takes the run's highest place. A leaf goes on from its new parent, an internal node
// from its former one, which still needs the increment.
int AdaptiveHuffman::slide(int q) {
    const std::uint32_t key = key_[q];
    const int formerParent = up_[q];
    int top = q + 1;
    while (key_[top + 1] == key + 1)
        ++top;
    const std::uint16_t moving = node_[q];
    const std::array<std::uint16_t, 4> movingPairs = pairs_[q];
    for (int x = q; x < top; ++x) {
        key_[x] = key + 1;
        node_[x] = node_[x + 1];
        pairs_[x] = pairs_[x + 1];  // an internal node's steps go with it: its children stay
    }
    key_[top] = key + 2;
    node_[top] = moving;
    pairs_[top] = movingPairs;
    // The moved nodes hang where their places hang; their children, if any, follow them. No
    // moved node is the parent of another: the run is above q, and only the 0-node, which
    // never moves, lies below a parent of its own weight.
    for (int x = q; x <= top; ++x) {
        const int n = node_[x];
        if (key_[x] & 1u) {
            assert(n < q);
            up_[n] = static_cast<std::uint16_t>(x);
            up_[n - 1] = static_cast<std::uint16_t>(x);
        } else {
            rep_[n] = static_cast<std::uint16_t>(x);
        }
    }
    for (int x = q; x <= top; ++x)
        setPairsAbove(x);
    return (key & 1u) ? formerParent : up_[top];
}

// The two-bit steps through place x (not the root): from its parent and from its grandparent.
void AdaptiveHuffman::setPairsAbove(int x) {
    const int p = up_[x];
    setPairs(p, bitOf(x));
    if (p != NODES) setPairs(up_[p], bitOf(p));
}

// The two two-bit steps from the internal node at p that begin with bit.
void AdaptiveHuffman::setPairs(int p, int bit) {
    const int x = node_[p] - 1 + bit;
    auto& pairs = pairs_[p];
    if ((key_[x] & 1u) == 0) {
        pairs[2 * bit] = static_cast<std::uint16_t>(x << 1);
        pairs[2 * bit + 1] = static_cast<std::uint16_t>(x << 1);
    } else {
        pairs[2 * bit] = static_cast<std::uint16_t>(stateOf(node_[x] - 1) << 1 | 1);
        pairs[2 * bit + 1] = static_cast<std::uint16_t>(stateOf(node_[x]) << 1 | 1);
    }
}

bool AdaptiveHuffman::consistent() const {
    if (lowest_ != (M_ > 0 ? 2 * M_ - 1 : 1)) return false;
    const auto weight = [&](int x) { return key_[x] >> 1; };
    for (int x = lowest_; x <= NODES; ++x) {
        if (x < NODES && key_[x] > key_[x + 1]) return false;
        const int n = node_[x];
        if (key_[x] & 1u) {
            if (n < lowest_ + 1 || n >= x || (n & 1) != 0) return false;
            if (up_[n] != x || up_[n - 1] != x) return false;
            if (weight(x) != weight(n) + weight(n - 1)) return false;
            for (int bit = 0; bit < 2; ++bit) {
                const int c = n - 1 + bit;
                for (int next = 0; next < 2; ++next) {
                    const int step =
                        (key_[c] & 1u) == 0 ? c << 1 : stateOf(node_[c] - 1 + next) << 1 | 1;
                    if (pairs_[x][2 * bit + next] != step) return false;
                }
            }
        } else if (n == 0) {
            if (M_ == 0 || x != lowest_ || key_[x] != 0) return false;
        } else if (rep_[n] != x) {
            return false;
        }
    }
    for (int k = 1; k <= LETTERS; ++k) {
        if (rep_[k] == 0 && unseen_[unseenIndex_[k]] != k) return false;
        if (rep_[k] == 0 && unseenIndex_[k] > M_) return false;
    }
    return true;
}

}  // namespace vornic::core
