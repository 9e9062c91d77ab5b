/*
 * Checks count_bad_pixels, which compares a disparity map with its truth and returns how many
 * pixels have a known truth and how many of those are bad. A table of single-pixel cases fixes the
 * rule at its edges; separate tests cover a truth with nothing known and maps of a type or size
 * that must be refused.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "bad_pixel_count.h"

namespace {

// Comparisons such as > are false for NaN, so a plain test for a difference above 1 would count a
// NaN disparity as good.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// One pixel's disparity against its truth, beside a pixel that is always
// right: 2 known and 1 bad for a bad pixel, 2 known and none bad for a good
// one, 1 known when the pixel's truth is unknown.
struct PixelCase {
    const char* name;
    float disparity, truth;
    long long known, bad;
};

class CountBadPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(CountBadPixels, CountsOnlyKnownTruthAndMissingDisparitiesAsBad)
{
    const PixelCase& c = GetParam();
    const cv::Mat disparity = (cv::Mat_<float>(1, 2) << c.disparity, 10.0f);
    const cv::Mat truth = (cv::Mat_<float>(1, 2) << c.truth, 10.0f);
    const BadPixelCount count = count_bad_pixels(disparity, truth);
    EXPECT_EQ(count.known, c.known);
    EXPECT_EQ(count.bad, c.bad);
}

// The tolerance includes 1 itself: 21 against 20 is good, 21.01 is bad. An unknown truth leaves
// the pixel out of both counts, whatever its disparity.
INSTANTIATE_TEST_SUITE_P(
    Pixels, CountBadPixels,
    ::testing::Values(PixelCase{"exact", 20, 20, 2, 0}, PixelCase{"one_above", 21, 20, 2, 0},
                      PixelCase{"one_below", 19, 20, 2, 0}, PixelCase{"just_over_one", 21.01f, 20, 2, 1},
                      PixelCase{"far_off", 3, 20, 2, 1}, PixelCase{"none_found_negative", -1, 0.5f, 2, 1},
                      PixelCase{"none_found_nan", nan, 20, 2, 1}, PixelCase{"none_found_infinite", infinity, 20, 2, 1},
                      PixelCase{"truth_zero_is_unknown", 7, 0, 1, 0}, PixelCase{"truth_nan_is_unknown", 7, nan, 1, 0},
                      PixelCase{"truth_infinite_is_unknown", 7, infinity, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountBadPixels, NoKnownTruthIsNoneBadAndZeroPercent)
{
    const BadPixelCount count = count_bad_pixels(cv::Mat(3, 4, CV_32FC1, cv::Scalar(5)), cv::Mat::zeros(3, 4, CV_32FC1));
    EXPECT_EQ(count.known, 0);
    // With no known pixel the percentage would be 0 / 0, so percent() has to give 0 for this case
    // explicitly.
    EXPECT_EQ(count.percent(), 0.0);
}

TEST(CountBadPixels, RefusesMapsOfAnotherTypeOrSize)
{
    const cv::Mat map(3, 4, CV_32FC1, cv::Scalar(5));
    // Each call has one fault: the size, then the disparity's type, then the truth's type.
    EXPECT_THROW(count_bad_pixels(map, cv::Mat(3, 5, CV_32FC1, cv::Scalar(5))), cv::Exception);
    EXPECT_THROW(count_bad_pixels(cv::Mat(3, 4, CV_16SC1, cv::Scalar(5)), map), cv::Exception);
    EXPECT_THROW(count_bad_pixels(map, cv::Mat(3, 4, CV_8UC1, cv::Scalar(5))), cv::Exception);
}

}  // namespace
