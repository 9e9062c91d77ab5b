// The smoothness part of the stereo energy: a penalty for the labels of two
// neighbouring pixels, weighted per pair by the contrast between them.
#ifndef STEREO_SMOOTHNESS_H
#define STEREO_SMOOTHNESS_H

#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>

enum class Smoothness { truncated_linear, potts };

/// The penalty of labels a and b. Both kinds are metrics (zero only for
/// equal labels, symmetric, with the triangle inequality), which is what an
/// expansion move needs to be one minimum cut.
struct SmoothnessPenalty {
    Smoothness kind;
    int truncation;  // truncated linear: the largest penalty

    int operator()(int a, int b) const
    {
        if (kind == Smoothness::potts) return a != b;
        const int difference = std::abs(a - b);
        return difference < truncation ? difference : truncation;
    }
};

/// The weight of every 4-neighbour pair of pixels: right[p] for p and its
/// right neighbour, down[p] for p and the pixel below (p = y * width + x;
/// the entries of the last column and row are unused).
struct PairWeights {
    std::vector<int> right, down;
};

/// Contrast-sensitive weights from `grey` (8-bit, one channel): `weight`
/// between pixels that differ by `contrast` grey levels or more, `weight` x
/// `weak_contrast_factor` between pixels that differ less. Depth edges tend
/// to lie on intensity edges, so smoothing is cheaper to break there.
PairWeights contrast_weights(const cv::Mat& grey, int weight, int weak_contrast_factor, int contrast);

#endif
