/*
 * Checks the conversion of 8-bit and 16-bit fixed-point maps to float disparities, which divides
 * each stored value by the scale, and its refusal of unsuitable input.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "fixed_point_disparities.h"

namespace {

// The two truth files in use: data/truth.png, 8-bit at 8 times the
// disparity, and the 16-bit files at 256 times; 0 stays unknown.
TEST(DisparitiesFromFixedPoint, ScalesBothFileKindsAndKeepsZeroUnknown)
{
    // At scale 8 a stored 8 is one whole disparity and 211 is 26.375, so both the unit and the
    // fraction are checked.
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

// The three calls fail for different reasons: a map that is already float, three channels instead
// of one, and a scale of zero, which could not divide anything.
TEST(DisparitiesFromFixedPoint, RefusesOtherTypesAndScales)
{
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_32FC1), 1), std::invalid_argument);
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_8UC3), 8), std::invalid_argument);
    EXPECT_THROW(disparities_from_fixed_point(cv::Mat(2, 2, CV_16UC1), 0), std::invalid_argument);
}

}  // namespace
