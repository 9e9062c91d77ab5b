// How far a disparity map is from a ground truth, by the share of bad
// pixels: those more than a tolerance off their true disparity. One rule of
// what is bad; two sets of the pixels it is counted over, each named for
// the pixels it scores.
#ifndef STEREO_METRICS_BAD_PIXELS_H
#define STEREO_METRICS_BAD_PIXELS_H

#include <cmath>

#include <opencv2/core.hpp>

namespace stereo {

struct BadPixelCount {
    long long bad = 0;    // scored pixels more than the tolerance off, or without a disparity
    long long known = 0;  // pixels scored: those whose truth is known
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

/// Whether `disparity` is bad against the known `truth`, in the map's own
/// arithmetic (`Value`): more than `tolerance` off, or none at all. A
/// disparity not finite is none, and so is a negative one while the range
/// (from `min_disparity`) holds no negative disparity: the mark of none of
/// matchers such as OpenCV's StereoSGBM.
template <class Value> bool is_bad(Value disparity, Value truth, double tolerance = 1.0, int min_disparity = 0)
{
    const bool none = !std::isfinite(disparity) || (disparity < 0 && min_disparity >= 0);
    return none || std::fabs(disparity - truth) > tolerance;
}

/// Every pixel of known truth: `disparity` against `truth` (both CV_32FC1,
/// one size) for a run whose disparities start at `min_disparity`, by
/// is_known and is_bad.
BadPixelCount count_bad_pixels(const cv::Mat& disparity, const cv::Mat& truth, double tolerance = 1.0,
                               int min_disparity = 0);

/// The pixels of `truth` (CV_32FC1) whose disparity is known (see is_known).
long long known_pixels(const cv::Mat& truth, int min_disparity = 0);

/// Whether pixel (x, y) of a left view of `size` is scored by the window
/// measure, which counts only the pixels a window matcher could match: its
/// (2 `radius` + 1)-pixel square window, and the same window
/// `true_disparity` columns to the left, lie inside the views.
inline bool window_in_both_views(int x, int y, double true_disparity, cv::Size size, int radius)
{
    return y >= radius && y < size.height - radius && x >= radius && x < size.width - radius &&
           x - radius - std::ceil(true_disparity) >= 0;
}

}  // namespace stereo

#endif
