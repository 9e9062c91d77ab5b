/*
 * Checks the matching cost DC, the CostTable that holds the same costs as integers, and the
 * smoothness cost SC between two labels. DC is pinned down first on uniform or shifted images
 * whose answer can be worked out by hand, border rule included. The table is then compared with DC
 * over whole random images, so those comparisons rest on the hand-worked ones. The window is 9 x
 * 9, 81 pixels, and a table entry equals DC's mean truncated to an int.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixed_pair/cost_table.h"
#include "fixed_pair/costs.h"

using namespace stereo;

namespace {

// Takes width before height, while cv::Mat's constructor takes rows first, so the two swap places
// inside.
cv::Mat uniform(int W, int H, int grey)
{
    return cv::Mat(H, W, CV_8UC1, cv::Scalar(grey));
}

// The same seed gives the same image on every run, so a failure can be repeated; the tests give
// left and right different seeds to make them differ.
cv::Mat random_image(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    cv::Mat image(H, W, CV_8UC1);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) image.at<unsigned char>(y, x) = static_cast<unsigned char>(random() % 256);
    return image;
}

// A copy of `image` whose rows lie `pad` bytes apart beyond its width, the
// padding filled with a value no pixel comparison should ever see.
struct PaddedImage {
    // Must stay declared before `image`: members are built in declaration order, and `image` is a
    // header over this buffer's memory that owns nothing itself.
    std::vector<unsigned char> buffer;
    cv::Mat image;

    PaddedImage(const cv::Mat& source, int pad)
        : buffer(static_cast<std::size_t>(source.rows) * (source.cols + pad), 0xEE),
          image(source.rows, source.cols, CV_8UC1, buffer.data(), static_cast<std::size_t>(source.cols + pad))
    {
        // The size and type already match, so copyTo writes into `buffer` instead of allocating
        // new memory, and the padding keeps its 0xEE.
        source.copyTo(image);
    }
};

TEST(DC, IdenticalWindowsCostNothing)
{
    const cv::Mat image = random_image(20, 15, 1);
    EXPECT_EQ(DC(image, image, 10, 7, 20, 15, 0), 0.0);
}

TEST(DC, IsTheMeanAbsoluteDifferenceOfTheWindow)
{
    // Black against white is the largest mean a window can have, 255; the next line gives the
    // smallest difference of a uniform pair, 1.
    EXPECT_EQ(DC(uniform(20, 15, 0), uniform(20, 15, 255), 10, 7, 20, 15, 2), 255.0);
    EXPECT_EQ(DC(uniform(20, 15, 127), uniform(20, 15, 128), 10, 7, 20, 15, 2), 1.0);
}

// A single changed pixel sets the whole window sum: a difference of 80 gives 80 / 81, which an int
// cast turns into 0, and 81 gives exactly 1.
TEST(DC, WindowSumsOf80And81TruncateTo0And1)
{
    const cv::Mat left = uniform(20, 15, 100);
    cv::Mat right = uniform(20, 15, 100);
    right.at<unsigned char>(7, 9) = 180;  // in the window of (12, 7) at disparity 3
    EXPECT_EQ(DC(left, right, 12, 7, 20, 15, 3), 80 / 81.0);
    EXPECT_EQ(static_cast<int>(DC(left, right, 12, 7, 20, 15, 3)), 0);
    right.at<unsigned char>(7, 9) = 181;
    EXPECT_EQ(DC(left, right, 12, 7, 20, 15, 3), 1.0);
}

TEST(DC, ReadsTheRightImageShiftedLeftByTheDisparity)
{
    const cv::Mat left = random_image(30, 12, 2);
    cv::Mat right(12, 30, CV_8UC1, cv::Scalar(0));
    // With this copy the window around x = 15 covers columns 11 to 19 on the left and, at
    // disparity 5, columns 6 to 14 on the right, all of them inside the copied part.
    left.colRange(5, 30).copyTo(right.colRange(0, 25));  // right(x - 5) = left(x)
    EXPECT_EQ(DC(left, right, 15, 6, 30, 12, 5), 0.0);
    EXPECT_GT(DC(left, right, 15, 6, 30, 12, 4), 0.0);
}

struct BorderCase {
    const char* name;
    int x, y, d;
    bool inside;
};

// A 20 x 15 pair at disparity 3: inside columns are d + 4 = 7 to W - 5 = 15,
// inside rows 4 to H - 5 = 10.
const BorderCase border_cases[] = {
    {"FirstInsideColumn", 7, 7, 3, true},
    {"ColumnBeforeItWouldReadLeftOfTheRightImage", 6, 7, 3, false},
    {"LastInsideColumn", 15, 7, 3, true},
    {"ColumnAfterIt", 16, 7, 3, false},
    {"FirstInsideRow", 10, 4, 3, true},
    {"RowAboveIt", 10, 3, 3, false},
    {"LastInsideRow", 10, 10, 3, true},
    {"RowBelowIt", 10, 11, 3, false},
    {"FirstInsideColumnAtDisparity0", 4, 7, 0, true},
    {"Disparity31LeavesNoInsideColumn", 15, 7, 31, false},
};

class DCBorder : public ::testing::TestWithParam<BorderCase> {};

// The two images differ by 1 at each pixel, so an inside window costs exactly 1.0 and any other
// result must be the border cost.
TEST_P(DCBorder, CostsTheBorderCostExactlyOutside)
{
    const BorderCase& c = GetParam();
    const cv::Mat left = uniform(20, 15, 10), right = uniform(20, 15, 11);
    EXPECT_EQ(DC(left, right, c.x, c.y, 20, 15, c.d), c.inside ? 1.0 : border_cost);
}

INSTANTIATE_TEST_SUITE_P(Cases, DCBorder, ::testing::ValuesIn(border_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DC, ImagesSmallerThanTheWindowCostTheBorderCostEverywhere)
{
    // One size is too narrow, one too low and one both; identical images would cost 0 if a window
    // were ever scored, so the border cost cannot come from the pixels.
    for (const cv::Size size : {cv::Size(8, 20), cv::Size(20, 8), cv::Size(1, 1)}) {
        const cv::Mat left = uniform(size.width, size.height, 3), right = uniform(size.width, size.height, 3);
        const CostTable table(left, right);
        for (int y = 0; y < size.height; y++)
            for (int x = 0; x < size.width; x++)
                for (int d = 0; d < label_count; d++) {
                    ASSERT_EQ(DC(left, right, x, y, size.width, size.height, d), border_cost);
                    ASSERT_EQ(table.cost(y * size.width + x, d), 10000);
                }
    }
}

// The left rows are 16 bytes apart and the right rows 14, so code that used the width, or one
// image's step for both, would read wrong pixels. Disparities stop at 4 because at 5 the first
// inside column, 9, is past the last, 8.
TEST(DC, ReachesRowsThroughTheRowStep)
{
    const cv::Mat left = random_image(13, 11, 3), right = random_image(13, 11, 4);
    const PaddedImage padded_left(left, 3), padded_right(right, 1);
    ASSERT_GT(padded_left.image.step[0], 13u);
    for (int d = 0; d < 5; d++)
        for (int y = 0; y < 11; y++)
            for (int x = 0; x < 13; x++)
                ASSERT_EQ(DC(padded_left.image, padded_right.image, x, y, 13, 11, d), DC(left, right, x, y, 13, 11, d));
}

struct TableCase {
    const char* name;
    int W, H, left_pad, right_pad;
};

// The sizes decide how much of the table is inside: at width 40 and disparity 31 only column 35
// is, at height 9 only row 4, and at width 9 only column 4 at disparity 0.
const TableCase table_cases[] = {
    {"WidthMultipleOf4", 40, 12, 0, 0},
    {"PaddedRowsWidth13", 13, 11, 3, 3},
    {"PaddedRowsWidth37", 37, 23, 3, 1},
    {"WiderThanEveryDisparity", 45, 10, 2, 0},
    {"ExactlyTheWindowHigh", 30, 9, 1, 1},
    {"ExactlyTheWindowWide", 9, 16, 3, 2},
};

class CostTableMatchesDC : public ::testing::TestWithParam<TableCase> {};

// The table reads the padded copies while DC reads the plain images, so one comparison covers both
// the values and the row steps. Border pixels are compared too, through the same int cast.
TEST_P(CostTableMatchesDC, AtEveryPixelAndDisparity)
{
    const TableCase& c = GetParam();
    const cv::Mat left = random_image(c.W, c.H, 5), right = random_image(c.W, c.H, 6);
    const PaddedImage padded_left(left, c.left_pad), padded_right(right, c.right_pad);
    const CostTable table(padded_left.image, padded_right.image);
    ASSERT_EQ(table.width(), c.W);
    ASSERT_EQ(table.height(), c.H);
    for (int y = 0; y < c.H; y++)
        for (int x = 0; x < c.W; x++)
            for (int d = 0; d < label_count; d++)
                ASSERT_EQ(table.cost(y * c.W + x, d), static_cast<int>(DC(left, right, x, y, c.W, c.H, d)))
                    << "x " << x << " y " << y << " d " << d;
}

INSTANTIATE_TEST_SUITE_P(Images, CostTableMatchesDC, ::testing::ValuesIn(table_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CostTable, TruncatesWindowSumsOf80And81LikeDC)
{
    const cv::Mat left = uniform(20, 15, 100);
    cv::Mat right = uniform(20, 15, 100);
    right.at<unsigned char>(7, 9) = 180;
    // Pixels are numbered row by row, so 7 * 20 + 12 is (12, 7), whose window at disparity 3 is
    // centred on the changed right pixel at column 9.
    EXPECT_EQ(CostTable(left, right).cost(7 * 20 + 12, 3), 0);
    right.at<unsigned char>(7, 9) = 181;
    EXPECT_EQ(CostTable(left, right).cost(7 * 20 + 12, 3), 1);
}

TEST(CostTable, HoldsTheLargestCostAtTheLargestDisparity)
{
    const CostTable table(uniform(40, 9, 0), uniform(40, 9, 255));
    // At disparity 31 the first inside column is 31 + 4 = 35, which at width 40 is also the last;
    // column 34 would read left of the right image and gets the border cost.
    EXPECT_EQ(table.cost(4 * 40 + 35, 31), 255);
    EXPECT_EQ(table.cost(4 * 40 + 34, 31), 10000);
}

struct SmoothnessCase {
    int a, b, cost;
};

// 0.9 as a double is slightly above 9/10: 10 * 0.9 is 9, not 8.999.
const SmoothnessCase smoothness_cases[] = {
    {5, 5, 0},  {5, 6, 0},   {6, 5, 0},   {0, 2, 1},   {0, 10, 9},  {10, 0, 9},  {0, 11, 9},
    {0, 12, 10}, {0, 20, 18}, {0, 21, 18}, {31, 0, 27}, {0, 31, 27}, {3, 13, 9},
};

TEST(SC, IsNineTenthsOfTheLabelDifferenceTruncated)
{
    for (const SmoothnessCase& c : smoothness_cases) EXPECT_EQ(SC(c.a, c.b), c.cost) << c.a << " " << c.b;
    // The integer form 9 * n / 10 has no rounding of its own, so it shows any label pair where the
    // floating-point product falls just below a whole number, such as differences of 10, 20 and
    // 30.
    for (int a = 0; a < label_count; a++)
        for (int b = 0; b < label_count; b++) ASSERT_EQ(SC(a, b), 9 * std::abs(a - b) / 10) << a << " " << b;
}

}  // namespace
