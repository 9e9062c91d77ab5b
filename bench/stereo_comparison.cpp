/*
 * Times up to three stereo matchers on the same image pairs, scores their disparity maps against
 * the true disparities, and can save one pair's maps as a captioned figure. Registration comes
 * first: it loads or renders the pairs once and gives each benchmark a pointer into that static
 * list. Each benchmark times its matcher by hand, then hands its last map to a shared reporting
 * step, which sets the error counters and stores the map under pair and method. The figure is
 * built from that store, so it has to be written after the benchmarks have run.
 */
#include "stereo_comparison.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bundled_pair.h"
#include "fixed_pair/label_sets_matcher.h"
#include "fixed_point_disparities.h"
#include "matcher/matcher.h"
#include "metrics/bad_pixels.h"
#include "stereo_scenes.h"
#include "stopwatch.h"

namespace {

// Must equal the name of a compared pair; otherwise write_stereo_maps finds no maps under it and
// writes nothing.
const char* const maps_pair = "slanted";
// The 16-bit truth files hold 256 times the disparity.
const double png16_truth_scale = 256.0;

// The last map each method gave on each pair, by "<pair>/<method>", for the figure.
std::map<std::string, cv::Mat>& maps_seen()
{
    static std::map<std::string, cv::Mat> maps;
    return maps;
}

StereoPair read_pair(const std::string& name, const std::string& dir, const std::string& left,
                     const std::string& right, double truth_scale)
{
    StereoPair pair;
    pair.name = name;
    pair.left = cv::imread(dir + "/" + left, cv::IMREAD_GRAYSCALE);
    pair.right = cv::imread(dir + "/" + right, cv::IMREAD_GRAYSCALE);
    // IMREAD_UNCHANGED keeps 16-bit truth at full depth; the default flags would reduce it to 8
    // bits and lose the fraction of the disparity.
    const cv::Mat truth = cv::imread(dir + "/truth.png", cv::IMREAD_UNCHANGED);
    // imread reports failure by an empty image, and two empty images have equal sizes, so
    // emptiness is tested besides the sizes.
    if (pair.left.empty() || pair.right.empty() || truth.empty() || pair.left.size() != pair.right.size() ||
        truth.size() != pair.left.size()) {
        std::fprintf(stderr, "stereo comparison: cannot read %s, %s and truth.png of one size in %s\n", left.c_str(),
                     right.c_str(), dir.c_str());
        // Pairs are read during registration, so a missing file ends the program before a
        // benchmark has run.
        std::exit(1);
    }
    pair.truth = disparities_from_fixed_point(truth, truth_scale);
    return pair;
}

std::vector<StereoPair> read_and_render_pairs()
{
    std::vector<StereoPair> pairs;
    pairs.push_back(read_pair("aloe_bundled", STEREO_DATA_DIR, "leftb.bmp", "rightb.bmp", stereo::bundled_truth_scale));
    if (const char* dir = std::getenv("STEREO_BENCH_ALOE_QUARTER"))
        pairs.push_back(read_pair("aloe_quarter", dir, "left.png", "right.png", png16_truth_scale));
    else
        std::fprintf(stderr, "stereo comparison: STEREO_BENCH_ALOE_QUARTER is not set, so Aloe at 1/4 is left out "
                             "(scripts/bench.sh makes it with make_sample.sh --scale 4)\n");
    for (const auto& [name, scene] : benchmark_scenes()) pairs.push_back(render(scene, name));
    return pairs;
}

const std::vector<StereoPair>& compared_pairs()
{
    // Built on the first call and unchanged afterwards: the registered benchmarks hold pointers to
    // these elements, which a growing vector would invalidate.
    static const std::vector<StereoPair> pairs = read_and_render_pairs();
    return pairs;
}

double largest_disparity(const StereoPair& pair)
{
    double largest = 0;
    cv::minMaxLoc(pair.truth, nullptr, &largest);
    return largest;
}

// The smallest multiple of 16 above the largest true disparity: SGBM takes
// multiples of 16 only, and both matchers get the same count.
int disparities_needed(const StereoPair& pair)
{
    // A largest disparity of 40.5 gives 40 / 16 + 1 = 3, so 48. Exactly 16 gives 32, because a
    // count of 16 covers disparities 0 to 15 only. A truth without known pixels still gives 16.
    return (static_cast<int>(largest_disparity(pair)) / 16 + 1) * 16;
}

// The share, 0 to 1, of the pixels of known `truth` that are more than `tolerance` off.
double bad_pixel_share(const cv::Mat& disparity, const cv::Mat& truth, double tolerance = 1.0)
{
    const stereo::BadPixelCount count = stereo::count_bad_pixels(disparity, truth, tolerance);
    // With no known pixel the share is 0, which avoids dividing by zero.
    return count.known ? static_cast<double>(count.bad) / static_cast<double>(count.known) : 0.0;
}

// The truth of the pixels the right view shows, the others unknown: a left
// pixel is occluded when its match leaves the right view or lands where a
// left pixel of a disparity more than one larger (nearer) lands too. From
// the left view's truth alone, row by row.
cv::Mat visible_truth(const cv::Mat& truth)
{
    // A deep copy, since assigning a cv::Mat shares its pixels and the loop below would erase the
    // caller's truth.
    cv::Mat visible = truth.clone();
    // For each column of the right view, the largest disparity landing there; one buffer serves
    // all rows and is cleared for each.
    std::vector<float> nearest(static_cast<std::size_t>(truth.cols));
    for (int y = 0; y < truth.rows; y++) {
        float* row = visible.ptr<float>(y);
        std::fill(nearest.begin(), nearest.end(), 0.0f);
        // Rounds to the nearest column: x = 3 with disparity 3.4 gives -0.4, which rounds to 0 and
        // still counts as inside the view.
        const auto landing = [&](int x) { return static_cast<int>(std::lround(x - row[x])); };
        for (int x = 0; x < truth.cols; x++)
            if (stereo::is_known(row[x]) && landing(x) >= 0 && landing(x) < truth.cols)
                nearest[static_cast<std::size_t>(landing(x))] =
                    std::max(nearest[static_cast<std::size_t>(landing(x))], row[x]);
        // Needs the finished first pass, because the nearer pixel can lie further right. With
        // disparity 2 at x = 10 and 5 at x = 13, both land on column 8 and nearest is 5; 2 + 1 < 5
        // hides the first, and the second stays. A difference of exactly 1 hides nothing.
        for (int x = 0; x < truth.cols; x++) {
            if (!stereo::is_known(row[x])) continue;
            const int at = landing(x);
            if (at < 0 || at >= truth.cols || row[x] + 1 < nearest[static_cast<std::size_t>(at)]) row[x] = 0;
        }
    }
    return visible;
}

// The method name becomes part of the key that write_stereo_maps looks up, so the two must agree.
// A repeated run replaces the earlier map.
void report(benchmark::State& state, const StereoPair& pair, const std::string& method, const cv::Mat& disparity,
            int disparities)
{
    state.counters["bad_pixel_share"] = bad_pixel_share(disparity, pair.truth);
    state.counters["bad_half_share"] = bad_pixel_share(disparity, pair.truth, 0.5);
    state.counters["bad_two_share"] = bad_pixel_share(disparity, pair.truth, 2.0);
    state.counters["bad_visible_share"] = bad_pixel_share(disparity, visible_truth(pair.truth));
    state.counters["disparities"] = disparities;
    maps_seen()[pair.name + "/" + method] = disparity;
}

void ours(benchmark::State& state, const StereoPair* pair)
{
    stereo::MatcherParams params;
    params.disparities = disparities_needed(*pair);
    // Built outside the timed loop, so the time covers compute alone.
    const stereo::StereoMatcher matcher(params);
    cv::Mat disparity;
    for (auto _ : state) {
        Stopwatch run;
        disparity = matcher.compute(pair->left, pair->right);
        // The benchmarks are registered with UseManualTime, so this value, not the loop's own
        // clock, is what gets reported.
        state.SetIterationTime(run.seconds());
    }
    report(state, *pair, "ours", disparity, params.disparities);
}

// The program's run without arguments, minus reading and writing: the cost
// table, then sweeps of label-set moves over 32 labels until one accepts none.
cv::Mat classic_run(const StereoPair& pair)
{
    // A new matcher for each call, so no iteration starts from the labelling of the one before;
    // its construction is part of the time.
    stereo::LabelSetsMatcher matcher;
    matcher.compute(
        pair.left, pair.right, stereo::label_sets_cut_limit,
        [](int, const stereo::MoveResult& move) { return move.outcome != stereo::MoveOutcome::cut_out_of_range; },
        [] {});
    return matcher.disparity();
}

void classic(benchmark::State& state, const StereoPair* pair)
{
    cv::Mat disparity;
    for (auto _ : state) {
        Stopwatch run;
        disparity = classic_run(*pair);
        state.SetIterationTime(run.seconds());
    }
    report(state, *pair, "classic", disparity, stereo::label_count);
}

struct SgbmSetting {
    int block;
    int mode;
    const char* mode_name;
};

// Block sizes 3, 5 and 7 in each of SGBM's modes, with OpenCV's sample's
// smoothness penalties and post-filtering.
const std::vector<SgbmSetting>& sgbm_settings()
{
    static const std::vector<SgbmSetting> settings = [] {
        std::vector<SgbmSetting> all;
        // The block size 0 is a placeholder, filled in below on a copy of the entry, which leaves
        // the table itself unchanged.
        const SgbmSetting modes[] = {{0, cv::StereoSGBM::MODE_SGBM, "SGBM"},
                                     {0, cv::StereoSGBM::MODE_HH, "HH"},
                                     {0, cv::StereoSGBM::MODE_SGBM_3WAY, "3WAY"}};
        for (int block : {3, 5, 7})
            for (SgbmSetting mode : modes) {
                mode.block = block;
                all.push_back(mode);
            }
        return all;
    }();
    return settings;
}

cv::Ptr<cv::StereoSGBM> make_sgbm(const SgbmSetting& setting, int disparities)
{
    // The penalties grow with the block area, since the matching cost is summed over the block:
    // block 5 gives 200 for a disparity change of one and 800 for larger ones. The images are
    // grey, so no channel factor is needed.
    const int area = setting.block * setting.block;
    const int disp12_max_diff = 1, pre_filter_cap = 63, uniqueness_ratio = 10, speckle_window = 100,
              speckle_range = 32;
    return cv::StereoSGBM::create(0, disparities, setting.block, 8 * area, 32 * area, disp12_max_diff,
                                  pre_filter_cap, uniqueness_ratio, speckle_window, speckle_range, setting.mode);
}

// SGBM's map in pixels; a pixel without a disparity becomes -1.
cv::Mat sgbm_disparity(cv::StereoSGBM& sgbm, const StereoPair& pair)
{
    cv::Mat sixteenths, disparity;
    sgbm.compute(pair.left, pair.right, sixteenths);
    // SGBM returns 16-bit fixed point with 4 fractional bits: 200 becomes 12.5. With a minimum
    // disparity of 0 it marks unmatched pixels as -16, hence the -1.
    sixteenths.convertTo(disparity, CV_32FC1, 1.0 / 16);
    return disparity;
}

// SGBM's best setting on the pair is chosen against the truth first, then
// only that setting is timed.
void opencv_sgbm(benchmark::State& state, const StereoPair* pair)
{
    const int disparities = disparities_needed(*pair);
    const SgbmSetting* best = nullptr;
    // Above any possible share, so the first setting is always taken and best is never null below.
    // On a tie the earlier setting stays.
    double best_share = 2;
    for (const SgbmSetting& setting : sgbm_settings()) {
        const double share = bad_pixel_share(sgbm_disparity(*make_sgbm(setting, disparities), *pair), pair->truth);
        if (share < best_share) {
            best_share = share;
            best = &setting;
        }
    }
    const cv::Ptr<cv::StereoSGBM> sgbm = make_sgbm(*best, disparities);
    cv::Mat disparity;
    for (auto _ : state) {
        Stopwatch run;
        disparity = sgbm_disparity(*sgbm, *pair);
        state.SetIterationTime(run.seconds());
    }
    report(state, *pair, "opencv_sgbm", disparity, disparities);
    state.counters["block_size"] = best->block;
    state.SetLabel(std::string("block ") + std::to_string(best->block) + ", " + best->mode_name);
}

// A map in colour over disparities 0 to `range`; pixels without a
// disparity (or an unknown truth) are black.
cv::Mat coloured(const cv::Mat& disparity, double range, bool zero_is_unknown)
{
    cv::Mat grey(disparity.size(), CV_8UC1), unknown(disparity.size(), CV_8UC1);
    for (int y = 0; y < disparity.rows; y++)
        for (int x = 0; x < disparity.cols; x++) {
            const float d = disparity.at<float>(y, x);
            // Zero is a valid disparity in a matcher's map but means unknown in the truth, so the
            // caller says which reading applies.
            const bool known = std::isfinite(d) && d >= 0 && !(zero_is_unknown && d == 0);
            // With range 64, disparity 16 gives 63.75, rounded to 64; values beyond the range
            // saturate at 255.
            grey.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(known ? 255.0 * d / range : 0.0);
            unknown.at<unsigned char>(y, x) = known ? 0 : 255;
        }
    cv::Mat colour;
    cv::applyColorMap(grey, colour, cv::COLORMAP_TURBO);
    // Done after the colour map, which turns grey 0 into a dark colour rather than black.
    colour.setTo(cv::Scalar::all(0), unknown);
    return colour;
}

void caption(cv::Mat& panel, const std::string& text)
{
    const cv::Point at(6, 18);
    // The thick black text goes first, so that it remains as an outline around the thin white text
    // and the caption reads on any colour.
    cv::putText(panel, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(0), 3, cv::LINE_AA);
    cv::putText(panel, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(255), 1, cv::LINE_AA);
}

}  // namespace

