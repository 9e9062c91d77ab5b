// The bad-pixel measure of a disparity map against a ground truth: the
// share of scored pixels whose disparity is more than one off the truth.
//
// The truth is an 8-bit image whose grey value is `truth_scale` times the
// disparity, 0 = unknown. A pixel is scored when its truth is known and its
// 9 x 9 window at the true disparity lies inside both images, so that the
// match could be seen at all.
#ifndef STEREO_BAD_PIXELS_H
#define STEREO_BAD_PIXELS_H

#include <cmath>

#include <opencv2/core.hpp>

/// The scale of data/truth.png: 8 times the disparity.
constexpr double bundled_truth_scale = 8.0;

/// Calls `visit(x, y, true_disparity)` for every scored pixel, row by row.
template <class Visit> void for_each_scored_pixel(const cv::Mat& truth, double truth_scale, Visit visit)
{
    const int radius = 4;
    for (int y = radius; y < truth.rows - radius; y++)
        for (int x = radius; x < truth.cols - radius; x++) {
            const int t = truth.at<unsigned char>(y, x);
            if (t == 0) continue;
            const double true_disparity = t / truth_scale;
            if (x - radius - std::ceil(true_disparity) < 0) continue;
            visit(x, y, true_disparity);
        }
}

/// True when `disparity` is bad against `true_disparity`; a negative
/// disparity (none found) is bad.
inline bool is_bad_pixel(double disparity, double true_disparity)
{
    return disparity < 0 || std::fabs(disparity - true_disparity) > 1;
}

#endif
