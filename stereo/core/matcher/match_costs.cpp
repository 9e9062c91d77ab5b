#include "match_costs.h"

#include <algorithm>

#include "census.h"
#include "maxflow/threads.h"

namespace stereo {

namespace {

// The number of set bits, inline: without a processor flag for it, the
// compiler's builtin is a library call per distance.
int bit_count(std::uint64_t v)
{
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    v += v >> 8;
    v += v >> 16;
    v += v >> 32;
    return static_cast<int>(v & 0x7f);
}

// The Hamming distances of row y, all labels of a pixel side by side, the
// set bits counted by `count`. A pixel whose match at disparity d leaves the
// right view repeats the distance of the nearest pixel whose match is
// inside, so that box sums near that edge see only the pixels that have a
// match.
template <typename Count>
inline void distances_with(const std::uint64_t* l, const std::uint64_t* r, int W, int M, int D, std::uint16_t* out,
                           Count count)
{
    for (int x = 0; x < W; x++) {
        std::uint16_t* at = out + static_cast<std::size_t>(x) * D;
        if (x - (M + D - 1) >= 0 && x - M < W) {  // every match of x inside the right view
            const std::uint64_t* match = r + (x - M);
            for (int k = 0; k < D; k++) at[k] = static_cast<std::uint16_t>(count(l[x] ^ match[-k]));
            continue;
        }
        for (int k = 0; k < D; k++) {
            const long long d = static_cast<long long>(M) + k;
            // The pixels with a match at d are d to W - 1 + d.
            const long long from = std::clamp<long long>(x, d, W - 1 + d);
            at[k] = from >= 0 && from < W ? static_cast<std::uint16_t>(count(l[from] ^ r[from - d])) : 0;
        }
    }
}

// The distances are most of the costs' time. On x86-64 processors with the
// population count instruction (all but the oldest) they take it, chosen
// once at run time; elsewhere they count inline.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("popcnt"))) void distances_by_instruction(const std::uint64_t* l, const std::uint64_t* r, int W,
                                                                  int M, int D, std::uint16_t* out)
{
    distances_with(l, r, W, M, D, out, [](std::uint64_t v) { return __builtin_popcountll(v); });
}

bool has_bit_count_instruction()
{
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}
#endif

void row_distances(const std::uint64_t* l, const std::uint64_t* r, int W, int M, int D, std::uint16_t* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (has_bit_count_instruction()) {
        distances_by_instruction(l, r, W, M, D, out);
        return;
    }
#endif
    distances_with(l, r, W, M, D, out, bit_count);
}

// sum[k] += in[k] for k < n; the two never overlap, which lets the
// compiler add many at once.
void add_row(const std::uint16_t* __restrict in, std::uint16_t* __restrict sum, std::size_t n)
{
    for (std::size_t k = 0; k < n; k++) sum[k] = static_cast<std::uint16_t>(sum[k] + in[k]);
}

// Runs rows(first, last) on the rows [0, H) split in two, one half on each
// core: the costs come before either view's labelling can start, so both
// cores should share them.
template <typename Rows> void in_two_halves(int H, Rows rows)
{
    maxflow::side_by_side([&] { rows(0, H / 2); }, [&] { rows(H / 2, H); });
}

}  // namespace

MatchCosts::MatchCosts(int width, int height, int min_disparity, int disparities, int out_of_view_cost)
    : width_(width),
      height_(height),
      min_disparity_(min_disparity),
      disparities_(disparities),
      out_of_view_cost_(out_of_view_cost),
      costs_(static_cast<std::size_t>(width) * height * disparities, static_cast<std::uint16_t>(out_of_view_cost))
{
}

CostRows::CostRows(const cv::Mat& left, const cv::Mat& right, const MatchCostParams& params)
    : params_(params), width_(left.cols), height_(left.rows)
{
    CV_Assert(left.type() == CV_8UC1 && right.type() == CV_8UC1 && left.size() == right.size());
    CV_Assert(params.disparities >= 1 && params.truncation >= 1 && params.aggregation_radius >= 0);
    maxflow::side_by_side(
        [&] { left_census_ = census_signatures(box_mean(left, params.prefilter_radius), params.census_radius); },
        [&] { right_census_ = census_signatures(box_mean(right, params.prefilter_radius), params.census_radius); });
}

