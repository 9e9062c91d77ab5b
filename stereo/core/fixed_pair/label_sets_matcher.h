// The fixed-pair method assembled: the label hierarchy, the cost table of
// a pair, and sweeps of label-set moves from every pixel at label 0 until a
// sweep accepts none. The program's two runs and the benchmark all run it
// through this class and differ only in what they report.
#ifndef STEREO_FIXED_PAIR_LABEL_SETS_MATCHER_H
#define STEREO_FIXED_PAIR_LABEL_SETS_MATCHER_H

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "hierarchy.h"
#include "labelmove.h"

namespace stereo {

/// The largest cut a move may produce: flows and the energy are 32-bit.
constexpr long long label_sets_cut_limit = 2147483647LL;

class LabelSetsMatcher {
public:
    /// Told of every move of level `lv`; returning false stops the run.
    using AfterMove = std::function<bool(int lv, const MoveResult& move)>;
    /// Told of the end of every sweep, the last one too.
    using AfterSweep = std::function<void()>;

    /// The label hierarchy, filled once.
    LabelSetsMatcher();

    /// The rows of the hierarchy, one per level, as setlabel fills them.
    const int (*labelsets() const)[label_count] { return labelsets_; }
    int levels() const { return levels_; }

    /// Labels every pixel of `left` against `right` (8-bit, one channel,
    /// one size), starting from label 0 everywhere. A move whose cut could
    /// pass `cut_limit` stops before solving (see labelmove). Returns false
    /// when `after_move` stopped the run. Throws std::bad_alloc when the
    /// run does not fit in memory.
    bool compute(const cv::Mat& left, const cv::Mat& right, long long cut_limit, const AfterMove& after_move,
                 const AfterSweep& after_sweep);

    /// The label of pixel y * W + x after compute.
    const std::vector<int>& labels() const { return labels_; }
    /// The labels as disparities (CV_32FC1, the size of the views).
    cv::Mat disparity() const;
    /// The best energy E of the sweeps: initial_energy until a move is accepted.
    int best_energy() const { return E_; }
    /// The energy of the labelling: E once a move is accepted. Before, every
    /// label is 0 and the energy the sum of the data costs at disparity 0 (no
    /// pair differs), which can pass E's starting sentinel on a large image.
    long long energy() const;

private:
    int labelsets_[label_count][label_count];
    int levels_;
    int width_ = 0, height_ = 0;
    std::vector<int> labels_;
    int E_;
    long long starting_energy_ = 0;
};

}  // namespace stereo

#endif
