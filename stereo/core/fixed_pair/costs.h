// The two terms of the labelling energy: the matching cost of a pixel at a
// disparity and the smoothness cost of two neighbouring labels.
#ifndef STEREO_FIXED_PAIR_COSTS_H
#define STEREO_FIXED_PAIR_COSTS_H

#include <opencv2/core.hpp>

namespace stereo {

/// Half the side of the square matching window (9 x 9).
constexpr int window_radius = 4;
/// The cost of a pixel whose window at a disparity does not fit the images.
constexpr double border_cost = 10000.0;

/// The matching cost of giving left pixel (x, y) the disparity d: the mean
/// absolute grey difference between the 9 x 9 window around it and the same
/// window d columns to the left in `right`, or border_cost when either
/// window leaves the images. `left` and `right` are 8-bit, one channel, of
/// size W x H; rows are reached through each image's own row step.
double DC(const cv::Mat& left, const cv::Mat& right, int x, int y, int W, int H, int d);

/// The smoothness cost of neighbouring labels a and b: 0.9 per unit of
/// label difference, truncated.
int SC(int a, int b);

}  // namespace stereo

#endif
