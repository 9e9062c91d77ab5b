/*
 * Labels a pair by running the sweeps from label 0 everywhere, and keeps the labelling and
 * energies for the accessors to read afterwards.
 */
#include "label_sets_matcher.h"

#include "cost_table.h"
#include "sweeps.h"

namespace stereo {

LabelSetsMatcher::LabelSetsMatcher() : levels_(setlabel(labelsets_)), E_(initial_energy) {}

bool LabelSetsMatcher::compute(const cv::Mat& left, const cv::Mat& right, long long cut_limit,
                               const AfterMove& after_move, const AfterSweep& after_sweep)
{
    width_ = left.cols;
    height_ = left.rows;
    // Labels and E_ are reset together, so one object can run pair after pair.
    labels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    E_ = initial_energy;
    const CostTable costs(left, right);
    starting_energy_ = 0;
    for (std::size_t p = 0; p < labels_.size(); p++) starting_energy_ += costs.cost(static_cast<int>(p), 0);
    return sweep(costs, labelsets_, levels_, labels_, E_, cut_limit, after_move, after_sweep);
}

cv::Mat LabelSetsMatcher::disparity() const
{
    cv::Mat disparity;
    cv::Mat(height_, width_, CV_32SC1, const_cast<int*>(labels_.data())).convertTo(disparity, CV_32FC1);
    return disparity;
}

long long LabelSetsMatcher::energy() const
{
    // An accepted cut is strictly below E_, so equality means that no move was accepted.
    return E_ == initial_energy ? starting_energy_ : E_;
}

}  // namespace stereo
