/*
 * Checks how the 32 labels are split into ten coarse-to-fine levels and how any label is mapped to
 * the nearest one of a level. setlabel fills one row per level, level_size says how many entries
 * of that row count, and Aset searches such a row. The expected values come from a table written
 * out by hand, so the functions are not checked against themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixed_pair/hierarchy.h"

using namespace stereo;

namespace {

// One level's expected answers; `nearest_ranges` must be in ascending order and end at 31, since
// the first range that reaches a label decides it.
struct Level {
    std::vector<int> labels;
    // Every label 0..31 and the level label nearest to it (ties to the smaller).
    std::vector<std::pair<int, int>> nearest_ranges;  // (last label of range, result)
};

// The hierarchy as a reader would write it down, independent of setlabel.
const Level levels[10] = {
    {{0}, {{31, 0}}},
    {{16}, {{31, 16}}},
    {{8}, {{31, 8}}},
    {{24}, {{31, 24}}},
    {{4, 20}, {{12, 4}, {31, 20}}},
    {{12, 28}, {{20, 12}, {31, 28}}},
    {{2, 10, 18, 26}, {{6, 2}, {14, 10}, {22, 18}, {31, 26}}},
    {{6, 14, 22, 30}, {{10, 6}, {18, 14}, {26, 22}, {31, 30}}},
    {{1, 5, 9, 13, 17, 21, 25, 29}, {{3, 1}, {7, 5}, {11, 9}, {15, 13}, {19, 17}, {23, 21}, {27, 25}, {31, 29}}},
    {{3, 7, 11, 15, 19, 23, 27, 31}, {{5, 3}, {9, 7}, {13, 11}, {17, 15}, {21, 19}, {25, 23}, {29, 27}, {31, 31}}},
};

// At level 4, label 12 is 8 away from both 4 and 20 and falls in the range ending at 12, giving 4;
// label 13 gives 20. The -1 is reached only by a label above 31.
int expected_nearest(int lv, int a)
{
    for (const auto& range : levels[lv].nearest_ranges)
        if (a <= range.first) return range.second;
    return -1;
}

TEST(Setlabel, FillsTenLevelsWithTheirLabelsInOrder)
{
    int labelsets[label_count][label_count] = {};
    ASSERT_EQ(setlabel(labelsets), 10);
    for (int lv = 0; lv < 10; lv++) {
        ASSERT_EQ(level_size(lv), static_cast<int>(levels[lv].labels.size())) << "level " << lv;
        for (int k = 0; k < level_size(lv); k++) EXPECT_EQ(labelsets[lv][k], levels[lv].labels[k]) << "level " << lv;
    }
}

// The level sizes 1, 1, 1, 1, 2, 2, 4, 4, 8 and 8 add up to 32, so each label can have exactly one
// place.
TEST(Setlabel, PlacesEachLabelExactlyOnce)
{
    int labelsets[label_count][label_count] = {};
    const int nlevels = setlabel(labelsets);
    std::vector<int> seen(label_count, 0);
    for (int lv = 0; lv < nlevels; lv++)
        for (int k = 0; k < level_size(lv); k++) seen[labelsets[lv][k]]++;
    for (int label = 0; label < label_count; label++) EXPECT_EQ(seen[label], 1) << "label " << label;
}

TEST(Setlabel, WritesNothingBeyondTheFilledEntries)
{
    int labelsets[label_count][label_count];
    // -7 is no label, so an entry that still holds it was not written.
    for (auto& row : labelsets)
        for (int& entry : row) entry = -7;
    const int nlevels = setlabel(labelsets);
    // Checks the tail of each filled row, and the whole row from the first unused level on.
    for (int lv = 0; lv < label_count; lv++)
        for (int k = lv < nlevels ? level_size(lv) : 0; k < label_count; k++)
            EXPECT_EQ(labelsets[lv][k], -7) << "level " << lv << " entry " << k;
}

class AsetEveryLabel : public ::testing::TestWithParam<int> {};

TEST_P(AsetEveryLabel, GivesTheNearestLevelLabelWithTiesToTheSmaller)
{
    const int lv = GetParam();
    int labelsets[label_count][label_count] = {};
    setlabel(labelsets);
    for (int a = 0; a < label_count; a++) EXPECT_EQ(Aset(labelsets[lv], a, lv), expected_nearest(lv, a)) << "label " << a;
}

INSTANTIATE_TEST_SUITE_P(Levels, AsetEveryLabel, ::testing::Range(0, 10),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

TEST(Aset, ReadsNoEntryBeyondTheLevelSize)
{
    // A row whose entries past the level size would win if they were read.
    for (int lv = 0; lv < 10; lv++) {
        int row[label_count];
        // The filler equals the label asked for, so its distance of 0 would beat the level's own
        // labels: at level 0 the answer must be 0, not 13. Level 8 holds 13 itself and gives 13
        // either way.
        for (int k = 0; k < label_count; k++) row[k] = k < level_size(lv) ? levels[lv].labels[k] : 13;
        EXPECT_EQ(Aset(row, 13, lv), expected_nearest(lv, 13)) << "level " << lv;
    }
}

}  // namespace
