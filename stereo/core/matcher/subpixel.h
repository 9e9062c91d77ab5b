// Disparities finer than the labels: the matching cost is fitted around a
// pixel's label, and the fit's lowest point is its disparity. Labels are
// whole disparities, so without this every error under one pixel is lost to
// rounding, and a slanted surface becomes a staircase.
#ifndef STEREO_MATCHER_SUBPIXEL_H
#define STEREO_MATCHER_SUBPIXEL_H

#include <vector>

#include "match_costs.h"

namespace stereo {

/// The offset from label l of the lowest point of the symmetric V through
/// the costs at l - 1, l and l + 1 (c_before, c, c_after): a line through
/// the costlier side's two points and its mirror image through (l, c).
/// Census costs grow about linearly from a match, so a V fits them better
/// than a parabola, which draws offsets towards 0. Within -1/2 to 1/2; 0
/// where l is not the cheapest of the three or all three are equal.
double v_fit_offset(int c_before, int c, int c_after);

/// The disparity of every pixel of the left view: its label's disparity
/// (rows.min_disparity() + label) plus the V fit of its costs around the
/// label, for the pixels in `refine` (one flag per pixel; others keep the
/// whole disparity, such as pixels whose label the left-right check filled
/// in from a neighbour, whose own costs say nothing about it). At the first
/// and last label, where one side is missing, and where the cost of a
/// neighbouring label is the out-of-view truncation, the disparity stays
/// whole. The costs are read from `every_cost` when given (the same costs,
/// kept whole), else computed again, row by row.
std::vector<float> subpixel_disparities(const CostRows& rows, const MatchCosts* every_cost,
                                        const std::vector<int>& labels, const std::vector<bool>& refine);

}  // namespace stereo

#endif
