/*
 * Supplies the two factors of the smoothness energy: a penalty that depends on labels alone, and
 * weights that depend on the grey image alone.
 */
#include "smoothness.h"

#include <cstdlib>

namespace stereo {

maxflow::labelling::Pairwise<long long> smoothness_penalty(Smoothness kind, int truncation)
{
    return kind == Smoothness::potts ? maxflow::labelling::Pairwise<long long>::potts()
                                     : maxflow::labelling::Pairwise<long long>::linear(truncation);
}

PairWeights contrast_weights(const cv::Mat& grey, int weight, int weak_contrast_factor, int contrast)
{
    CV_Assert(grey.type() == CV_8UC1);
    const int W = grey.cols, H = grey.rows;
    PairWeights weights{std::vector<long long>(static_cast<std::size_t>(W) * H, 0),
                        std::vector<long long>(static_cast<std::size_t>(W) * H, 0)};
    // The comparison is strict: with weight 3, factor 2 and contrast 8, a difference of 7 gives 6
    // and one of 8 gives 3.
    auto pair_weight = [&](int a, int b) { return std::abs(a - b) < contrast ? weight * weak_contrast_factor : weight; };
    for (int y = 0; y < H; y++) {
        const unsigned char* row = grey.ptr<unsigned char>(y);
        // On the last row this is the row itself, so no row past the image is requested.
        const unsigned char* below = grey.ptr<unsigned char>(y + 1 < H ? y + 1 : y);
        for (int x = 0; x < W; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * W + x;
            if (x + 1 < W) weights.right[p] = pair_weight(row[x], row[x + 1]);
            if (y + 1 < H) weights.down[p] = pair_weight(row[x], below[x]);
        }
    }
    return weights;
}

}  // namespace stereo
