// The census transform: per pixel, which pixels of the window around it are
// darker than the pixel itself, as a bit string. Two views of one surface
// give the same signature when one view is a brightened, darkened or
// contrast-changed copy of the other, since such changes keep the order of
// grey values.
#ifndef STEREO_MATCHER_CENSUS_H
#define STEREO_MATCHER_CENSUS_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace stereo {

/// The largest census radius: a 7 x 7 window has 48 neighbours, which fit in 64 bits.
constexpr int max_census_radius = 3;

/// `grey` with every pixel replaced by the rounded mean of the
/// (2r + 1) x (2r + 1) box around it (pixels outside repeat the nearest
/// border pixel); r = 0 returns a copy. Census bits of a weakly textured
/// surface are mostly sensor noise; averaging first keeps the texture and
/// removes much of the noise.
cv::Mat box_mean(const cv::Mat& grey, int radius);

/// The census signature of every pixel of `grey` (8-bit, one channel), row
/// by row: bit k is set when the k-th pixel of the (2r + 1) x (2r + 1)
/// window, the centre left out, is darker than the centre. Window pixels
/// outside the image repeat the nearest border pixel.
std::vector<std::uint64_t> census_signatures(const cv::Mat& grey, int radius);

}  // namespace stereo

#endif
