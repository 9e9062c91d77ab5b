/*
 * Computes the matching mean straight from the pixels and the label penalty by truncation, with no
 * state kept.
 */
#include "costs.h"

#include <cstdlib>

namespace stereo {

double DC(const cv::Mat& left, const cv::Mat& right, int x, int y, int W, int H, int d)
{
    // For d >= 0 only the left edge needs the shift: at d = 5, x must be at least 9.
    const bool inside = x - window_radius - d >= 0 && x + window_radius <= W - 1 &&
                        y - window_radius >= 0 && y + window_radius <= H - 1;
    if (!inside) return border_cost;

    double sum = 0;
    for (int j = -window_radius; j <= window_radius; j++) {
        const unsigned char* l = left.ptr<unsigned char>(y + j);
        const unsigned char* r = right.ptr<unsigned char>(y + j);
        for (int i = -window_radius; i <= window_radius; i++) sum += std::abs(l[x + i] - r[x + i - d]);
    }
    const int side = 2 * window_radius + 1;
    // The double sum keeps the mean's fraction.
    return sum / (side * side);
}

int SC(int a, int b)
{
    // 0.9 as a double lies slightly above 9/10, so this equals 9|a-b|/10.
    return static_cast<int>(std::abs(a - b) * 0.9);
}

}  // namespace stereo
