// The accuracy measure of a disparity map against a ground truth, shared by
// the benchmark and the stereo program: the share of pixels with a known
// truth whose disparity is more than one off.
//
// Maps are CV_32FC1 disparities in pixels. A truth of 0 or a non-finite
// truth is unknown; a disparity that is negative or non-finite means the
// method found none, and counts as bad.
#ifndef BENCH_BAD_PIXEL_SHARE_H
#define BENCH_BAD_PIXEL_SHARE_H

#include <cmath>
#include <stdexcept>

#include <opencv2/core.hpp>

/// The disparities (CV_32FC1) of an 8- or 16-bit map that stores `scale`
/// times the disparity, 0 meaning unknown: 256 for the 16-bit files the
/// renderer and make_sample.sh write, 8 for data/truth.png.
inline cv::Mat disparities_from_fixed_point(const cv::Mat& fixed_point, double scale)
{
    if ((fixed_point.type() != CV_8UC1 && fixed_point.type() != CV_16UC1) || !(scale > 0))
        throw std::invalid_argument("a fixed-point disparity map is 8- or 16-bit, one channel, with a positive scale");
    cv::Mat disparities;
    fixed_point.convertTo(disparities, CV_32FC1, 1.0 / scale);
    return disparities;
}

/// The share, 0 to 1, of pixels with a known truth where `disparity` is
/// more than 1 off `truth` or missing; 0 when no truth is known. Both
/// CV_32FC1 of one size.
inline double bad_pixel_share(const cv::Mat& disparity, const cv::Mat& truth)
{
    if (disparity.type() != CV_32FC1 || truth.type() != CV_32FC1 || disparity.size() != truth.size())
        throw std::invalid_argument("a disparity map and its truth are CV_32FC1 of one size");
    long long known = 0, bad = 0;
    for (int y = 0; y < truth.rows; y++)
        for (int x = 0; x < truth.cols; x++) {
            const float t = truth.at<float>(y, x);
            if (t == 0 || !std::isfinite(t)) continue;
            known++;
            const float d = disparity.at<float>(y, x);
            if (!(d >= 0 && std::isfinite(d) && std::fabs(d - t) <= 1)) bad++;
        }
    return known ? static_cast<double>(bad) / static_cast<double>(known) : 0.0;
}

#endif
