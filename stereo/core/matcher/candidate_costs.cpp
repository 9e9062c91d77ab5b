/*
 * Gathers for either view the labels worth offering each pixel, together with their costs. One
 * pass over the cost rows appends every pixel's labels and costs to two parallel arrays, with
 * start marking where each pixel begins. The constructor then builds the candidates from these
 * lists.
 */
#include "candidate_costs.h"

#include <algorithm>

namespace stereo {

namespace {

// Each pixel's candidates, sorted, and their costs, from one pass over the rows.
CandidateCosts::PixelLists pixel_lists(const CostRows& rows, bool right_view, int margin, int most_plausible,
                       const std::vector<int>& guide, int guide_radius)
{
    const int W = rows.width(), H = rows.height(), M = rows.min_disparity(), D = rows.disparities();
    CandidateCosts::PixelLists lists;
    // Pixel p owns the entries from start[p] up to start[p + 1], hence one element more than there
    // are pixels.
    lists.start.assign(static_cast<std::size_t>(W) * H + 1, 0);
    const std::size_t most =
        static_cast<std::size_t>(W) * H * CandidateCosts::most_candidates(most_plausible, guide_radius);
    lists.labels.reserve(most);
    lists.costs.reserve(most);
    std::vector<std::uint16_t> gathered(static_cast<std::size_t>(D));
    // Entries are only appended, so the rows must arrive one at a time and in increasing y.
    rows.rows(0, H, [&](int y, const std::uint16_t* row) {
        for (int x = 0; x < W; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * W + x;
            const std::uint16_t* c = row + static_cast<std::size_t>(x) * D;
            if (right_view) {
                // Right pixel x at label k is left pixel x + M + k at label k.
                for (int k = 0; k < D; k++) {
                    // With M = -2, right pixel 5 at k = 3 reads left pixel 6 at label 3.
                    const long long match = static_cast<long long>(x) + M + k;
                    gathered[static_cast<std::size_t>(k)] =
                        match >= 0 && match < W ? row[static_cast<std::size_t>(match) * D + k]
                                                : static_cast<std::uint16_t>(rows.out_of_view_cost());
                }
                c = gathered.data();
            }
            const std::size_t first = lists.labels.size();
            // The guide is read for every pixel, so it must hold W * H labels.
            plausible_labels(c, D, margin, most_plausible, guide[p], guide_radius, lists.labels);
            // Only this pixel's tail is sorted, and its costs are added afterwards so that both
            // arrays stay in step.
            std::sort(lists.labels.begin() + static_cast<std::ptrdiff_t>(first), lists.labels.end());
            for (std::size_t k = first; k < lists.labels.size(); k++) lists.costs.push_back(c[lists.labels[k]]);
            lists.start[p + 1] = lists.labels.size();
        }
    });
    return lists;
}

}  // namespace

// Members are initialised in declaration order, so disparities_ and lists_ must be declared before
// candidates_, which is built from them.
CandidateCosts::CandidateCosts(const CostRows& rows, bool right_view, int margin, int most_plausible,
                               const std::vector<int>& guide, int guide_radius)
    : disparities_(rows.disparities()),
      truncation_(rows.out_of_view_cost()),
      lists_(pixel_lists(rows, right_view, margin, most_plausible, guide, guide_radius)),
      candidates_(disparities_, lists_.labels, lists_.start)
{
}

}  // namespace stereo
