// The matcher's parameters (see matcher.h for the energy they shape) and
// the accepted values of each: one table that the matcher's check, the
// program's option parser and its usage text all read, so that no range
// is written twice.
#ifndef STEREO_MATCHER_MATCHER_PARAMS_H
#define STEREO_MATCHER_MATCHER_PARAMS_H

#include <climits>
#include <string>

#include "census.h"
#include "smoothness.h"

namespace stereo {

/// The integer parameters' meanings and ranges are in param_ranges below;
/// the notes here say why a default is what it is.
struct MatcherParams {
    int disparities = 64;
    int prefilter_radius = 0;
    int census_radius = 2;
    int aggregation_radius = 1;
    int data_truncation = 80;
    Smoothness smoothness = Smoothness::truncated_linear;
    int smoothness_truncation = 2;
    int smoothness_weight = 10;
    int edge_weight_factor = 3;
    int edge_contrast = 8;
    int plausible_margin = 12;
    int most_plausible = 4;            // weak texture puts nearly all labels in the margin
    int coarse_levels = 2;
    bool left_right_check = true;
    int max_cycles = 1;                // a second cycle on a coarser level took 8 to 12% of the
                                       // time and changed no measured accuracy beyond 0.3%
    int full_size_cycles = 1;          // at the full size, where most of the time goes, a second
                                       // cycle changed under 0.1% of the energy and no measured
                                       // accuracy
    int min_disparity = 0;
    bool subpixel = true;              // disparities refined to a fraction of a pixel from the costs
                                       // around each label; false: whole disparities (the labels)
    double every_cost_bytes = 64.0 * 1024 * 1024;  // a level below the coarsest keeps every cost, computed
                                       // once for both views, when they take at most this; else each
                                       // view keeps its pixels' candidate labels' costs (same map)
    int downscale = 0;

    /// Why a matcher refuses these parameters: the first one out of its
    /// range (in param_ranges' order) as a sentence; empty when all fit.
    std::string validate() const;
};

/// The largest disparity count a matcher accepts.
constexpr int max_disparities = 4096;
/// The largest magnitude of the smallest disparity.
constexpr int max_disparity_offset = 1 << 20;
/// The most halvings of the views before matching.
constexpr int max_downscale = 6;
/// A range's `max` when it has none.
constexpr int no_upper_bound = INT_MAX;

/// One integer parameter: where it is, what a refusal calls it, its
/// accepted values and what it does.
struct ParamRange {
    int MatcherParams::*field;
    const char* name;  // "the disparity count", as in "the disparity count is 0; it must be 1 to 4096"
    int min, max;      // accepted: min to max; max no_upper_bound: min or more
    const char* help;

    bool accepts(int value) const { return value >= min && value <= max; }
    /// "1 to 4096", or "0 or more" without an upper bound.
    std::string text() const;
    /// The value in default MatcherParams.
    int default_value() const { return MatcherParams().*field; }
};

/// Every integer parameter, in the order a refusal checks them.
inline constexpr ParamRange param_ranges[] = {
    {&MatcherParams::disparities, "the disparity count", 1, max_disparities,
     "how many disparities are tried"},
    {&MatcherParams::min_disparity, "the smallest disparity", -max_disparity_offset, max_disparity_offset,
     "the first disparity tried, label 0's; negative for views rectified with their centres apart"},
    {&MatcherParams::downscale, "the downscale step count", 0, max_downscale,
     "halvings of the views before matching; the disparities are still given, and the map comes back, at the "
     "full size, each label covering its block"},
    {&MatcherParams::prefilter_radius, "the prefilter radius", 0, 3,
     "box mean of each view before the census, (2r + 1) x (2r + 1)"},
    {&MatcherParams::census_radius, "the census radius", 1, max_census_radius, "census window (2r + 1) x (2r + 1)"},
    {&MatcherParams::aggregation_radius, "the aggregation radius", 0, 3,
     "box of summed census costs (2r + 1) x (2r + 1)"},
    {&MatcherParams::data_truncation, "the data truncation", 1, 10000, "largest data cost, before scaling"},
    {&MatcherParams::smoothness_truncation, "the smoothness truncation", 1, 255,
     "truncated linear: largest label difference that costs more"},
    {&MatcherParams::smoothness_weight, "the smoothness weight", 0, 1000,
     "cost of one unit of V across a strong intensity edge"},
    {&MatcherParams::edge_weight_factor, "the edge weight factor", 1, 10,
     "w_pq multiplier inside weak-contrast regions"},
    {&MatcherParams::edge_contrast, "the edge contrast", 0, 256, "grey-level difference below which contrast is weak"},
    {&MatcherParams::plausible_margin, "the plausible margin", 0, no_upper_bound,
     "a move offers a label where its cost is this close to the cheapest"},
    {&MatcherParams::most_plausible, "the plausible label count", 0, no_upper_bound,
     "at most this many such labels per pixel below the coarsest level, the cheapest"},
    {&MatcherParams::coarse_levels, "the coarse level count", 0, 4,
     "levels at half, quarter, ... size that guide the full size"},
    {&MatcherParams::max_cycles, "the cycle limit", 1, 100,
     "at most this many cycles over all labels per coarser level"},
    {&MatcherParams::full_size_cycles, "the full-size cycle limit", 1, 100,
     "at most this many cycles over all labels at the full size"},
};

/// The row of `field` in param_ranges.
const ParamRange& param_range(int MatcherParams::*field);

}  // namespace stereo

#endif
