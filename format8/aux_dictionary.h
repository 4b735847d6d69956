// The auxiliary dictionary: a ring of cells, shared by all head bytes, holding the spilled strings
// of holders (the unbranched trie tails that recycling moved out of the node pool).
//
// A string starts at a data cell; each data cell is followed, in ring order, by another data
// cell, a jump cell (the string goes on at cell value - JUMP_BIAS) or END_CELL. A string has 2 to
// MAX_STRING data cells and no cell belongs to two strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "format8/node_pool.h"

namespace vornic::core::v8 {

class AuxDictionary {
  public:
    static constexpr std::int32_t CELLS = 262144;
    static constexpr std::int32_t FREE_CELL = -1;  // any negative value is free
    static constexpr std::int32_t END_CELL = 256;
    static constexpr std::int32_t JUMP_BIAS = 257;
    // The sweep buffer bounds a spilled chain to 31 nodes.
    static constexpr int MAX_STRING = 31;
    static_assert((CELLS & (CELLS - 1)) == 0, "nextCell wraps with a mask");

    AuxDictionary() { initialize(); }

    // Every cell free; the next spill searches from cell 0.
    void initialize();

    static constexpr std::int32_t nextCell(std::int32_t i) { return (i + 1) & (CELLS - 1); }

    std::int32_t cell(std::int32_t i) const { return cells_[static_cast<std::size_t>(i)]; }

    // The cell after data cell f within its string: the next cell, or the target of a jump
    // there. A jump is only tested after an advance, so a string's first cell is always data.
    std::int32_t advance(std::int32_t f) const {
        f = nextCell(f);
        const std::int32_t v = cells_[static_cast<std::size_t>(f)];
        return v > END_CELL ? v - JUMP_BIAS : f;
    }

    // Appends the string of holder h to dst (which must have room) and returns its length.
    int copyString(const PoolNode& h, std::uint8_t* dst) const {
        std::int32_t f = h.link - HOLDER_LINK;
        int n = 0;
        do {
            dst[n++] = static_cast<std::uint8_t>(cells_[static_cast<std::size_t>(f)]);
            f = advance(f);
        } while (cells_[static_cast<std::size_t>(f)] != END_CELL);
        return n;
    }

    // Stores the string bytes[n-1], bytes[n-2], ... bytes[0] (2 <= n <= MAX_STRING) for holder h,
    // which becomes a holder with hits = n. AuxSpent when a full lap of the ring finds no room.
    Status spill(const std::uint8_t* bytes, int n, PoolNode& h);

    // Frees every cell of h's string; h then has no children.
    void release(PoolNode& h);

    std::int32_t writePos() const { return writePos_; }
    // Cells in use now, and the most there ever were in this run.
    std::int32_t liveCells() const { return liveCells_; }
    std::int32_t peakLiveCells() const { return peakLiveCells_; }

    // Test access: sets a cell and the spill start so a test can lay out a crowded ring.
    void setCell(std::int32_t i, std::int32_t v) {
        liveCells_ += (v >= 0 ? 1 : 0) - (isFree(i) ? 0 : 1);
        cells_[static_cast<std::size_t>(i)] = v;
    }
    void setWritePos(std::int32_t pos) { writePos_ = pos; }

  private:
    bool isFree(std::int32_t i) const { return cells_[static_cast<std::size_t>(i)] < 0; }

    void take(std::int32_t i, std::int32_t v) {
        cells_[static_cast<std::size_t>(i)] = v;
        if (++liveCells_ > peakLiveCells_) peakLiveCells_ = liveCells_;
    }
    void drop(std::int32_t i) {
        cells_[static_cast<std::size_t>(i)] = FREE_CELL;
        --liveCells_;
    }

    std::array<std::int32_t, CELLS> cells_;
    std::int32_t writePos_ = 0;
    std::int32_t liveCells_ = 0;
    std::int32_t peakLiveCells_ = 0;
};

}  // namespace vornic::core::v8
