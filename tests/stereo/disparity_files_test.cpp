// Disparity maps as files: what is written reads back, and damaged or
// foreign files are refused with a reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "disparity_files.h"
#include "program_runner.h"
#include "whole_file.h"

using namespace stereo::app;

namespace {

// NaN marks an unknown disparity and compares unequal even to itself, so the tests look for it
// with isnan rather than EXPECT_EQ.
const float nan = std::numeric_limits<float>::quiet_NaN();

TEST(DisparityFiles, PfmKeepsEveryValueAndTheRowOrder)
{
    ScratchFolder folder;
    const cv::Mat map = (cv::Mat_<float>(2, 3) << 0.5f, 1, 2, 3.25f, nan, 255);
    ASSERT_TRUE(write_file_whole(folder.file("map.pfm"), encode_pfm(map)));
    std::string reason;
    const cv::Mat back = load_disparity(folder.file("map.pfm"), 1, reason);
    ASSERT_EQ(back.size(), map.size()) << reason;
    // k runs through the 2 x 3 map row by row: k = 4 is row 1, column 1, the NaN. All six values
    // differ, so flipped or swapped rows would show.
    for (int k = 0; k < 6; k++) {
        if (std::isnan(map.at<float>(k / 3, k % 3))) EXPECT_TRUE(std::isnan(back.at<float>(k / 3, k % 3)));
        else EXPECT_EQ(back.at<float>(k / 3, k % 3), map.at<float>(k / 3, k % 3)) << k;
    }
}

// Other writers may store big-endian values (a positive scale); the bottom row comes first.
TEST(DisparityFiles, ReadsBigEndianPfm)
{
    ScratchFolder folder;
    std::string bytes = "Pf\n2 2\n1.0\n";
    // The file's first row, 3 and 4, is the bottom of the map, so it must come back as row 1, with
    // 1 and 2 above it in row 0.
    for (float v : {3.0f, 4.0f, 1.0f, 2.0f}) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        // Appends the bytes last to first, which turns a little-endian machine's float into the
        // big-endian order that the positive scale announces.
        for (int k = 3; k >= 0; k--) bytes += static_cast<char>(b[k]);
    }
    folder.write_bytes("big.pfm", bytes);
    std::string reason;
    const cv::Mat map = load_disparity(folder.file("big.pfm"), 1, reason);
    ASSERT_EQ(map.size(), cv::Size(2, 2)) << reason;
    EXPECT_EQ(map.at<float>(0, 0), 1.0f);
    EXPECT_EQ(map.at<float>(0, 1), 2.0f);
    EXPECT_EQ(map.at<float>(1, 0), 3.0f);
}

// A 16-bit truth is read in 256ths, so 256 is 1 and 1000 is 3.90625; an 8-bit one is divided by
// the scale passed in, so at 8 a grey of 100 is 12.5. These quotients are exact in a float, which
// is why they can be compared with EXPECT_EQ. In both kinds 0 becomes NaN.
TEST(DisparityFiles, SixteenAndEightBitTruthsWithZeroUnknown)
{
    ScratchFolder folder;
    folder.write_image("t16.png", (cv::Mat_<unsigned short>(1, 3) << 0, 256, 1000));
    folder.write_image("t8.png", (cv::Mat_<unsigned char>(1, 3) << 0, 8, 100));
    std::string reason;
    const cv::Mat t16 = load_disparity(folder.file("t16.png"), 1, reason);
    const cv::Mat t8 = load_disparity(folder.file("t8.png"), 8, reason);
    EXPECT_TRUE(std::isnan(t16.at<float>(0, 0)));
    EXPECT_EQ(t16.at<float>(0, 1), 1.0f);
    EXPECT_EQ(t16.at<float>(0, 2), 1000.0f / 256);
    EXPECT_TRUE(std::isnan(t8.at<float>(0, 0)));
    EXPECT_EQ(t8.at<float>(0, 1), 1.0f);
    EXPECT_EQ(t8.at<float>(0, 2), 12.5f);
}

struct RefusalCase {
    const char* name;
    std::string bytes;
    const char* reason;
};

// Each row is meant to fail for one cause. The colour file has the 12 bytes its single pixel
// needs, and the zero-scale file its 4, so neither is refused for its length. ShortData holds 4
// bytes where 2 x 2 floats need 16, and LongData one byte too many. A header that ends early
// counts as no PFM file rather than a damaged one.
const RefusalCase refusal_cases[] = {
    {"NotPfm", "P6\n2 2\n255\n", "not a PFM file"},
    {"ColourPfm", "PF\n1 1\n-1\n000011112222", "a colour PFM file, not a disparity map"},
    {"ShortData", "Pf\n2 2\n-1\n0123", "a PFM file whose size does not match its header"},
    {"LongData", "Pf\n1 1\n-1\n01234", "a PFM file whose size does not match its header"},
    {"NegativeWidth", "Pf\n-2 2\n-1\n", "a PFM file with a damaged header"},
    {"HugeSize", "Pf\n99999999999 99999999999\n-1\n", "a PFM file with a damaged header"},
    {"ZeroScale", "Pf\n1 1\n0\n0123", "a PFM file with a damaged header"},
    {"TruncatedHeader", "Pf\n1", "not a PFM file"},
};

class PfmRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refusal is an empty map together with the exact reason; the wording is compared in full, so
// changing a message means changing the table too.
TEST_P(PfmRefusal, GivesTheReason)
{
    ScratchFolder folder;
    folder.write_bytes("map.pfm", GetParam().bytes);
    std::string reason;
    EXPECT_TRUE(load_disparity(folder.file("map.pfm"), 1, reason).empty());
    EXPECT_EQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Files, PfmRefusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
