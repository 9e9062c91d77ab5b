// The block allocators: where DBlock and Block place what they hand out, how
// they reuse it, and how a client reads a Block back and empties it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "maxflow/block.h"
#include "maxflow/graph.h"

namespace {

// The orphan-list cell, the record the solver keeps in its DBlock.
typedef Graph<int, int, int>::nodeptr Cell;

TEST(DBlock, HandsOutABlockInAscendingOrderThenStartsAnother)
{
    DBlock<Cell> pool(128);
    std::vector<Cell*> slots;
    for (int k = 0; k < 256; ++k) slots.push_back(pool.New());

    for (int k = 1; k < 128; ++k) EXPECT_EQ(slots[0] + k, slots[k]) << "slot " << k;
    // The 129th slot comes from a second block, again in ascending order.
    const auto first_block_begin = reinterpret_cast<std::uintptr_t>(slots[0]);
    const auto first_block_end = reinterpret_cast<std::uintptr_t>(slots[0] + 128);
    const auto second = reinterpret_cast<std::uintptr_t>(slots[128]);
    EXPECT_TRUE(second < first_block_begin || second >= first_block_end);
    for (int k = 129; k < 256; ++k) EXPECT_EQ(slots[128] + (k - 128), slots[k]) << "slot " << k;
}

TEST(DBlock, ReusesGivenBackSlotsLastInFirstOut)
{
    DBlock<Cell> pool(4);
    std::vector<Cell*> slots;
    for (int k = 0; k < 6; ++k) slots.push_back(pool.New());  // spans two blocks

    pool.Delete(slots[1]);
    pool.Delete(slots[5]);
    pool.Delete(slots[2]);
    EXPECT_EQ(slots[2], pool.New());
    EXPECT_EQ(slots[5], pool.New());
    EXPECT_EQ(slots[1], pool.New());
    // With nothing given back, the rest of the second block follows.
    EXPECT_EQ(slots[5] + 1, pool.New());
}

TEST(DBlock, SlotGivenBackIsHandedOutAgainBeforeAFreshOne)
{
    DBlock<Cell> pool(2);
    Cell* a = pool.New();
    pool.Delete(a);
    EXPECT_EQ(a, pool.New());
    EXPECT_EQ(a + 1, pool.New());
}

TEST(DBlock, PoolThatHandedOutNothingIsDestroyedQuietly)
{
    DBlock<Cell> pool(128);
}

// Where a request was served: the block (numbered in the order the blocks
// were first obtained) and the offset of the first item in it.
struct Place {
    int block;
    int offset;
    bool operator==(const Place& other) const { return block == other.block && offset == other.offset; }
};
std::ostream& operator<<(std::ostream& out, const Place& p)
{
    return out << "(block " << p.block << ", item " << p.offset << ")";
}

// Rounds of New(num) requests; a reset() comes between two rounds.
struct BlockCase {
    const char* name;
    int block_size;
    std::vector<std::vector<int>> rounds;
    std::vector<std::vector<Place>> expected;
};

class BlockPlacement : public testing::TestWithParam<BlockCase> {
protected:
    // Finds the block that holds `item`; a request served from a block not
    // seen before starts that block.
    Place place_of(const int* item, int block_size)
    {
        for (int b = 0; b < static_cast<int>(block_starts.size()); ++b) {
            const auto begin = reinterpret_cast<std::uintptr_t>(block_starts[b]);
            const auto end = reinterpret_cast<std::uintptr_t>(block_starts[b] + block_size);
            const auto at = reinterpret_cast<std::uintptr_t>(item);
            if (at >= begin && at < end) return {b, static_cast<int>(item - block_starts[b])};
        }
        block_starts.push_back(item);
        return {static_cast<int>(block_starts.size()) - 1, 0};
    }
    std::vector<const int*> block_starts;
};

TEST_P(BlockPlacement, ServesRequestsAndReadsThemBack)
{
    const BlockCase& c = GetParam();
    Block<int> store(c.block_size);
    for (std::size_t r = 0; r < c.rounds.size(); ++r) {
        if (r > 0) store.reset();
        EXPECT_TRUE(store.empty());
        std::vector<Place> places;
        std::vector<int> written;
        int value = 0;
        for (int num : c.rounds[r]) {
            int* items = store.New(num);
            places.push_back(place_of(items, c.block_size));
            for (int k = 0; k < num; ++k) {
                items[k] = ++value;
                written.push_back(value);
            }
        }
        EXPECT_EQ(c.expected[r], places) << "round " << r;

        std::vector<int> read_back;
        for (int v : store) read_back.push_back(v);
        EXPECT_EQ(written, read_back) << "round " << r;
    }
}

const BlockCase block_cases[] = {
    {"SingleItemsFillBlockAfterBlock", 3, {{1, 1, 1, 1, 1}}, {{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}}},
    {"RequestThatExactlyFillsTheBlockIsServedFromIt", 4, {{1, 3, 1}}, {{{0, 0}, {0, 1}, {1, 0}}}},
    {"LeftOverRoomIsNeverHandedOut", 4, {{3, 2, 1, 1}}, {{{0, 0}, {1, 0}, {1, 2}, {1, 3}}}},
    {"WholeBlockRequests", 4, {{4, 4}}, {{{0, 0}, {1, 0}}}},
    {"ResetReusesTheBlocksInTheirOrder", 3,
     {{1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}},
     {{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}},
      {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}}}},
    {"AfterResetALargerRequestMovesOnToTheKeptBlock", 4,
     {{1, 1, 1, 1, 1}, {3, 2, 1}},
     {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}, {{0, 0}, {1, 0}, {1, 2}}}},
    {"AfterResetTheStoreGrowsPastTheKeptBlocks", 2,
     {{1, 1}, {2, 2, 1}},
     {{{0, 0}, {0, 1}}, {{0, 0}, {1, 0}, {2, 0}}}},
    {"ResetOfAStoreThatHandedOutNothing", 2, {{}, {1}}, {{}, {{0, 0}}}},
};
INSTANTIATE_TEST_SUITE_P(Block, BlockPlacement, testing::ValuesIn(block_cases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(Block, ClientReadsChangedIdsWithRangeForAndResets)
{
    Block<int> changed(128);
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(changed.begin() == changed.end());
    for (int id = 0; id < 300; ++id) *changed.New(1) = id;

    int expected = 0;
    for (int id : changed) EXPECT_EQ(expected++, id);
    EXPECT_EQ(300, expected);

    changed.reset();
    EXPECT_TRUE(changed.empty());
    *changed.New(1) = 7;
    std::vector<int> ids(changed.begin(), changed.end());
    EXPECT_EQ(std::vector<int>{7}, ids);
}

}  // namespace
