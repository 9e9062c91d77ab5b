// The smoothness part of the stereo energy: a penalty for the labels of two
// neighbouring pixels, weighted per pair by the contrast between them.
#ifndef STEREO_MATCHER_SMOOTHNESS_H
#define STEREO_MATCHER_SMOOTHNESS_H

#include <vector>

#include <opencv2/core.hpp>

#include "maxflow/labelling.h"

namespace stereo {

enum class Smoothness { truncated_linear, potts };

/// The penalty V of labels a and b: min(|a - b|, truncation) or Potts (0
/// for equal labels, 1 otherwise). Both are metrics (zero only for equal
/// labels, symmetric, with the triangle inequality), which is what an
/// expansion move needs to be one minimum cut.
maxflow::labelling::Pairwise<long long> smoothness_penalty(Smoothness kind, int truncation);

/// The weight of every 4-neighbour pair of pixels: right[p] for p and its
/// right neighbour, down[p] for p and the pixel below (p = y * width + x;
/// the entries of the last column and row are unused), in the labelling
/// engine's energy type so that it reads them in place.
struct PairWeights {
    std::vector<long long> right, down;
};

/// Contrast-sensitive weights from `grey` (8-bit, one channel): `weight`
/// between pixels that differ by `contrast` grey levels or more, `weight` x
/// `weak_contrast_factor` between pixels that differ less. Depth edges tend
/// to lie on intensity edges, so smoothing is cheaper to break there.
PairWeights contrast_weights(const cv::Mat& grey, int weight, int weak_contrast_factor, int contrast);

}  // namespace stereo

#endif
