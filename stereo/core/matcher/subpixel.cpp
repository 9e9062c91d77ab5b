/*
 * Refines whole labels into fractional disparities from three neighbouring matching costs. One row
 * function does the fitting for both recomputed and stored costs, so the same rules hold for
 * either source.
 */
#include "subpixel.h"

#include <algorithm>

#include "maxflow/threads.h"

namespace stereo {

double v_fit_offset(int c_before, int c, int c_after)
{
    if (c > c_before || c > c_after) return 0;
    const int rise = std::max(c_before, c_after) - c;
    // Here c is at most both neighbours, so a zero rise means three equal costs; returning avoids
    // 0 / 0.
    if (rise == 0) return 0;
    // Costs 10, 4, 8 give rise 6 and offset 0.5 * 2 / 6, about 0.17, towards the cheaper side.
    return std::clamp(0.5 * (c_before - c_after) / rise, -0.5, 0.5);
}

std::vector<float> subpixel_disparities(const CostRows& rows, const MatchCosts* every_cost,
                                        const std::vector<int>& labels, const std::vector<bool>& refine)
{
    const int W = rows.width(), D = rows.disparities(), M = rows.min_disparity();
    std::vector<float> disparities(labels.size());
    const auto fit_row = [&](int y, const std::uint16_t* row) {
        for (int x = 0; x < W; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * W + x;
            const int l = labels[p];
            double offset = 0;
            if (refine[p] && l > 0 && l + 1 < D) {
                // A pixel has D consecutive costs; the label bounds keep c[-1] and c[1] among its
                // own.
                const std::uint16_t* c = row + static_cast<std::size_t>(x) * D + l;
                // A match outside the right view costs the truncation, not
                // what the surface would.
                const bool inside = x - (M + l + 1) >= 0 && x - (M + l - 1) < W;
                if (inside) offset = v_fit_offset(c[-1], c[0], c[1]);
            }
            disparities[p] = static_cast<float>(M + l + offset);
        }
    };
    const int H = rows.height();
    if (!every_cost) {  // on both cores, as the costs were
        // The halves cover disjoint rows, so the two calls write different elements of
        // disparities.
        maxflow::side_by_side([&] { rows.rows(0, H / 2, fit_row); }, [&] { rows.rows(H / 2, H, fit_row); });
        return disparities;
    }
    for (int y = 0; y < H; y++) fit_row(y, every_cost->costs_of(y * W));
    return disparities;
}

}  // namespace stereo
