#include "match_costs.h"

#include <algorithm>
#include <thread>

#include "census.h"

namespace {

// The number of set bits, inline: without a processor flag for it, the
// compiler's builtin is a library call per distance.
int bit_count(std::uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

// Runs rows(first, last) on the rows [0, H) split in two, the first half on
// a thread of its own: the costs come before either view's labelling can
// start, so both cores should share them.
template <typename Rows> void in_two_halves(int H, Rows rows)
{
    std::thread first_half([&] { rows(0, H / 2); });
    rows(H / 2, H);
    first_half.join();
}

}  // namespace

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
    MatchCosts costs(W, H, D, params.truncation);
    std::vector<std::uint64_t> left_census, right_census;
    {
        std::thread of_left(
            [&] { left_census = census_signatures(box_mean(left, params.prefilter_radius), params.census_radius); });
        right_census = census_signatures(box_mean(right, params.prefilter_radius), params.census_radius);
        of_left.join();
    }
    const std::size_t row_size = static_cast<std::size_t>(W) * D;
    std::vector<std::uint16_t> distances(static_cast<std::size_t>(H) * row_size);

    // The Hamming distances of one row, all disparities of a pixel side by
    // side. A pixel whose match leaves the right view repeats the distance
    // of the first pixel whose match is inside, so that box sums near that
    // edge see only the pixels that have a match.
    auto distances_of_row = [&](int y, std::uint16_t* out) {
        const std::uint64_t* l = &left_census[static_cast<std::size_t>(y) * W];
        const std::uint64_t* r = &right_census[static_cast<std::size_t>(y) * W];
        for (int x = 0; x < W; x++) {
            std::uint16_t* at = out + static_cast<std::size_t>(x) * D;
            for (int d = 0; d < D; d++) {
                const int from = std::max(x, d);
                at[d] = from < W ? static_cast<std::uint16_t>(bit_count(l[from] ^ r[from - d])) : 0;
            }
        }
    };
    // Rows of column sums over 2a + 1 rows of distances (rows outside the
    // image repeat the nearest), then the box sum along the row.
    auto box_sums = [&](int first, int last) {
        std::vector<std::uint16_t> column_sum(row_size);
        for (int y = first; y < last; y++) {
            std::fill(column_sum.begin(), column_sum.end(), 0);
            for (int dy = -a; dy <= a; dy++) {
                const std::uint16_t* in = &distances[static_cast<std::size_t>(std::clamp(y + dy, 0, H - 1)) * row_size];
                for (std::size_t k = 0; k < row_size; k++) column_sum[k] = static_cast<std::uint16_t>(column_sum[k] + in[k]);
            }
            std::uint16_t* out = &costs.costs_[static_cast<std::size_t>(y) * row_size];
            for (int x = 0; x < W; x++) {
                std::uint16_t* at = out + static_cast<std::size_t>(x) * D;
                std::fill(at, at + D, 0);
                for (int dx = -a; dx <= a; dx++) {
                    const std::uint16_t* in = &column_sum[static_cast<std::size_t>(std::clamp(x + dx, 0, W - 1)) * D];
                    for (int d = 0; d < D; d++) at[d] = static_cast<std::uint16_t>(at[d] + in[d]);
                }
                for (int d = 0; d < D; d++)
                    at[d] = d > x ? static_cast<std::uint16_t>(costs.out_of_view_cost_)
                                  : std::min<std::uint16_t>(at[d], static_cast<std::uint16_t>(params.truncation));
            }
        }
    };
    in_two_halves(H, [&](int first, int last) {
        for (int y = first; y < last; y++) distances_of_row(y, &distances[static_cast<std::size_t>(y) * row_size]);
    });
    in_two_halves(H, [&](int first, int last) { box_sums(first, last); });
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
