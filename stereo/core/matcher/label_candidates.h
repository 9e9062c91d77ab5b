// Which disparities a move may offer a pixel. Most disparities are hopeless
// for most pixels: leaving them out of the moves makes every move's network
// several times smaller and changes the labelling little.
#ifndef STEREO_MATCHER_LABEL_CANDIDATES_H
#define STEREO_MATCHER_LABEL_CANDIDATES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "match_costs.h"
#include "maxflow/labelling.h"

namespace stereo {

/// Appends to `labels` the labels a move may offer one pixel whose costs at
/// the labels 0 to D - 1 are c[0] to c[D - 1], by LabelCandidates' rule:
/// those within `margin` of the cheapest and, with a guide label (`guided`
/// >= 0; -1: none), at most `most_plausible` of them, the cheapest, and the
/// labels within `guide_radius` of the guide. No label appears twice.
void plausible_labels(const std::uint16_t* c, int D, int margin, int most_plausible, int guided, int guide_radius,
                      std::vector<std::uint16_t>& labels);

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
    /// The lists of `labels` labels from each pixel's labels: pixel p's are
    /// labels_of[pixel_start[p]] up to labels_of[pixel_start[p + 1]].
    LabelCandidates(int labels, const std::vector<std::uint16_t>& labels_of,
                    const std::vector<std::size_t>& pixel_start);

    /// The lists as the labelling engine reads them; valid while this object lives.
    maxflow::labelling::Candidates lists() const;
    /// The number of (pixel, label) candidates over all labels.
    std::size_t size() const { return cells_.size(); }

private:
    void order_by_label(const std::vector<std::uint16_t>& labels_of, const std::vector<std::size_t>& pixel_start);

    std::vector<long long> begin_;  // labels + 1 entries: label l's pixels are cells_[begin_[l]] up to cells_[begin_[l + 1]]
    std::vector<int> cells_;        // increasing within each label
};

}  // namespace stereo

#endif
