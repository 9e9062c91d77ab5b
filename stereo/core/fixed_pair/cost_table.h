// The matching costs of a whole run, computed once: every pixel at every
// disparity, as DC truncated to an integer. A move reads two of them per
// pixel instead of comparing two 81-pixel windows.
#ifndef STEREO_FIXED_PAIR_COST_TABLE_H
#define STEREO_FIXED_PAIR_COST_TABLE_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "hierarchy.h"

namespace stereo {

class CostTable {
public:
    /// The truncated DC of every pixel of `left` (8-bit, one channel) at
    /// every disparity; `right` must have the same size.
    CostTable(const cv::Mat& left, const cv::Mat& right);

    /// The truncated DC of pixel p = y * width + x at disparity d.
    int cost(int p, int d) const { return costs_[static_cast<std::size_t>(p) * label_count + d]; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void fill_disparity(const cv::Mat& left, const cv::Mat& right, int d);

    int width_, height_;
    // All disparities of a pixel side by side: a move's two reads of a
    // pixel share a cache line. Costs are 0 to 255 or 10000.
    std::vector<std::uint16_t> costs_;
};

}  // namespace stereo

#endif
