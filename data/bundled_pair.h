// What a program must know to read the bundled pair's files beyond what
// the files say themselves (see README here for how they were made).
#ifndef STEREO_BUNDLED_PAIR_H
#define STEREO_BUNDLED_PAIR_H

namespace stereo {

/// truth.png is 8-bit: its grey value is 8 times the disparity of
/// leftb.bmp (so 1/8-pixel precision), 0 = unknown.
constexpr double bundled_truth_scale = 8.0;

}  // namespace stereo

#endif