void register_stereo_comparison_benchmarks()
{
    for (const StereoPair& pair : compared_pairs()) {
        const std::string name = "stereo_pair_" + pair.name + "_" + std::to_string(pair.left.cols) + "x" +
                                 std::to_string(pair.left.rows);
        benchmark::RegisterBenchmark((name + "/ours").c_str(), ours, &pair)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        // The classic matcher has a fixed number of labels, so it is left out where the true
        // disparities reach beyond them.
        if (largest_disparity(pair) < stereo::label_count)
            benchmark::RegisterBenchmark((name + "/classic").c_str(), classic, &pair)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/opencv_sgbm").c_str(), opencv_sgbm, &pair)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(benchmark::kMillisecond);
    }
}

// Returns false only when the image cannot be written, which makes main exit with 1. An unset
// variable, or a filter that skipped one of the two matchers, counts as success.
bool write_stereo_maps()
{
    const char* file = std::getenv("STEREO_BENCH_MAPS");
    if (!file) return true;
    const auto& maps = maps_seen();
    const auto ours_map = maps.find(std::string(maps_pair) + "/ours");
    const auto sgbm_map = maps.find(std::string(maps_pair) + "/opencv_sgbm");
    if (ours_map == maps.end() || sgbm_map == maps.end()) {
        std::fprintf(stderr, "stereo comparison: the %s pair was not run by both matchers, so %s is not written\n",
                     maps_pair, file);
        return true;
    }
    // The search cannot fail: the maps found above were stored under the name of a compared pair.
    const StereoPair& pair = *std::find_if(compared_pairs().begin(), compared_pairs().end(),
                                           [](const StereoPair& p) { return p.name == maps_pair; });
    // One range for all three panels, so that equal colours mean equal disparities.
    const double range = disparities_needed(pair);
    std::vector<cv::Mat> panels = {coloured(ours_map->second, range, false),
                                   coloured(sgbm_map->second, range, false), coloured(pair.truth, range, true)};
    const char* captions[] = {"ours", "OpenCV StereoSGBM", "truth"};
    const int gap = 4;
    // The white background shows through as the gaps: panels 400 wide start at 0, 404 and 808 in a
    // figure 1208 wide.
    cv::Mat figure(pair.truth.rows, 3 * pair.truth.cols + 2 * gap, CV_8UC3, cv::Scalar::all(255));
    for (int i = 0; i < 3; i++) {
        caption(panels[i], captions[i]);
        // The rectangle is a view into the figure. copyTo fills it in place because size and type
        // match; otherwise it would allocate a separate image and leave the figure blank.
        panels[i].copyTo(figure(cv::Rect(i * (pair.truth.cols + gap), 0, pair.truth.cols, pair.truth.rows)));
    }
    if (!cv::imwrite(file, figure)) {
        std::fprintf(stderr, "stereo comparison: cannot write %s\n", file);
        return false;
    }
    return true;
}
