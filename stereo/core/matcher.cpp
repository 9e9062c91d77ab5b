/*
 * Checks the parameters once, at construction, and then turns a pair of grey views into a
 * disparity map. The matching costs are computed once for the left view, and the right view's are
 * derived from them. Each view is labelled by expansion moves from its cheapest labels, the right
 * one only when the left-right check is on and then on a second thread. After both are done, the
 * right labels serve to revise the left ones, which become the result.
 */
#include "matcher.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>

#include "expansion.h"
#include "match_costs.h"
#include "occlusions.h"

namespace {

// The message is put together from the parts, for example "the census radius is 4; it must be 1 to
// 3".
void require(bool in_range, const char* name, int value, const char* range)
{
    if (!in_range)
        throw std::invalid_argument(std::string(name) + " is " + std::to_string(value) + "; it must be " + range);
}

// Every pixel's cheapest disparity, the lowest of equals: where the moves
// start, so that they mostly mend the few pixels the costs alone get wrong.
std::vector<int> cheapest_labels(const MatchCosts& costs)
{
    std::vector<int> labels(static_cast<std::size_t>(costs.width()) * costs.height());
    for (std::size_t p = 0; p < labels.size(); p++) {
        const std::uint16_t* c = costs.costs_of(static_cast<int>(p));
        labels[p] = static_cast<int>(std::min_element(c, c + costs.disparities()) - c);
    }
    return labels;
}

// The labels of a view, from the cheapest ones, by expansion moves.
std::vector<int> label_view(const MatchCosts& costs, const cv::Mat& grey, const MatcherParams& params,
                            bool right_view, const std::function<void(const MatchProgress&)>& progress)
{
    // The weights come from the image of the view being labelled, so grey must be the view that
    // costs describes.
    const PairWeights weights =
        contrast_weights(grey, params.smoothness_weight, params.edge_weight_factor, params.edge_contrast);
    const ExpansionMoves moves(costs, weights, SmoothnessPenalty{params.smoothness, params.smoothness_truncation},
                               params.plausible_margin);
    std::vector<int> labels = cheapest_labels(costs);
    // The moves rewrite labels in place, so the starting labels are gone once this returns.
    moves.minimise(labels, params.max_cycles, [&](const ExpansionCycle& cycle) {
        if (progress)
            progress(MatchProgress{right_view, cycle.cycle, cycle.energy, cycle.moves_lowering, cycle.moves_tried});
    });
    return labels;
}

}  // namespace

StereoMatcher::StereoMatcher(const MatcherParams& params) : params_(params)
{
    // The range texts are written by hand: a changed bound, max_disparities included, needs its
    // text changed too. The first value out of range throws, and no matcher then exists, so
    // compute need not check them again.
    require(params.disparities >= 1 && params.disparities <= max_disparities, "the disparity count",
            params.disparities, "1 to 256");
    require(params.census_radius >= 1 && params.census_radius <= 3, "the census radius", params.census_radius,
            "1 to 3");
    require(params.aggregation_radius >= 0 && params.aggregation_radius <= 3, "the aggregation radius",
            params.aggregation_radius, "0 to 3");
    require(params.data_truncation >= 1 && params.data_truncation <= 10000, "the data truncation",
            params.data_truncation, "1 to 10000");
    require(params.smoothness_truncation >= 1 && params.smoothness_truncation <= 255, "the smoothness truncation",
            params.smoothness_truncation, "1 to 255");
    require(params.smoothness_weight >= 0 && params.smoothness_weight <= 1000, "the smoothness weight",
            params.smoothness_weight, "0 to 1000");
    require(params.edge_weight_factor >= 1 && params.edge_weight_factor <= 10, "the edge weight factor",
            params.edge_weight_factor, "1 to 10");
    require(params.edge_contrast >= 0 && params.edge_contrast <= 256, "the edge contrast", params.edge_contrast,
            "0 to 256");
    require(params.plausible_margin >= 0, "the plausible margin", params.plausible_margin, "0 or more");
    require(params.max_cycles >= 1 && params.max_cycles <= 100, "the cycle limit", params.max_cycles, "1 to 100");
}

cv::Mat StereoMatcher::compute(const cv::Mat& left, const cv::Mat& right) const
{
    // A default-constructed cv::Mat counts as CV_8UC1, so a missing image passes this test and is
    // caught by the next one.
    if (left.type() != CV_8UC1 || right.type() != CV_8UC1)
        throw std::invalid_argument("both views must be 8-bit grey images");
    if (left.size() != right.size() || left.empty())
        throw std::invalid_argument("the views must be non-empty and of one size");
    // Finished before the second thread starts and const from then on, so both threads read it
    // without a lock.
    const MatchCosts left_costs = MatchCosts::left_view(
        left, right,
        MatchCostParams{params_.disparities, params_.census_radius, params_.aggregation_radius,
                        params_.data_truncation});
    // The two views are labelled at once, each on a thread of its own; the
    // caller's progress function hears of one cycle at a time.
    std::mutex progress_lock;
    // The lock is held during the caller's function, so a slow one also delays the other view when
    // that has a cycle to report. An exception from it releases the lock and ends that view's
    // labelling.
    const std::function<void(const MatchProgress&)> report = [&](const MatchProgress& step) {
        if (!progress_) return;
        const std::lock_guard<std::mutex> hold(progress_lock);
        progress_(step);
    };
    // The right view's thread alone writes these two, and they are read only after join, so they
    // need no lock.
    std::vector<int> right_labels;
    std::exception_ptr right_failure;
    std::thread right_view;
    if (params_.left_right_check)
        right_view = std::thread([&] {
            // An exception that left the thread's function would end the process, so it is carried
            // over to the calling thread.
            try {
                // The temporary right-view costs live until label_view returns, and are built on
                // this thread.
                right_labels = label_view(left_costs.right_view(), right, params_, true, report);
            } catch (...) {
                right_failure = std::current_exception();
            }
        });
    std::vector<int> labels;
    try {
        labels = label_view(left_costs, left, params_, false, report);
    } catch (...) {
        // Destroying a thread that is still joinable ends the process, and this one uses locals of
        // this call. When both views fail, the left view's exception is the one reported.
        if (right_view.joinable()) right_view.join();
        throw;
    }
    // Without the left-right check no thread was started, so right_view is not joinable and the
    // left labels stay as they are.
    if (right_view.joinable()) {
        right_view.join();
        // Must come before the labels are used: after a failure right_labels is still empty.
        if (right_failure) std::rethrow_exception(right_failure);
        fill_unconfirmed(labels, right_labels, left.cols, left.rows);
    }
    cv::Mat disparity(left.size(), CV_32FC1);
    for (int y = 0; y < left.rows; y++) {
        float* row = disparity.ptr<float>(y);
        for (int x = 0; x < left.cols; x++) row[x] = static_cast<float>(labels[static_cast<std::size_t>(y) * left.cols + x]);
    }
    return disparity;
}