void CostRows::rows(int first, int last, const std::function<void(int, const std::uint16_t*)>& row) const
{
    const int W = width_, H = height_, M = params_.min_disparity, D = params_.disparities,
              a = params_.aggregation_radius;
    const std::size_t row_size = static_cast<std::size_t>(W) * D;

    auto distances_of_row = [&](int y, std::uint16_t* out) {
        const std::size_t row = static_cast<std::size_t>(y) * W;
        row_distances(&left_census_[row], &right_census_[row], W, M, D, out);
    };
    // Row by row, the column sums over 2a + 1 rows of distances (rows outside
    // the image repeat the nearest), then the box sum along the row. The
    // distances of the rows in reach are kept in a ring of 2a + 1 rows: a
    // whole image of them would be as large as the costs, and fresh memory
    // costs more to touch than the distances to compute.
    const int ring = 2 * a + 1;
    std::vector<std::uint16_t> rows(static_cast<std::size_t>(ring) * row_size), column_sum(row_size), out(row_size);
    auto row_of = [&](int y) { return &rows[static_cast<std::size_t>(y % ring) * row_size]; };
    for (int y = std::max(0, first - a); y < std::min(H, first + a); y++) distances_of_row(y, row_of(y));
    for (int y = first; y < last; y++) {
        if (y + a < H) distances_of_row(y + a, row_of(y + a));
        const std::uint16_t* top = row_of(std::max(y - a, 0));
        std::copy(top, top + row_size, column_sum.begin());
        for (int dy = -a + 1; dy <= a; dy++) add_row(row_of(std::clamp(y + dy, 0, H - 1)), column_sum.data(), row_size);
        for (int x = 0; x < W; x++) {
            std::uint16_t* at = &out[static_cast<std::size_t>(x) * D];
            const std::uint16_t* left = &column_sum[static_cast<std::size_t>(std::max(x - a, 0)) * D];
            std::copy(left, left + D, at);
            for (int dx = -a + 1; dx <= a; dx++)
                add_row(&column_sum[static_cast<std::size_t>(std::clamp(x + dx, 0, W - 1)) * D], at,
                        static_cast<std::size_t>(D));
            // Label k matches x - (M + k), inside the view for k in [in_from, in_to).
            const std::uint16_t truncation = static_cast<std::uint16_t>(params_.truncation);
            const int in_from = static_cast<int>(std::clamp<long long>(static_cast<long long>(x) - M - W + 1, 0, D));
            const int in_to = static_cast<int>(std::clamp<long long>(static_cast<long long>(x) - M + 1, in_from, D));
            std::fill(at, at + in_from, truncation);
            for (int k = in_from; k < in_to; k++) at[k] = std::min(at[k], truncation);
            std::fill(at + in_to, at + D, truncation);
        }
        row(y, out.data());
    }
}

MatchCosts MatchCosts::left_view(const cv::Mat& left, const cv::Mat& right, const MatchCostParams& params)
{
    return left_view(CostRows(left, right, params));
}

MatchCosts MatchCosts::left_view(const CostRows& rows)
{
    MatchCosts costs(rows.width(), rows.height(), rows.min_disparity(), rows.disparities(), rows.out_of_view_cost());
    const std::size_t row_size = static_cast<std::size_t>(rows.width()) * rows.disparities();
    in_two_halves(rows.height(), [&](int first, int last) {
        rows.rows(first, last, [&](int y, const std::uint16_t* row) {
            std::copy(row, row + row_size, &costs.costs_[static_cast<std::size_t>(y) * row_size]);
        });
    });
    return costs;
}

MatchCosts MatchCosts::right_view() const
{
    MatchCosts right(width_, height_, min_disparity_, disparities_, out_of_view_cost_);
    const long long D = disparities_, W = width_;
    for (long long y = 0; y < height_; y++)
        for (long long x = 0; x < W; x++) {
            // The labels whose match x + min_disparity + k lies in the view;
            // left pixel to left pixel, label k's cost is D + 1 further on.
            const long long from = std::clamp(-x - min_disparity_, 0LL, D);
            const long long to = std::clamp(W - x - min_disparity_, 0LL, D);
            std::uint16_t* out = &right.costs_[static_cast<std::size_t>((y * W + x) * D)];
            const long long in = (y * W + x + min_disparity_) * D;  // label 0's place, maybe outside the row
            for (long long k = from; k < to; k++) out[k] = costs_[static_cast<std::size_t>(in + k * (D + 1))];
        }
    return right;
}

}  // namespace stereo
