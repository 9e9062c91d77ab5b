// Our stereo matcher next to OpenCV's StereoSGBM and the classic 32-label
// method: time and bad-pixel share on the bundled Aloe pair, Aloe at 1/4
// size and the rendered pairs, whose truth is exact.
//
// Two environment variables, which scripts/bench.sh sets:
// - STEREO_BENCH_ALOE_QUARTER: the folder make_sample.sh --scale 4 wrote;
//   unset, that pair is left out with a notice;
// - STEREO_BENCH_MAPS: the PNG file that receives the disparity maps of the
//   slanted pair (ours, SGBM's, the truth) for the README; unset, none is
//   written.
#ifndef BENCH_STEREO_COMPARISON_H
#define BENCH_STEREO_COMPARISON_H

/// Registers stereo_pair_<name>_WxH/{ours,classic,opencv_sgbm} for every
/// pair; classic only where the largest true disparity is below 32.
void register_stereo_comparison_benchmarks();

/// Writes the slanted pair's maps to STEREO_BENCH_MAPS once both matchers
/// have run on it; returns false when that file cannot be written.
bool write_stereo_maps();

#endif
