// The matching costs of a whole run, computed once: every pixel of a view
// at every disparity, from census signatures summed over a small box and
// truncated.
#ifndef STEREO_MATCHER_MATCH_COSTS_H
#define STEREO_MATCHER_MATCH_COSTS_H

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace stereo {

struct MatchCostParams {
    int disparities;
    int prefilter_radius;    // box mean of each view before the census; 0: none
    int census_radius;       // 1 to max_census_radius
    int aggregation_radius;  // 0 or more
    int truncation;          // the largest cost, at least 1
    int min_disparity = 0;   // label l is the disparity min_disparity + l; may be negative
};

/// The costs of the left view computed row by row, for callers that keep
/// only a part of each row (the labels a move may offer a pixel): the views'
/// census signatures, computed once, and the rows on demand.
class CostRows {
public:
    /// Both views 8-bit, one channel, one size.
    CostRows(const cv::Mat& left, const cv::Mat& right, const MatchCostParams& params);

    /// Calls `row(y, costs)` for y = first to last - 1 in order, `costs`
    /// holding row y's costs as MatchCosts::left_view defines them, all
    /// labels of a pixel side by side (valid during the call).
    void rows(int first, int last, const std::function<void(int, const std::uint16_t*)>& row) const;

    int width() const { return width_; }
    int height() const { return height_; }
    int disparities() const { return params_.disparities; }
    int min_disparity() const { return params_.min_disparity; }
    int out_of_view_cost() const { return params_.truncation; }

private:
    MatchCostParams params_;
    int width_, height_;
    std::vector<std::uint64_t> left_census_, right_census_;
};

class MatchCosts {
public:
    /// The costs of the left view's pixels at the labels 0 to disparities
    /// - 1, label l standing for the disparity d = min_disparity + l: the
    /// Hamming distance of the census signatures of left pixel (x, y) and
    /// right pixel (x - d, y),
    /// summed over the box around (x, y) (box pixels outside the image, or
    /// whose match would be, repeat the nearest one inside) and truncated.
    /// Where x - d leaves the right view the cost is out_of_view_cost().
    /// Both views 8-bit, one channel, one size.
    static MatchCosts left_view(const cv::Mat& left, const cv::Mat& right, const MatchCostParams& params);
    /// The same from the rows' census signatures.
    static MatchCosts left_view(const CostRows& rows);

    /// The same costs seen from the right view: right pixel (x, y) at
    /// label l (disparity d) costs what left pixel (x + d, y) does.
    MatchCosts right_view() const;

    int cost(int p, int d) const { return costs_[static_cast<std::size_t>(p) * disparities_ + d]; }
    /// The costs of pixel p = y * width + x, one per disparity.
    const std::uint16_t* costs_of(int p) const { return &costs_[static_cast<std::size_t>(p) * disparities_]; }
    /// Every cost, pixel by pixel, all disparities of a pixel side by side.
    const std::vector<std::uint16_t>& all() const { return costs_; }
    int width() const { return width_; }
    int height() const { return height_; }
    /// The number of labels.
    int disparities() const { return disparities_; }
    /// The disparity of label 0.
    int min_disparity() const { return min_disparity_; }
    /// The cost of a disparity whose match lies outside the other view: the
    /// truncation. Any less would make such disparities cheaper than a poor
    /// match inside the view, and in weak texture, where every match is
    /// poor, they would spread from the border over the whole image.
    int out_of_view_cost() const { return out_of_view_cost_; }

private:
    MatchCosts(int width, int height, int min_disparity, int disparities, int out_of_view_cost);

    int width_, height_, min_disparity_, disparities_, out_of_view_cost_;
    // All disparities of a pixel side by side: a move reads two of them.
    std::vector<std::uint16_t> costs_;
};

}  // namespace stereo

#endif
