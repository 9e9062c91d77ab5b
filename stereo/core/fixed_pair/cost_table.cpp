#include "cost_table.h"

#include <cstdlib>

#include "costs.h"

namespace stereo {

CostTable::CostTable(const cv::Mat& left, const cv::Mat& right)
    : width_(left.cols),
      height_(left.rows),
      costs_(static_cast<std::size_t>(left.cols) * left.rows * label_count,
             static_cast<std::uint16_t>(border_cost))
{
    CV_Assert(left.type() == CV_8UC1 && right.type() == CV_8UC1 && left.size() == right.size());
    for (int d = 0; d < label_count; d++) fill_disparity(left, right, d);
}

// Running window sums: column_sum[x] holds the 9-row sum of |L - R| at
// column x for the rows of the current window, updated by one row in and
// one row out per step; each window sum is then a sliding sum of 9 columns.
// All sums are exact integers, and sum / 81 in integer division equals DC
// truncated, since a quotient below an integer k is at least 1/81 below it.
void CostTable::fill_disparity(const cv::Mat& left, const cv::Mat& right, int d)
{
    const int side = 2 * window_radius + 1;
    const int first_x = d + window_radius, last_x = width_ - 1 - window_radius;
    const int last_y = height_ - 1 - window_radius;
    if (first_x > last_x || window_radius > last_y) return;

    std::vector<int> column_sum(width_, 0);
    auto add_row = [&](int y, int sign) {
        const unsigned char* l = left.ptr<unsigned char>(y);
        const unsigned char* r = right.ptr<unsigned char>(y);
        for (int x = d; x < width_; x++) column_sum[x] += sign * std::abs(l[x] - r[x - d]);
    };
    for (int y = 0; y < side - 1; y++) add_row(y, +1);

    for (int y = window_radius; y <= last_y; y++) {
        add_row(y + window_radius, +1);
        int sum = 0;
        for (int x = first_x - window_radius; x < first_x + window_radius; x++) sum += column_sum[x];
        std::uint16_t* out = &costs_[(static_cast<std::size_t>(y) * width_) * label_count + d];
        for (int x = first_x; x <= last_x; x++) {
            sum += column_sum[x + window_radius];
            out[static_cast<std::size_t>(x) * label_count] = static_cast<std::uint16_t>(sum / (side * side));
            sum -= column_sum[x - window_radius];
        }
        add_row(y - window_radius, -1);
    }
}

}  // namespace stereo
