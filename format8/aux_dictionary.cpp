#include "format8/aux_dictionary.h"

namespace vornic::core::v8 {

void AuxDictionary::initialize() {
    cells_.fill(FREE_CELL);
    writePos_ = 0;
    liveCells_ = 0;
    peakLiveCells_ = 0;
}

Status AuxDictionary::spill(const std::uint8_t* bytes, int n, PoolNode& h) {
    // The search starts where the previous spill ended. A data cell is written only where the
    // cell after it is free too, so that cell can always take a jump or the end mark.
    const std::int32_t start = writePos_;
    std::int32_t prev = start;  // the cell after the latest data cell: where a jump goes
    std::int32_t cur = start;
    std::int32_t next = start;
    std::int32_t travelled = 0;  // distance of cur from start, in ring order
    bool curFree = isFree(cur);
    bool first = true;
    while (n > 0) {
        const bool prevFree = curFree;
        next = nextCell(cur);
        curFree = isFree(next);
        if (prevFree && curFree) {
            if (first) {
                h.hits = static_cast<std::uint8_t>(n);  // use count starts at the length
                h.link = cur + HOLDER_LINK;
                first = false;
            } else if (cur != prev) {
                take(prev, cur + JUMP_BIAS);
            }
            --n;
            take(cur, bytes[n]);
            prev = next;
            cur = next;
            ++travelled;
        } else {
            // Every cell is visited in order, so a lap that found no two adjacent free cells
            // means the ring has none: a second lap could not write either. Bounding the walk by
            // distance rather than by meeting the start cell also ends it on a ring where the
            // cell before the start is free and the start is not.
            std::int32_t dist = travelled + 1;
            while (!isFree(next)) {
                next = nextCell(next);
                if (++dist >= CELLS) return Status::AuxSpent;
            }
            if (dist >= CELLS) return Status::AuxSpent;
            cur = next;
            travelled = dist;
            curFree = true;
        }
    }
    take(next, END_CELL);
    writePos_ = nextCell(next);
    return Status::Ok;
}

void AuxDictionary::release(PoolNode& h) {
    std::int32_t f = h.link - HOLDER_LINK;
    while (cell(f) != END_CELL) {
        drop(f);
        f = nextCell(f);
        if (cell(f) > END_CELL) {
            const std::int32_t target = cell(f) - JUMP_BIAS;
            drop(f);
            f = target;
        }
    }
    drop(f);
    h.link = NO_SLOT;
}

}  // namespace vornic::core::v8
