#include "format6/phrase_trie.h"

namespace vornic::core::v6 {

void PhraseTrie::initialize() {
    nodes_.fill(TrieNode{});
    for (unsigned h = 0; h < ROOTS; ++h) {
        TrieNode& root = nodes_[h];
        root.byteValue = static_cast<std::uint8_t>(h);
        root.firstChild = NO_SLOT;
        root.nextSibling = 0;  // the first slot to hand out
        root.parentIndex = static_cast<std::uint16_t>(h);
        root.older = NO_SLOT;
        root.newer = NO_SLOT;
    }
    rootChildren_.fill(NO_SLOT);
    filling_.fill(1);
    scanFrom_.fill(NO_SLOT);
    clock_.fill(0);
    stamp_.fill(0);
    savedStamp_ = 0;
    savedOlder_ = NO_SLOT;
    savedNewer_ = NO_SLOT;
}

void PhraseTrie::touchNode(std::uint16_t base, std::uint8_t slot, std::uint8_t head) {
    TrieNode& root = nodes_[head];
    if (base == 0) {
        // A single byte moves nothing; a node added next becomes the newest.
        savedOlder_ = root.newer;
        savedNewer_ = NO_SLOT;
        savedStamp_ = ++clock_[head];
        return;
    }
    TrieNode& n = nodes_[base + slot];
    savedOlder_ = n.older;
    savedNewer_ = n.newer;
    // n becomes (or stays) the newest; a node added next takes n's old stamp.
    savedStamp_ = stamp_[base + slot];
    stamp_[base + slot] = ++clock_[head];
    if (root.newer == slot) {
        // Already the newest: a node added next goes directly in front of it.
        savedNewer_ = slot;
        return;
    }
    // Everything older than n's old place has children, so the hint may move on.
    if (scanFrom_[head] == slot) scanFrom_[head] = savedNewer_;
    // Move n to the newest end; a node added next takes the place it left.
    if (root.older == slot) {
        root.older = savedNewer_;
    } else {
        nodes_[base + savedOlder_].newer = savedNewer_;
    }
    nodes_[base + savedNewer_].older = savedOlder_;
    const std::uint8_t newest = root.newer;  // not NO_SLOT: some node other than n is newer
    n.newer = NO_SLOT;
    n.older = newest;
    nodes_[base + newest].newer = slot;
    root.newer = slot;
}

void PhraseTrie::linkAtSavedPlace(std::uint16_t base, std::uint8_t slot, std::uint8_t head) {
    TrieNode& root = nodes_[head];
    if (savedOlder_ == NO_SLOT) {
        root.older = slot;
    } else {
        nodes_[base + savedOlder_].newer = slot;
    }
    if (savedNewer_ == NO_SLOT) {
        root.newer = slot;
    } else {
        nodes_[base + savedNewer_].older = slot;
    }
    TrieNode& n = nodes_[base + slot];
    n.older = savedOlder_;
    n.newer = savedNewer_;
    stamp_[base + slot] = savedStamp_;
    // A new node is childless: it is a victim before any node the hint would skip to.
    const std::uint8_t hint = scanFrom_[head];
    if (hint != NO_SLOT && savedStamp_ < stamp_[base + hint]) scanFrom_[head] = slot;
}

std::uint8_t PhraseTrie::evictLeaf(std::uint8_t protectA, std::uint8_t protectB,
                                   std::uint8_t head) {
    const std::uint32_t base = slotBase(head);
    TrieNode& root = nodes_[head];
    // The victim is the least recently used childless node that is not protected: part of
    // the format.
    std::uint8_t d = scanFrom_[head] != NO_SLOT ? scanFrom_[head] : root.older;
    while (d != NO_SLOT && nodes_[base + d].firstChild != NO_SLOT)
        d = nodes_[base + d].newer;
    scanFrom_[head] = d;  // the oldest childless node: everything older has children
    while (d != NO_SLOT) {
        const TrieNode& n = nodes_[base + d];
        if (d != protectA && d != protectB && n.firstChild == NO_SLOT) break;
        d = n.newer;
    }
    if (d == NO_SLOT) return NO_SLOT;

    const TrieNode& n = nodes_[base + d];
    if (n.parentIndex < ROOTS) rootChildren_[n.parentIndex * ROOTS + n.byteValue] = NO_SLOT;
    TrieNode& parent = nodes_[n.parentIndex];
    if (parent.firstChild == d) {
        parent.firstChild = n.nextSibling;
    } else {
        nodes_[base + n.prevSibling].nextSibling = n.nextSibling;
    }
    if (n.nextSibling != NO_SLOT) nodes_[base + n.nextSibling].prevSibling = n.prevSibling;
    if (scanFrom_[head] == d) scanFrom_[head] = n.newer;
    // A parent left without children may be older than the hint.
    if (n.parentIndex >= ROOTS && parent.firstChild == NO_SLOT) {
        const std::uint8_t hint = scanFrom_[head];
        if (hint != NO_SLOT && stamp_[n.parentIndex] < stamp_[base + hint])
            scanFrom_[head] = static_cast<std::uint8_t>(n.parentIndex - base);
    }

    if (n.older == NO_SLOT) {
        root.older = n.newer;
    } else {
        nodes_[base + n.older].newer = n.newer;
    }
    if (n.newer == NO_SLOT) {
        root.newer = n.older;
    } else {
        nodes_[base + n.newer].older = n.older;
    }
    // The record keeps its contents until the slot is filled again.
    return d;
}

std::uint8_t PhraseTrie::reserveSlot(std::uint8_t head, std::uint8_t protectA,
                                     std::uint8_t protectB) {
    TrieNode& root = nodes_[head];
    const std::uint8_t newSlot = root.nextSibling;
    if (filling_[head] != 0) {
        // Slots 0..253 go out in order; the 254th hand-out leaves 254 as the first spare.
        ++root.nextSibling;
        if (root.nextSibling == RANGE_NODES) filling_[head] = 0;
    } else {
        root.nextSibling = evictLeaf(protectA, protectB, head);
    }
    return newSlot;
}

void PhraseTrie::addChild(std::uint8_t head, std::uint16_t parentNode, std::uint8_t newSlot,
                          std::uint8_t value) {
    TrieNode& root = nodes_[head];
    if (root.nextSibling == NO_SLOT) {
        // Nothing could be evicted: keep the old spare and add no node.
        root.nextSibling = newSlot;
        return;
    }
    const std::uint16_t base = slotBase(head);
    TrieNode& parent = nodes_[parentNode];
    const std::uint8_t old = parent.firstChild;
    parent.firstChild = newSlot;
    if (old != NO_SLOT) nodes_[base + old].prevSibling = newSlot;
    TrieNode& n = nodes_[base + newSlot];
    n.byteValue = value;
    n.firstChild = NO_SLOT;
    n.prevSibling = NO_SLOT;
    n.nextSibling = old;
    n.parentIndex = parentNode;
    if (parentNode < ROOTS) rootChildren_[parentNode * ROOTS + value] = newSlot;
    linkAtSavedPlace(base, newSlot, head);
}

}  // namespace vornic::core::v6
