// The coding layers under the plain coders, written for clarity rather than speed: bits go one
// at a time, the input readers' end-of-data behaviour is stated as a rule instead of falling out
// of a buffer, and the literal coder is an explicit tree. Nothing here is shared with the
// production layers, so a fault there cannot hide in both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vornic::reference {

using Bytes = std::vector<std::uint8_t>;

// Bits into bytes, the first bit into bit 7; the last byte is completed with zero bits.
class PlainBitWriter {
  public:
    void putBit(unsigned bit) {
        current_ = static_cast<std::uint8_t>(current_ << 1 | (bit & 1u));
        if (++count_ == 8) {
            out_.push_back(current_);
            current_ = 0;
            count_ = 0;
        }
    }
    // A byte anywhere in the stream is its eight bits, most significant first.
    void putByte(std::uint8_t b) {
        for (int i = 7; i >= 0; --i)
            putBit((b >> i) & 1u);
    }
    Bytes finish() {
        while (count_ != 0)
            putBit(0);
        return out_;
    }

  private:
    Bytes out_;
    std::uint8_t current_ = 0;
    unsigned count_ = 0;
};

// The byte the plain coders read over and over once the data has ended: the complement of the
// one the production readers repeat there (the first byte of the latest block of blockSize
// bytes from the start, 0 when none was read). Every bit past the end then differs between the
// two sides, so each differential comparison also shows that no outcome and no output byte
// depends on those bits.
inline std::uint8_t fillAfterEnd(std::span<const std::uint8_t> data, std::size_t blockSize) {
    const std::uint8_t production =
        data.empty() ? 0 : data[(data.size() - 1) / blockSize * blockSize];
    return static_cast<std::uint8_t>(~production);
}

// Bits back in the order PlainBitWriter wrote them. Past the end every bit comes from
// fillAfterEnd; pastEnd() tells whether any bit read so far came from there.
class PlainBitReader {
  public:
    PlainBitReader(std::span<const std::uint8_t> data, std::size_t blockSize)
        : data_(data), fill_(fillAfterEnd(data, blockSize)) {}

    unsigned getBit() {
        const std::size_t index = bitsRead_ / 8;
        const std::uint8_t byte = index < data_.size() ? data_[index] : fill_;
        const unsigned bit = (byte >> (7 - bitsRead_ % 8)) & 1u;
        ++bitsRead_;
        return bit;
    }
    std::uint8_t getByte() {
        unsigned b = 0;
        for (int i = 0; i < 8; ++i)
            b = b << 1 | getBit();
        return static_cast<std::uint8_t>(b);
    }
    bool pastEnd() const { return bitsRead_ > 8 * data_.size(); }
    std::size_t bitsRead() const { return bitsRead_; }
    std::size_t size() const { return data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::uint8_t fill_;
    std::size_t bitsRead_ = 0;
};

// Input of the 6V encoder: the bytes in order, then fillAfterEnd forever.
// drained() tells whether the byte delivered last was past the end.
class PlainInput6 {
  public:
    explicit PlainInput6(std::span<const std::uint8_t> data)
        : data_(data), fill_(fillAfterEnd(data, 4096)) {}

    std::uint8_t readByte() {
        if (next_ < data_.size()) return data_[next_++];
        drained_ = true;
        return fill_;
    }
    bool drained() const { return drained_; }

  private:
    std::span<const std::uint8_t> data_;
    std::uint8_t fill_;
    std::size_t next_ = 0;
    bool drained_ = false;
};

// Input of the 8V encoder, which can give bytes back: stepBack undoes the latest readByte, and
// each pushBack after it puts one more byte in front (the latest delivered first). Bytes given
// back are delivered again, in their first order, before the rest of the input.
class PlainInput8 {
  public:
    explicit PlainInput8(std::span<const std::uint8_t> data)
        : data_(data), fill_(fillAfterEnd(data, 3840)) {}

    std::uint8_t readByte() {
        if (!givenBack_.empty()) {
            last_ = givenBack_.back();
            givenBack_.pop_back();
            lastWasEnd_ = false;
        } else if (next_ < data_.size()) {
            last_ = data_[next_++];
            lastWasEnd_ = false;
        } else {
            last_ = fill_;
            lastWasEnd_ = true;
        }
        return last_;
    }
    // Whether the byte delivered last was past the end (false again after a stepBack).
    bool exhausted() const { return lastWasEnd_; }
    void stepBack() {
        // Past the end, the next readByte meets the end again by itself.
        if (!lastWasEnd_) givenBack_.push_back(last_);
        lastWasEnd_ = false;
    }
    void pushBack(std::uint8_t b) { givenBack_.push_back(b); }

  private:
    std::span<const std::uint8_t> data_;
    std::uint8_t fill_;
    std::size_t next_ = 0;
    std::uint8_t last_ = 0;
    bool lastWasEnd_ = false;
    std::vector<std::uint8_t> givenBack_;
};

// The adaptive Huffman code of both formats as an explicit binary tree. Letters are 1..256
// (byte value + 1).
//
// The tree keeps the sibling property in a numbering of its nodes by place: place 0 is the
// root, and walking places upward from the bottom visits weights in non-decreasing order, leaves
// before internal nodes of equal weight, with the two children of every node side by side, the
// right child (bit 1) at the odd place. The letters not seen yet share one leaf of weight zero,
// the 0-node, always at the last place; an index after its code names the letter among them.
class PlainHuffman {
  public:
    PlainHuffman();

    void encode(PlainBitWriter& out, int letter) const;
    int decode(PlainBitReader& in) const;
    // One more occurrence of letter.
    void update(int letter);

  private:
    struct Node {
        std::int64_t weight = 0;
        int parent = -1;             // -1 for the root
        std::array<int, 2> child{};  // left (bit 0), right (bit 1); -1 for a leaf
        int letter = 0;              // leaves only; 0 for the 0-node
    };

    bool isLeaf(int n) const { return nodes_[n].child[0] < 0; }
    int newNode();
    // Exchanges the places of two nodes, neither above the other, with their subtrees.
    void exchange(int a, int b);
    // Escape index of an unseen letter: its position among the unseen, a phased-in code.
    void escapeCode(PlainBitWriter& out, int position) const;
    // Adds one to node n's weight, moving it past the nodes that must now come below it;
    // returns the next node to increment (-1 after the root).
    int slideAndIncrement(int n);

    std::array<Node, 511> nodes_{};
    int nodeCount_ = 0;
    std::array<int, 511> atPlace_{};
    std::array<int, 511> placeOf_{};
    std::array<int, 257> leafOf_{};  // -1 while unseen
    std::vector<int> unseen_;        // unseen letters in index order
    int zeroNode_ = -1;              // -1 once every letter is seen
};

}  // namespace vornic::reference
