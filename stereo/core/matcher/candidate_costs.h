// The costs of a guided level, kept only where a move can read them: a
// pixel's candidate labels. Below the coarsest level a move offers a pixel
// a handful of its D labels, so storing all D costs of every pixel (the
// largest array of a run, and twice, once per view) is mostly waste.
#ifndef STEREO_MATCHER_CANDIDATE_COSTS_H
#define STEREO_MATCHER_CANDIDATE_COSTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "label_candidates.h"
#include "match_costs.h"

namespace stereo {

class CandidateCosts {
public:
    /// The candidates of every pixel of one view (the left, or with
    /// `right_view` the right, whose pixel (x, y) at disparity d costs what
    /// left pixel (x + d, y) does), chosen from all its costs as
    /// LabelCandidates chooses them with `guide` (one label per pixel), and
    /// their costs; the rows are computed once, one at a time.
    CandidateCosts(const CostRows& rows, bool right_view, int margin, int most_plausible, const std::vector<int>& guide,
                   int guide_radius);

    /// The costs as the labelling engine reads them, valid while this
    /// object lives: stored for each pixel's candidates; any other label
    /// costs the truncation, which no move reads (a pixel's label is always
    /// one of its candidates or its guide, which is one).
    maxflow::labelling::DataCosts<long long> data() const
    {
        return maxflow::labelling::DataCosts<long long>::listed(lists_.start.data(), lists_.labels.data(),
                                                                lists_.costs.data(), lists_.start.size() - 1,
                                                                static_cast<std::uint16_t>(truncation_));
    }
    /// The candidate lists as the labelling engine reads them; valid while this object lives.
    maxflow::labelling::Candidates lists() const { return candidates_.lists(); }
    int disparities() const { return disparities_; }

    /// The bytes a view of `pixels` pixels takes for each candidate, and the
    /// candidates a pixel has at most (the guide's band and the cheapest few).
    static constexpr std::size_t bytes_per_candidate = 2 + 2 + 4;
    static std::size_t most_candidates(int most_plausible, int guide_radius)
    {
        return static_cast<std::size_t>(most_plausible) + 2 * static_cast<std::size_t>(guide_radius) + 1;
    }

    /// Each pixel's candidates and their costs.
    struct PixelLists {
        std::vector<std::size_t> start;     // pixels + 1 entries: pixel p's are k = start[p] to start[p + 1] - 1
        std::vector<std::uint16_t> labels;  // increasing within a pixel
        std::vector<std::uint16_t> costs;   // costs[k]: the cost at labels[k]
    };

private:
    int disparities_, truncation_;
    PixelLists lists_;
    LabelCandidates candidates_;
};

}  // namespace stereo

#endif
