// The whole sweep phase of a stereo run recomputed independently of the
// program: its own label levels, window costs and network, and the test
// oracle's max-flow in place of the library.
#ifndef TESTS_STEREO_ORACLE_RUN_H
#define TESTS_STEREO_ORACLE_RUN_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

struct OracleRun {
    std::string energy_lines;  // every "E=" line, and the empty line closing each sweep
    std::vector<int> labels;   // the final label of pixel y * W + x
};

/// Recomputes the sweeps of a run on the grey pair `left`, `right`.
OracleRun recompute_run(const cv::Mat& left, const cv::Mat& right);

#endif
