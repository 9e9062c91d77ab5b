/*
 * Checks the share of bad pixels, and the conversion of fixed-point truth files to disparities, on
 * tiny matrices whose results can be worked out by hand. The parametrised cases vary one pixel at
 * a time; the plain tests cover a map without known truth and the inputs that must be refused.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "bad_pixel_share.h"

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// One pixel's disparity against its truth, beside a pixel that is always
// right, so that the share is 0.5 for a bad pixel, 0 for a good one, and 0
// when the pixel's truth is unknown.
struct PixelCase {
    const char* name;
    float disparity, truth;
    double share;
};

class BadPixelShare : public ::testing::TestWithParam<PixelCase> {};

TEST_P(BadPixelShare, CountsOnlyKnownTruthAndMissingDisparitiesAsBad)
{
    const PixelCase& c = GetParam();
    // The second pixel has a known truth of 10, so a case with unknown truth still divides by one
    // known pixel and does not turn into the empty case tested further down.
    const cv::Mat disparity = (cv::Mat_<float>(1, 2) << c.disparity, 10.0f);
    const cv::Mat truth = (cv::Mat_<float>(1, 2) << c.truth, 10.0f);
    EXPECT_DOUBLE_EQ(bad_pixel_share(disparity, truth), c.share);
}

// An error of exactly one is still good, on either side: 21 and 19 pass against 20, while 21.01 is
// bad. A NaN or infinite disparity counts as bad where the truth is known, but a truth of zero,
// NaN or infinity takes the pixel out of the count, however far off 7 is.
INSTANTIATE_TEST_SUITE_P(
    Pixels, BadPixelShare,
    ::testing::Values(PixelCase{"exact", 20, 20, 0}, PixelCase{"one_above", 21, 20, 0},
                      PixelCase{"one_below", 19, 20, 0}, PixelCase{"just_over_one", 21.01f, 20, 0.5},
                      PixelCase{"far_off", 3, 20, 0.5}, PixelCase{"none_found_negative", -1, 0.5f, 0.5},
                      PixelCase{"none_found_nan", nan, 20, 0.5}, PixelCase{"none_found_infinite", infinity, 20, 0.5},
                      PixelCase{"truth_zero_is_unknown", 7, 0, 0}, PixelCase{"truth_nan_is_unknown", 7, nan, 0},
                      PixelCase{"truth_infinite_is_unknown", 7, infinity, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With every truth zero there is no pixel to divide by, and the result must be 0, not NaN.
TEST(BadPixelShare, NoKnownTruthGivesZero)
{
    EXPECT_EQ(bad_pixel_share(cv::Mat(3, 4, CV_32FC1, cv::Scalar(5)), cv::Mat::zeros(3, 4, CV_32FC1)), 0.0);
}

// Each call breaks one rule: a width of 5 against 4, then a wrong element type on either side.
TEST(BadPixelShare, RefusesMapsOfAnotherTypeOrSize)
{
    const cv::Mat map(3, 4, CV_32FC1, cv::Scalar(5));
    EXPECT_THROW(bad_pixel_share(map, cv::Mat(3, 5, CV_32FC1, cv::Scalar(5))), std::invalid_argument);
    EXPECT_THROW(bad_pixel_share(cv::Mat(3, 4, CV_16SC1, cv::Scalar(5)), map), std::invalid_argument);
    EXPECT_THROW(bad_pixel_share(map, cv::Mat(3, 4, CV_8UC1, cv::Scalar(5))), std::invalid_argument);
}

// The two truth files in use: data/truth.png, 8-bit at 8 times the
// disparity, and the 16-bit files at 256 times; 0 stays unknown.
TEST(DisparitiesFromFixedPoint, ScalesBothFileKindsAndKeepsZeroUnknown)
{
    // 211 / 8 is 26.375.
    const cv::Mat bundled = (cv::Mat_<unsigned char>(1, 3) << 0, 8, 211);
    const cv::Mat sixteen = (cv::Mat_<unsigned short>(1, 3) << 0, 256, 13517);
    const cv::Mat a = disparities_from_fixed_point(bundled, 8), b = disparities_from_fixed_point(sixteen, 256);
    ASSERT_EQ(a.type(), CV_32FC1);
    ASSERT_EQ(b.type(), CV_32FC1);
    EXPECT_EQ(a.at<float>(0, 0), 0.0f);
    EXPECT_EQ(a.at<float>(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(a.at<float>(0, 2), 26.375f);
    EXPECT_EQ(b.at<float>(0, 0), 0.0f);
    EXPECT_EQ(b.at<float>(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(b.at<float>(0, 2), 13517 / 256.0f);
}

TEST(DisparitiesFromFixedPoint, RefusesOtherTypesAndScales)
{
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_32FC1), 1), std::invalid_argument);
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_8UC3), 8), std::invalid_argument);
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_16UC1), 0), std::invalid_argument);
}

}  // namespace
