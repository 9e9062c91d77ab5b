/*
 * Lists, label by label, the pixels that may take each label, by counting the candidates, turning
 * the counts into offsets and then placing the pixels.
 */
#include "label_candidates.h"

#include <algorithm>
#include <cstdlib>

LabelCandidates::LabelCandidates(const MatchCosts& costs, int margin, const std::vector<int>& guide,
                                 int guide_radius)
    : begin_(static_cast<std::size_t>(costs.disparities()) + 1, 0)
{
    const int N = costs.width() * costs.height(), D = costs.disparities();
    // Two passes over the pixels, counting and then placing, so that the
    // lists are one array in the engine's order without a sort.
    auto for_each_candidate = [&](auto take) {
        for (int p = 0; p < N; p++) {
            const std::uint16_t* c = costs.costs_of(p);
            const int limit = *std::min_element(c, c + D) + margin;
            // A negative guide label, as for an empty guide, leaves only the margin test.
            const int guided = guide.empty() ? -1 : guide[static_cast<std::size_t>(p)];
            for (int d = 0; d < D; d++)
                if (c[d] <= limit || (guided >= 0 && std::abs(d - guided) <= guide_radius)) take(p, d);
        }
    };
    // Counts go one slot up so that the running sum yields starts: 2, 0 and 3 candidates give 0,
    // 2, 0, 3 and then 0, 2, 2, 5.
    for_each_candidate([&](int, int d) { begin_[static_cast<std::size_t>(d) + 1]++; });
    for (int d = 0; d < D; d++) begin_[static_cast<std::size_t>(d) + 1] += begin_[static_cast<std::size_t>(d)];
    cells_.resize(static_cast<std::size_t>(begin_.back()));
    // Placing advances a copy of the starts, since begin_ must keep them for lists().
    std::vector<long long> next(begin_.begin(), begin_.end() - 1);
    for_each_candidate([&](int p, int d) { cells_[static_cast<std::size_t>(next[static_cast<std::size_t>(d)]++)] = p; });
}

labelling::Candidates LabelCandidates::lists() const
{
    return labelling::Candidates{begin_.data(), cells_.data(), cells_.size()};
}
