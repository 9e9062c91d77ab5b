#include "match_costs.h"

#include <algorithm>

#include "census.h"

MatchCosts::MatchCosts(int width, int height, int disparities, int out_of_view_cost)
    : width_(width),
      height_(height),
      disparities_(disparities),
      out_of_view_cost_(out_of_view_cost),
      costs_(static_cast<std::size_t>(width) * height * disparities, static_cast<std::uint16_t>(out_of_view_cost))
{
}

MatchCosts MatchCosts::left_view(const cv::Mat& left, const cv::Mat& right, const MatchCostParams& params)
{
    CV_Assert(left.type() == CV_8UC1 && right.type() == CV_8UC1 && left.size() == right.size());
    CV_Assert(params.disparities >= 1 && params.truncation >= 1 && params.aggregation_radius >= 0);
    const int W = left.cols, H = left.rows, D = params.disparities, a = params.aggregation_radius;
    MatchCosts costs(W, H, D, params.truncation / 2);
    const std::vector<std::uint64_t> left_census = census_signatures(left, params.census_radius);
    const std::vector<std::uint64_t> right_census = census_signatures(right, params.census_radius);

    // Per disparity: the Hamming distance of every pixel whose match is in
    // view, then its box sum, columns first.
    std::vector<int> distance(static_cast<std::size_t>(W) * H), column_sum(static_cast<std::size_t>(W) * H);
    for (int d = 0; d < std::min(D, W); d++) {
        for (int y = 0; y < H; y++) {
            const std::uint64_t* l = &left_census[static_cast<std::size_t>(y) * W];
            const std::uint64_t* r = &right_census[static_cast<std::size_t>(y) * W];
            int* out = &distance[static_cast<std::size_t>(y) * W];
            for (int x = d; x < W; x++) out[x] = __builtin_popcountll(l[x] ^ r[x - d]);
        }
        for (int y = 0; y < H; y++) {
            int* out = &column_sum[static_cast<std::size_t>(y) * W];
            std::fill(out + d, out + W, 0);
            for (int dy = -a; dy <= a; dy++) {
                const int* in = &distance[static_cast<std::size_t>(std::clamp(y + dy, 0, H - 1)) * W];
                for (int x = d; x < W; x++) out[x] += in[x];
            }
        }
        for (int y = 0; y < H; y++) {
            const int* in = &column_sum[static_cast<std::size_t>(y) * W];
            std::uint16_t* out = &costs.costs_[static_cast<std::size_t>(y) * W * D];
            for (int x = d; x < W; x++) {
                int sum = 0;
                for (int dx = -a; dx <= a; dx++) sum += in[std::clamp(x + dx, d, W - 1)];
                out[static_cast<std::size_t>(x) * D + d] = static_cast<std::uint16_t>(std::min(sum, params.truncation));
            }
        }
    }
    return costs;
}

MatchCosts MatchCosts::right_view() const
{
    MatchCosts right(width_, height_, disparities_, out_of_view_cost_);
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) {
            const int p = y * width_ + x;
            for (int d = 0; d < disparities_ && x + d < width_; d++)
                right.costs_[static_cast<std::size_t>(p) * disparities_ + d] = costs_[static_cast<std::size_t>(p + d) * disparities_ + d];
        }
    return right;
}
