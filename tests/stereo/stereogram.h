// Random-dot stereograms: synthetic pairs whose true disparity is known.
#ifndef TESTS_STEREO_STEREOGRAM_H
#define TESTS_STEREO_STEREOGRAM_H

#include <vector>

#include <opencv2/core.hpp>

/// A rectangle of the scene at one disparity, columns x0..x1-1, rows y0..y1-1.
struct DepthPlane {
    int x0, y0, x1, y1, disparity;
};

struct Stereogram {
    cv::Mat left, right;  // 8-bit grey, W x H
    cv::Mat disparity;    // 8-bit, the true disparity of every left pixel
};

/// A right image of random dots and a left image that shows it shifted by
/// the disparity of each pixel: `background`, or that of the last plane
/// covering the pixel. Left pixels whose match would lie left of the right
/// image get dots of their own.
Stereogram random_dot_stereogram(int W, int H, int background, const std::vector<DepthPlane>& planes,
                                 unsigned seed);

#endif
