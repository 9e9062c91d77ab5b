#include "stereo_comparison.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bad_pixels.h"
#include "cost_table.h"
#include "hierarchy.h"
#include "labelmove.h"
#include "sweeps.h"
#include "stopwatch.h"

namespace {

struct Pair {
    cv::Mat left, right, truth;
};

const Pair& bundled_pair()
{
    static const Pair pair = [] {
        Pair p;
        const std::string dir = STEREO_DATA_DIR;
        p.left = cv::imread(dir + "/leftb.bmp", cv::IMREAD_GRAYSCALE);
        p.right = cv::imread(dir + "/rightb.bmp", cv::IMREAD_GRAYSCALE);
        p.truth = cv::imread(dir + "/truth.png", cv::IMREAD_GRAYSCALE);
        if (p.left.empty() || p.right.empty() || p.truth.empty()) {
            std::fprintf(stderr, "cannot read the bundled pair and its truth in %s\n", dir.c_str());
            std::exit(1);
        }
        return p;
    }();
    return pair;
}

// The share of scored pixels, in percent, whose disparity is more than one
// off the truth, as the program's bad_pixels tool counts them;
// `disparity(x, y)` is negative where a method gives none.
template <class Disparity> double bad_pixel_percent(const cv::Mat& truth, Disparity disparity)
{
    long counted = 0, bad = 0;
    for_each_scored_pixel(truth, bundled_truth_scale, [&](int x, int y, double true_disparity) {
        counted++;
        if (is_bad_pixel(disparity(x, y), true_disparity)) bad++;
    });
    return counted ? 100.0 * bad / counted : 0.0;
}

// The program's run without its input and output: the cost table, then
// sweeps of label-set moves until one accepts none.
std::vector<int> full_run(const Pair& pair)
{
    const CostTable costs(pair.left, pair.right);
    int labelsets[label_count][label_count];
    const int nlevels = setlabel(labelsets);
    std::vector<int> labels(static_cast<std::size_t>(costs.width()) * costs.height(), 0);
    int E = initial_energy;
    sweep(
        costs, labelsets, nlevels, labels, E, INT_MAX,
        [](int, const MoveResult& move) { return move.outcome != MoveOutcome::cut_out_of_range; }, [] {});
    return labels;
}

void ours_full_run(benchmark::State& state)
{
    const Pair& pair = bundled_pair();
    std::vector<int> labels;
    for (auto _ : state) {
        Stopwatch run;
        labels = full_run(pair);
        state.SetIterationTime(run.seconds());
    }
    const int W = pair.left.cols;
    state.counters["bad_pixel_percent"] =
        bad_pixel_percent(pair.truth, [&](int x, int y) { return labels[y * W + x]; });
}

// Semi-global matching over the same 32 disparities, with OpenCV's usual
// smoothness penalties for its block size.
void opencv_sgbm(benchmark::State& state)
{
    const Pair& pair = bundled_pair();
    const int block = 5;
    cv::Ptr<cv::StereoSGBM> sgbm = cv::StereoSGBM::create(0, label_count, block, 8 * block * block,
                                                          32 * block * block);
    cv::Mat disparity;  // 16 times the disparity; negative where none was found
    for (auto _ : state) {
        Stopwatch run;
        sgbm->compute(pair.left, pair.right, disparity);
        state.SetIterationTime(run.seconds());
    }
    state.counters["bad_pixel_percent"] = bad_pixel_percent(
        pair.truth, [&](int x, int y) { return disparity.at<short>(y, x) / 16.0; });
}

}  // namespace

void register_stereo_comparison_benchmarks()
{
    const Pair& pair = bundled_pair();
    const std::string name = "stereo_pair_" + std::to_string(pair.left.cols) + "x" + std::to_string(pair.left.rows);
    benchmark::RegisterBenchmark((name + "/ours_full_run").c_str(), ours_full_run)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/opencv_sgbm").c_str(), opencv_sgbm)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
}
