#include "label_candidates.h"

#include <algorithm>
#include <cstdlib>

namespace stereo {

void plausible_labels(const std::uint16_t* c, int D, int margin, int most_plausible, int guided, int guide_radius,
                      std::vector<std::uint16_t>& labels)
{
    std::uint16_t cheapest = c[0];
    for (int d = 1; d < D; d++) cheapest = std::min(cheapest, c[d]);
    // A margin past the largest 16-bit cost admits every label already; held
    // there, the sum stays within an int whatever margin the caller gave.
    const int limit = cheapest + std::min(margin, 65535);
    if (guided < 0) {
        for (int d = 0; d < D; d++)
            if (c[d] <= limit) labels.push_back(static_cast<std::uint16_t>(d));
        return;
    }
    const int low = std::max(0, guided - guide_radius), high = std::min(D - 1, guided + guide_radius);
    // The cheapest few, the lower label first among equal costs, kept in
    // that order while the labels are read in increasing order (so a label
    // read later is cheaper only by its cost): in weak texture nearly all D
    // labels are within the margin, and a pixel keeps only a handful. A
    // label enters when it costs less than `entry`: one more than the limit
    // while there is room, the dearest kept once they are `most_plausible`;
    // most labels fail that one comparison.
    const std::size_t first = labels.size(), most = static_cast<std::size_t>(most_plausible);
    long long entry = most == 0 ? 0 : static_cast<long long>(limit) + 1;
    const auto consider = [&](int d) {
        if (c[d] >= entry) return;
        if (labels.size() - first == most) labels.pop_back();
        labels.push_back(static_cast<std::uint16_t>(d));
        for (std::size_t k = labels.size() - 1; k > first && c[labels[k - 1]] > c[d]; k--)
            std::swap(labels[k], labels[k - 1]);
        if (labels.size() - first == most) entry = c[labels.back()];
    };
    for (int d = 0; d < low; d++) consider(d);
    for (int d = high + 1; d < D; d++) consider(d);
    for (int d = low; d <= high; d++) labels.push_back(static_cast<std::uint16_t>(d));
}

LabelCandidates::LabelCandidates(const MatchCosts& costs, int margin, int most_plausible,
                                 const std::vector<int>& guide, int guide_radius)
    : begin_(static_cast<std::size_t>(costs.disparities()) + 1, 0)
{
    const int N = costs.width() * costs.height(), D = costs.disparities();
    // One pass over the costs lists every pixel's labels, pixel by pixel;
    // a counting sort then orders them label by label, pixels increasing.
    std::vector<std::uint16_t> labels_of;
    std::vector<std::size_t> pixel_start(static_cast<std::size_t>(N) + 1, 0);
    labels_of.reserve(static_cast<std::size_t>(N) * 8);
    for (int p = 0; p < N; p++) {
        const int guided = guide.empty() ? -1 : guide[static_cast<std::size_t>(p)];
        plausible_labels(costs.costs_of(p), D, margin, most_plausible, guided, guide_radius, labels_of);
        pixel_start[static_cast<std::size_t>(p) + 1] = labels_of.size();
    }
    order_by_label(labels_of, pixel_start);
}

LabelCandidates::LabelCandidates(int labels, const std::vector<std::uint16_t>& labels_of,
                                 const std::vector<std::size_t>& pixel_start)
    : begin_(static_cast<std::size_t>(labels) + 1, 0)
{
    order_by_label(labels_of, pixel_start);
}

void LabelCandidates::order_by_label(const std::vector<std::uint16_t>& labels_of,
                                     const std::vector<std::size_t>& pixel_start)
{
    const int N = static_cast<int>(pixel_start.size()) - 1, D = static_cast<int>(begin_.size()) - 1;
    for (std::uint16_t d : labels_of) begin_[static_cast<std::size_t>(d) + 1]++;
    for (int d = 0; d < D; d++) begin_[static_cast<std::size_t>(d) + 1] += begin_[static_cast<std::size_t>(d)];
    cells_.resize(labels_of.size());
    std::vector<long long> next(begin_.begin(), begin_.end() - 1);
    for (int p = 0; p < N; p++)
        for (std::size_t k = pixel_start[static_cast<std::size_t>(p)]; k < pixel_start[static_cast<std::size_t>(p) + 1]; k++)
            cells_[static_cast<std::size_t>(next[labels_of[k]]++)] = p;
}

maxflow::labelling::Candidates LabelCandidates::lists() const
{
    return maxflow::labelling::Candidates{begin_.data(), cells_.data(), cells_.size()};
}

}  // namespace stereo
