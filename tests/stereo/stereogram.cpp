/*
 * Paints the true disparities first, then fills the right view with noise and copies the left view
 * from it through that map.
 */
#include "stereogram.h"

#include <random>

Stereogram random_dot_stereogram(int W, int H, int background, const std::vector<DepthPlane>& planes,
                                 unsigned seed)
{
    // The draw order is part of the result: reordering the loops changes the pair a seed gives.
    std::mt19937 random(seed);
    auto dot = [&random] { return static_cast<unsigned char>(random() % 256); };
    Stereogram s{cv::Mat(H, W, CV_8UC1), cv::Mat(H, W, CV_8UC1), cv::Mat(H, W, CV_8UC1, cv::Scalar(background))};
    for (const DepthPlane& plane : planes)
        s.disparity(cv::Rect(plane.x0, plane.y0, plane.x1 - plane.x0, plane.y1 - plane.y0)).setTo(plane.disparity);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) s.right.at<unsigned char>(y, x) = dot();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // At disparity 9, x = 20 copies column 11, while x = 8 gives -1 and draws a new dot.
            const int match = x - s.disparity.at<unsigned char>(y, x);
            s.left.at<unsigned char>(y, x) = match >= 0 ? s.right.at<unsigned char>(y, match) : dot();
        }
    return s;
}
