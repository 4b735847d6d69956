#include "format8/aux_dictionary.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vornic::core::v8 {
namespace {

using Cells = AuxDictionary;
constexpr std::int32_t LAST = AuxDictionary::CELLS - 1;

PoolNode holderCandidate() {
    return PoolNode{3, 300, 'h', 0, NO_SLOT, NO_SLOT};  // an ordinary node with child slot 3
}

// Stores `text` (first byte first) for h; spill takes the bytes leaf first.
Status store(AuxDictionary& aux, PoolNode& h, std::string_view text) {
    std::vector<std::uint8_t> bytes(text.rbegin(), text.rend());
    return aux.spill(bytes.data(), static_cast<int>(bytes.size()), h);
}

std::string stringOf(const AuxDictionary& aux, const PoolNode& h) {
    std::uint8_t buf[AuxDictionary::MAX_STRING];
    const int n = aux.copyString(h, buf);
    return std::string(buf, buf + n);
}

TEST(AuxDictionary, SpillWritesDataThenEndAndMakesAHolder) {
    const auto aux = std::make_unique<AuxDictionary>();
    PoolNode h = holderCandidate();
    ASSERT_EQ(store(*aux, h, "PL"), Status::Ok);
    EXPECT_TRUE(h.isHolder());
    EXPECT_EQ(h.link, HOLDER_LINK + 0);
    EXPECT_EQ(h.hits, 2);  // the use count starts at the string's length
    EXPECT_EQ(aux->cell(0), 'P');
    EXPECT_EQ(aux->cell(1), 'L');
    EXPECT_EQ(aux->cell(2), Cells::END_CELL);
    EXPECT_EQ(aux->writePos(), 3);
    EXPECT_EQ(aux->liveCells(), 3);
    EXPECT_EQ(stringOf(*aux, h), "PL");
}

TEST(AuxDictionary, StringsOfEveryLengthReadBack) {
    const auto aux = std::make_unique<AuxDictionary>();
    std::int32_t pos = 0;
    for (int n = 2; n <= AuxDictionary::MAX_STRING; ++n) {
        PoolNode h = holderCandidate();
        std::string text;
        for (int i = 0; i < n; ++i)
            text.push_back(static_cast<char>('a' + (i + n) % 26));
        ASSERT_EQ(store(*aux, h, text), Status::Ok);
        EXPECT_EQ(h.link, HOLDER_LINK + pos);
        EXPECT_EQ(stringOf(*aux, h), text);
        pos += n + 1;
        EXPECT_EQ(aux->writePos(), pos);
    }
}

TEST(AuxDictionary, SkipsUsedCellsAndJumpsOverThem) {
    const auto aux = std::make_unique<AuxDictionary>();
    // From the start cell 10: 10 and 11 used, 12 free but followed by a used 13: the first data
    // cell is 14, named directly by the holder.
    aux->setWritePos(10);
    for (std::int32_t c : {10, 11, 13, 17})
        aux->setCell(c, 'u');
    PoolNode h = holderCandidate();
    ASSERT_EQ(store(*aux, h, "abcd"), Status::Ok);
    EXPECT_EQ(h.link, HOLDER_LINK + 14);
    // 14, 15 data; 16 is free but 17 is not, so 16 becomes the jump to 18.
    const std::vector<std::int32_t> want = {'a', 'b', 18 + Cells::JUMP_BIAS, 'u',
                                            'c', 'd', Cells::END_CELL};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(aux->cell(14 + static_cast<std::int32_t>(i)), want[i]) << i;
    EXPECT_EQ(aux->cell(12), Cells::FREE_CELL);  // skipped, stays free
    EXPECT_EQ(aux->writePos(), 21);
    EXPECT_EQ(stringOf(*aux, h), "abcd");

    aux->release(h);
    EXPECT_EQ(h.link, NO_SLOT);
    for (std::int32_t c : {14, 15, 16, 18, 19, 20})
        EXPECT_LT(aux->cell(c), 0) << c;
    EXPECT_EQ(aux->cell(17), 'u');
    EXPECT_EQ(aux->liveCells(), 4);  // the four cells the test put there
}

TEST(AuxDictionary, TheLastCellIsFollowedByCellZero) {
    const auto aux = std::make_unique<AuxDictionary>();
    aux->setWritePos(LAST - 1);
    PoolNode h = holderCandidate();
    ASSERT_EQ(store(*aux, h, "xyz"), Status::Ok);
    EXPECT_EQ(aux->cell(LAST - 1), 'x');
    EXPECT_EQ(aux->cell(LAST), 'y');
    EXPECT_EQ(aux->cell(0), 'z');
    EXPECT_EQ(aux->cell(1), Cells::END_CELL);
    EXPECT_EQ(aux->writePos(), 2);
    EXPECT_EQ(stringOf(*aux, h), "xyz");
    aux->release(h);
    EXPECT_EQ(aux->liveCells(), 0);
    for (std::int32_t c : {LAST - 1, LAST, 0, 1})
        EXPECT_LT(aux->cell(c), 0);
}

// A ring with free cells but no two adjacent ones cannot take a string; the search must end
// after one lap wherever the start cell lies.
TEST(AuxDictionary, AFragmentedRingIsSpentAfterOneLap) {
    struct Layout {
        const char* name;
        int period;  // every period-th cell is free, the others used
        int offset;  // free cells are those with index % period == offset
        std::int32_t start;
    };
    const Layout layouts[] = {
        // The start cell used and the one before it free: meeting the start cell is never
        // tested on this walk, which would not end without a bound.
        {"start used, cell before free", 2, 1, 0},
        {"start used, cell before used", 3, 1, 0},
        {"start free", 2, 0, 4},
    };
    for (const Layout& l : layouts) {
        const auto aux = std::make_unique<AuxDictionary>();
        for (std::int32_t c = 0; c < AuxDictionary::CELLS; ++c)
            aux->setCell(c, c % l.period == l.offset ? Cells::FREE_CELL : 'u');
        aux->setWritePos(l.start);
        PoolNode h = holderCandidate();
        EXPECT_EQ(store(*aux, h, "ab"), Status::AuxSpent) << l.name;
    }
}

TEST(AuxDictionary, TheCellBeforeTheStartCanStillTakeData) {
    // Only the start cell W (followed by a used cell), W-1, and one pair in the middle are
    // free: the second data cell goes to W-1 at the very end of the lap and the end mark to W.
    const auto aux = std::make_unique<AuxDictionary>();
    const std::int32_t w = 1000;
    const std::int32_t x = 5000;
    for (std::int32_t c = 0; c < AuxDictionary::CELLS; ++c) {
        const bool free = c == w || c == w - 1 || c == x || c == x + 1;
        aux->setCell(c, free ? Cells::FREE_CELL : 'u');
    }
    aux->setWritePos(w);
    PoolNode h = holderCandidate();
    ASSERT_EQ(store(*aux, h, "ab"), Status::Ok);
    EXPECT_EQ(h.link, HOLDER_LINK + x);
    EXPECT_EQ(aux->cell(x), 'a');
    EXPECT_EQ(aux->cell(x + 1), w - 1 + Cells::JUMP_BIAS);
    EXPECT_EQ(aux->cell(w - 1), 'b');
    EXPECT_EQ(aux->cell(w), Cells::END_CELL);
    EXPECT_EQ(aux->writePos(), w + 1);
    EXPECT_EQ(stringOf(*aux, h), "ab");
}

}  // namespace
}  // namespace vornic::core::v8
