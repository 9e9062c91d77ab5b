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

/// Whether a truth value is known, for a run whose disparities start at
/// `min_disparity`: values not finite are unknown, and so is 0 while the
/// range holds no negative disparity, the files' usual mark of "none" then.
/// A range below 0 makes 0 a disparity like any other; a truth that can
/// hold it (PFM) marks the unknown by a value not finite, and one that
/// cannot (PNG) has its 0s read as unknown by its loader.
inline bool is_known(float truth, int min_disparity = 0)
{
    return std::isfinite(truth) && (truth != 0 || min_disparity < 0);
}

/// The pixels of `truth` (CV_32FC1) whose disparity is known (see is_known).
long long known_pixels(const cv::Mat& truth, int min_disparity = 0);

/// Compares `disparity` with `truth` (both CV_32FC1, one size) for a run
/// whose disparities start at `min_disparity`; which truths are known is
/// is_known's rule. A disparity not finite counts as none, so as bad, and
/// so does a negative one while the range holds no negative disparity (the
/// mark of none of matchers such as OpenCV's StereoSGBM).
BadPixelCount count_bad_pixels(const cv::Mat& disparity, const cv::Mat& truth, double tolerance = 1.0,
                               int min_disparity = 0);

#endif
