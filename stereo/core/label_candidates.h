// Which disparities a move may offer a pixel. Most disparities are hopeless
// for most pixels: leaving them out of the moves makes every move's network
// several times smaller and changes the labelling little.
#ifndef STEREO_LABEL_CANDIDATES_H
#define STEREO_LABEL_CANDIDATES_H

#include <cstddef>
#include <vector>

#include "match_costs.h"
#include "maxflow/labelling.h"

class LabelCandidates {
public:
    /// The candidates of every label: the pixels whose cost at the label is
    /// within `margin` of their cheapest cost and, with a `guide` (one label
    /// per pixel, or empty), those whose guide label is within
    /// `guide_radius` of it. A pixel with a guide takes at most
    /// `most_plausible` labels by their cost, the cheapest (the lower label
    /// first among equal costs): where texture is weak, nearly every label
    /// is within the margin, the costs barely tell them apart, and the guide
    /// is what finds the surface.
    LabelCandidates(const MatchCosts& costs, int margin, int most_plausible, const std::vector<int>& guide,
                    int guide_radius);

    /// The lists as the labelling engine reads them; valid while this object lives.
    labelling::Candidates lists() const;
    /// The number of (pixel, label) candidates over all labels.
    std::size_t size() const { return cells_.size(); }

private:
    std::vector<long long> begin_;  // labels + 1 entries: label l's pixels are cells_[begin_[l]] up to cells_[begin_[l + 1]]
    std::vector<int> cells_;        // increasing within each label
};

#endif
