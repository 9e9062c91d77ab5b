// For the user's information: OpenCV's StereoSGBM next to our whole stereo
// run on the bundled pair, time and bad-pixel rate against data/truth.png.
#ifndef BENCH_STEREO_COMPARISON_H
#define BENCH_STEREO_COMPARISON_H

/// Registers stereo_pair_WxH/{ours_full_run,opencv_sgbm}.
void register_stereo_comparison_benchmarks();

#endif
