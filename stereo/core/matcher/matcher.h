// The stereo matcher for any rectified pair: a disparity for every pixel of
// the left view, as the labelling of lowest energy that expansion moves
// find.
//
// The energy of a labelling f (one disparity label per left pixel):
//
//   E(f) = sum over pixels p of  data(p, f_p)
//        + sum over 4-neighbour pairs (p, q) of  w_pq * V(f_p, f_q)
//
// - data(p, d) is the Hamming distance between the census signatures of p
//   in the left view and of the pixel d columns to its left in the right
//   view, summed over a small box (aggregation_radius) and truncated at
//   data_truncation. A census signature records which neighbours are darker
//   than the centre, so the cost does not change when one view is brighter,
//   darker or has another contrast than the other. Where the match would lie
//   outside the right view the cost is the truncation.
// - V is a truncated linear (min(|a - b|, smoothness_truncation)) or a Potts
//   (0 for equal labels, 1 otherwise) penalty.
// - w_pq is smoothness_weight, times edge_weight_factor where the two left
//   pixels differ by less than edge_contrast grey levels: depth edges
//   usually coincide with intensity edges, so smoothing across a strong
//   intensity edge is cheaper.
//
// Minimisation: cycles of expansion moves by the library's labelling
// engine (maxflow/labelling.h); the move for label a lets every pixel keep
// its label or take a, and one minimum cut picks the best such labelling.
// The matcher gives the engine the energy and, per label, the pixels a move
// may offer it to. A cycle tries every label; a labelling ends after a cycle
// that lowers the energy by nothing, or after max_cycles (full_size_cycles
// at the full size). Coarse to fine: the pair at half the size (and half
// the disparities, up to coarse_levels times) is labelled first, from every
// pixel's cheapest disparity with every label open to every pixel; each
// finer level starts from the doubled coarser labels and offers a pixel
// only the labels near them or, up to most_plausible of them, near its own
// cheapest cost, which keeps its networks small. It tries the labels the
// doubled coarser labels take first, then those between them, each in
// decreasing order: nearer surfaces first.
//
// Occlusions: with left_right_check, the right view is labelled as well (on
// a second thread, at the same time as the left view);
// left pixels whose disparity the right view does not confirm within one
// label are occluded or mismatched, and take the smaller of the nearest
// confirmed disparities to their left and right on the same row (what an
// occlusion hides is the farther surface). A surface confirmed up to the
// left border of what the right view sees keeps its disparities beyond it;
// in the band at the left border, a column's confirmed disparities above
// and below fill the pixels between them (fitted to a slanted surface).
#ifndef STEREO_MATCHER_MATCHER_H
#define STEREO_MATCHER_MATCHER_H

#include <functional>

#include <opencv2/core.hpp>

#include "matcher_params.h"

namespace stereo {

/// The most pixels a view may have.
constexpr long long max_pixels = (2147483647LL - 1) / 2;

/// What the matcher has done so far; reported after every cycle.
struct MatchProgress {
    bool right_view;       // the cycle labelled the right view (for the left-right check)
    int level;             // 0: the full size; 1: half the size; ... (downscale or more)
    int cycle;             // 1, 2, ...
    long long energy;      // the energy after the cycle
    long long moves_lowering;  // moves of the cycle that lowered the energy
    long long moves_tried;     // moves of the cycle
};

class StereoMatcher {
public:
    /// Throws std::invalid_argument, with params.validate()'s sentence, when a
    /// parameter is out of its range.
    explicit StereoMatcher(const MatcherParams& params);

    /// Called after every cycle, never by two threads at once; may be empty.
    void set_progress(std::function<void(const MatchProgress&)> progress) { progress_ = std::move(progress); }

    /// The disparity of every pixel of `left` (CV_32FC1, same size). Both
    /// views are 8-bit, one channel, of one size, of at most max_pixels
    /// pixels; throws std::invalid_argument otherwise, and std::bad_alloc
    /// when the run does not fit in memory.
    cv::Mat compute(const cv::Mat& left, const cv::Mat& right) const;

    /// The bytes compute() is expected to take at most on views of `size`,
    /// the map it returns included, from a model of its largest arrays whose
    /// per-pixel sizes were measured on real pairs; known before any work,
    /// so that a run too large for the machine can be refused at once.
    double memory_estimate(cv::Size size) const;

    const MatcherParams& params() const { return params_; }

private:
    MatcherParams params_;
    std::function<void(const MatchProgress&)> progress_;
};

}  // namespace stereo

#endif
