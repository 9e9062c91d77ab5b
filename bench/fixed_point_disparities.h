// Ground truths stored as whole numbers: an 8- or 16-bit image holding a
// fixed multiple of the disparity, 0 meaning unknown. data/truth.png holds
// 8 times the disparity in 8 bits; the rendered pairs and make_sample.sh
// --scale write 256 times the disparity in 16 bits, as the stereo program's
// .png disparity files do.
#ifndef BENCH_FIXED_POINT_DISPARITIES_H
#define BENCH_FIXED_POINT_DISPARITIES_H

#include <stdexcept>

#include <opencv2/core.hpp>

/// The disparities (CV_32FC1, 0 where unknown) of an 8- or 16-bit map
/// that stores `scale` times the disparity.
inline cv::Mat disparities_from_fixed_point(const cv::Mat& fixed_point, double scale)
{
    if ((fixed_point.type() != CV_8UC1 && fixed_point.type() != CV_16UC1) || !(scale > 0))
        throw std::invalid_argument("a fixed-point disparity map is 8- or 16-bit, one channel, with a positive scale");
    cv::Mat disparities;
    fixed_point.convertTo(disparities, CV_32FC1, 1.0 / scale);
    return disparities;
}

#endif
