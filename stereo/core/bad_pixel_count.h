// How far a disparity map is from a ground truth: the share of pixels of
// known truth whose disparity is more than one off.
#ifndef STEREO_BAD_PIXEL_COUNT_H
#define STEREO_BAD_PIXEL_COUNT_H

#include <cmath>

#include <opencv2/core.hpp>

struct BadPixelCount {
    long long bad = 0;    // known pixels more than the tolerance off, or without a disparity
    long long known = 0;  // pixels whose truth is known
    double percent() const { return known ? 100.0 * static_cast<double>(bad) / static_cast<double>(known) : 0.0; }
};

/// Whether a truth value is known: 0 and values not finite are unknown.
inline bool is_known(float truth)
{
    return std::isfinite(truth) && truth != 0;
}

/// The pixels of `truth` (CV_32FC1) whose disparity is known.
long long known_pixels(const cv::Mat& truth);

/// Compares `disparity` with `truth` (both CV_32FC1, one size). A truth of 0
/// or not finite is unknown; a disparity that is negative or not finite
/// counts as none, so as bad.
BadPixelCount count_bad_pixels(const cv::Mat& disparity, const cv::Mat& truth, double tolerance = 1.0);

#endif
