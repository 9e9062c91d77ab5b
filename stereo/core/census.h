// The census transform: per pixel, which pixels of the window around it are
// darker than the pixel itself, as a bit string. Two views of one surface
// give the same signature when one view is a brightened, darkened or
// contrast-changed copy of the other, since such changes keep the order of
// grey values.
#ifndef STEREO_CENSUS_H
#define STEREO_CENSUS_H

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

/// The largest census radius: a 7 x 7 window has 48 neighbours, which fit in 64 bits.
constexpr int max_census_radius = 3;

/// The census signature of every pixel of `grey` (8-bit, one channel), row
/// by row: bit k is set when the k-th pixel of the (2r + 1) x (2r + 1)
/// window, the centre left out, is darker than the centre. Window pixels
/// outside the image repeat the nearest border pixel.
std::vector<std::uint64_t> census_signatures(const cv::Mat& grey, int radius);

#endif
