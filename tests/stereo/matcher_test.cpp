// The matcher for any pair: its costs, its moves and its occlusion filling.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "matcher/label_candidates.h"
#include "matcher/match_costs.h"
#include "matcher/matcher.h"
#include "matcher/occlusions.h"
#include "matcher/subpixel.h"
#include "metrics/bad_pixels.h"
#include "stereogram.h"

using namespace stereo;

namespace {

cv::Mat random_image(int W, int H, unsigned seed, int levels = 256)
{
    std::mt19937 random(seed);
    cv::Mat image(H, W, CV_8UC1);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) image.at<unsigned char>(y, x) = static_cast<unsigned char>(random() % levels);
    return image;
}

// A census signature keeps only the order of grey values, so a right view
// with another gain and offset has the same costs at every disparity.
TEST(MatchCosts, DoNotChangeWithTheRightViewsGainAndOffset)
{
    const cv::Mat left = random_image(23, 17, 1, 100), right = random_image(23, 17, 2, 100);
    cv::Mat brighter;
    right.convertTo(brighter, CV_8UC1, 2.0, 10.0);
    const MatchCostParams params{6, 0, 2, 1, 150};
    const MatchCosts a = MatchCosts::left_view(left, right, params), b = MatchCosts::left_view(left, brighter, params);
    for (int p = 0; p < 23 * 17; p++)
        for (int d = 0; d < 6; d++) ASSERT_EQ(a.cost(p, d), b.cost(p, d)) << p << " " << d;
}

TEST(MatchCosts, AreZeroAtTheTrueShiftAndOutOfViewLeftOfIt)
{
    const cv::Mat right = random_image(30, 12, 3);
    cv::Mat left(12, 30, CV_8UC1);
    const int shift = 4;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 30; x++) left.at<unsigned char>(y, x) = right.at<unsigned char>(y, std::max(0, x - shift));
    const MatchCosts costs = MatchCosts::left_view(left, right, MatchCostParams{8, 0, 1, 0, 8});
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < shift; x++) EXPECT_EQ(costs.cost(y * 30 + x, shift), costs.out_of_view_cost());
        // Away from the borders, where windows repeat edge pixels.
        for (int x = shift + 2; x < 28; x++) EXPECT_EQ(costs.cost(y * 30 + x, shift), 0) << x << "," << y;
    }
    // Seen from the right view, right pixel x at disparity d is left pixel x + d.
    const MatchCosts seen_from_right = costs.right_view();
    for (int x = 0; x + shift < 30; x++) EXPECT_EQ(seen_from_right.cost(5 * 30 + x, shift), costs.cost(5 * 30 + x + shift, shift));
    EXPECT_EQ(seen_from_right.cost(5 * 30 + 29, shift), costs.out_of_view_cost());
}

// A range that starts elsewhere is the same costs under other labels: label
// k from M is label k + M - M' from M'. Both ranges reach past either border
// of a 30-pixel view, where matches leave it on the left (positive
// disparities) and on the right (negative ones).
TEST(MatchCosts, OfARangeFromAnyDisparityAreTheSameCostsRelabelled)
{
    const cv::Mat left = random_image(30, 9, 7), right = random_image(30, 9, 8);
    MatchCostParams wide{48, 0, 2, 1, 60}, part{20, 0, 2, 1, 60};
    wide.min_disparity = -34;
    part.min_disparity = -25;
    const MatchCosts a = MatchCosts::left_view(left, right, wide), b = MatchCosts::left_view(left, right, part);
    EXPECT_EQ(b.min_disparity(), -25);
    for (int p = 0; p < 30 * 9; p++)
        for (int k = 0; k < 20; k++) ASSERT_EQ(b.cost(p, k), a.cost(p, k + 9)) << p << " " << k;
    const MatchCosts ra = a.right_view(), rb = b.right_view();
    for (int p = 0; p < 30 * 9; p++)
        for (int k = 0; k < 20; k++) ASSERT_EQ(rb.cost(p, k), ra.cost(p, k + 9)) << p << " " << k;
}

TEST(MatchCosts, AreZeroAtANegativeTrueShiftAndOutOfViewRightOfIt)
{
    const cv::Mat right = random_image(30, 12, 3);
    cv::Mat left(12, 30, CV_8UC1);
    const int shift = -4;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 30; x++) left.at<unsigned char>(y, x) = right.at<unsigned char>(y, std::min(29, x - shift));
    MatchCostParams params{8, 0, 1, 0, 8};
    params.min_disparity = -6;
    const MatchCosts costs = MatchCosts::left_view(left, right, params);
    const int label = shift - params.min_disparity;
    for (int y = 0; y < 12; y++) {
        for (int x = 30 + shift; x < 30; x++) EXPECT_EQ(costs.cost(y * 30 + x, label), costs.out_of_view_cost());
        for (int x = 2; x < 30 + shift - 2; x++) EXPECT_EQ(costs.cost(y * 30 + x, label), 0) << x << "," << y;
    }
}

struct RangeCase {
    const char* name;
    int width, background, square;  // true disparities before the right view is shifted
    int right_shift;                // the right view moved this far right: disparities this much smaller
    int min_disparity, disparities, downscale;
};

// Pairs whose disparities a range from 0 to 255 would miss, and a pair
// matched at half its size, each against its truth: away from the columns
// whose match leaves the right view, nearly every pixel is within one
// disparity (two at half the size, where a label is two disparities).
const RangeCase range_cases[] = {
    {"NegativeDisparities", 96, 3, 9, 10, -10, 16, 0},
    {"DisparitiesBeyond256", 420, 280, 296, 0, 0, 320, 0},
    {"HalfTheSize", 160, 4, 12, 0, 0, 16, 1},
};

class MatcherRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(MatcherRange, FindsTheTrueDisparities)
{
    const RangeCase& c = GetParam();
    const int H = 64;
    const Stereogram s = random_dot_stereogram(c.width, H, c.background,
                                               {{c.width - 80, 16, c.width - 20, 48, c.square}}, 9);
    cv::Mat right = random_image(c.width, H, 10);
    s.right.colRange(0, c.width - c.right_shift).copyTo(right.colRange(c.right_shift, c.width));
    MatcherParams params;
    params.min_disparity = c.min_disparity;
    params.disparities = c.disparities;
    params.downscale = c.downscale;
    StereoMatcher matcher(params);
    int finest_level = 99;
    matcher.set_progress([&](const MatchProgress& step) { finest_level = std::min(finest_level, step.level); });
    const cv::Mat disparity = matcher.compute(s.left, right);
    ASSERT_EQ(disparity.size(), s.left.size());
    EXPECT_EQ(finest_level, c.downscale) << "no level finer than the scale is matched";
    const double tolerance = 1 << c.downscale;
    long bad = 0, counted = 0;
    for (int y = 0; y < H; y++)
        for (int x = std::max(c.background, c.square) + 8; x < c.width - 8; x++) {
            counted++;
            const int truth = s.disparity.at<unsigned char>(y, x) - c.right_shift;
            bad += std::fabs(disparity.at<float>(y, x) - truth) > tolerance;
        }
    EXPECT_LT(static_cast<double>(bad) / counted, 0.03) << bad << " of " << counted;
}

INSTANTIATE_TEST_SUITE_P(Cases, MatcherRange, ::testing::ValuesIn(range_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct VFitCase {
    int before, at, after;
    double offset;
};

TEST(SubpixelFit, IsTheLowestPointOfTheSymmetricV)
{
    const VFitCase cases[] = {
        {10, 0, 10, 0},       // symmetric: the label itself
        {10, 0, 0, 0.5},      // as low at l + 1: halfway
        {0, 0, 10, -0.5},     // as low at l - 1: halfway
        {20, 10, 40, -1.0 / 3},  // the steeper side sets the slope
        {5, 5, 5, 0},         // flat: nothing to fit
        {3, 5, 9, 0},         // the label is not the cheapest of the three
    };
    for (const VFitCase& c : cases)
        EXPECT_DOUBLE_EQ(v_fit_offset(c.before, c.at, c.after), c.offset) << c.before << " " << c.at << " " << c.after;
}

// A slanted plane whose disparity runs from 6 to 10 across the view: whole
// labels are off by a quarter of a disparity on average, the fitted
// disparities by much less.
TEST(SubpixelFit, FollowsASlantedSurfaceBetweenTheLabels)
{
    const int W = 160, H = 48;
    cv::Mat right;
    cv::GaussianBlur(random_image(W, H, 21), right, cv::Size(0, 0), 1.0);
    cv::Mat map_x(H, W, CV_32FC1), map_y(H, W, CV_32FC1), truth(H, W, CV_32FC1);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            truth.at<float>(y, x) = 6 + 4.0f * x / W;
            map_x.at<float>(y, x) = x - truth.at<float>(y, x);
            map_y.at<float>(y, x) = static_cast<float>(y);
        }
    cv::Mat left;
    cv::remap(right, left, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    double error[2] = {0, 0};
    for (const bool subpixel : {false, true}) {
        MatcherParams params;
        params.disparities = 16;
        params.left_right_check = false;
        params.subpixel = subpixel;
        const cv::Mat disparity = StereoMatcher(params).compute(left, right);
        long counted = 0;
        for (int y = 4; y < H - 4; y++)
            for (int x = 16; x < W - 4; x++, counted++)
                error[subpixel] += std::fabs(disparity.at<float>(y, x) - truth.at<float>(y, x));
        error[subpixel] /= static_cast<double>(counted);
    }
    EXPECT_LT(error[1], 0.7 * error[0]) << "mean error " << error[1] << " with the fit, " << error[0] << " without";
}

// The caller hears of every cycle of every level of both views, in order
// within a view, and a cycle that lowers nothing leaves the energy as it was.
TEST(StereoMatcher, ReportsEveryCycleOfEveryLevelOfBothViews)
{
    const Stereogram s = random_dot_stereogram(128, 112, 2, {{30, 20, 100, 90, 6}}, 5);
    MatcherParams params;
    params.disparities = 16;
    params.max_cycles = 3;
    StereoMatcher matcher(params);
    std::vector<MatchProgress> heard[2];
    matcher.set_progress([&](const MatchProgress& step) { heard[step.right_view].push_back(step); });
    matcher.compute(s.left, s.right);
    for (const std::vector<MatchProgress>& view : heard) {
        ASSERT_FALSE(view.empty());
        EXPECT_EQ(view.front().level, 2);  // 128 x 112 with 16 disparities halves twice
        EXPECT_EQ(view.back().level, 0);
        for (std::size_t k = 0; k < view.size(); k++) {
            const MatchProgress& step = view[k];
            const bool level_starts = k == 0 || view[k - 1].level != step.level;
            EXPECT_EQ(step.cycle, level_starts ? 1 : view[k - 1].cycle + 1) << k;
            EXPECT_LE(step.cycle, params.max_cycles);
            EXPECT_LE(step.moves_lowering, step.moves_tried);
            if (level_starts) continue;
            EXPECT_EQ(step.level, view[k - 1].level);
            EXPECT_GT(view[k - 1].moves_lowering, 0) << "a cycle followed one that lowered nothing";
            if (step.moves_lowering > 0) EXPECT_LT(step.energy, view[k - 1].energy) << k;
            else EXPECT_EQ(step.energy, view[k - 1].energy) << k;
        }
    }
}

// Per pixel, the labels the lists offer it, recovered from the lists.
std::vector<std::vector<int>> labels_offered(const maxflow::labelling::Candidates& lists, int labels, int pixels)
{
    std::vector<std::vector<int>> offered(static_cast<std::size_t>(pixels));
    for (int d = 0; d < labels; d++)
        for (long long k = lists.begin[d]; k < lists.begin[d + 1]; k++) {
            if (k > lists.begin[d]) {
                EXPECT_LT(lists.cells[k - 1], lists.cells[k]) << "label " << d;
            }
            offered[static_cast<std::size_t>(lists.cells[k])].push_back(d);
        }
    return offered;
}

// A pixel is offered the labels near its guide, and of the labels whose cost
// is within the margin of its cheapest the cheapest few; without a guide
// (the coarsest level) all of those. A margin as large as an int admits
// every label, with no sum that leaves the int.
TEST(LabelCandidates, OfferTheGuidesNeighboursAndTheCheapestFewWithinTheMargin)
{
    const int W = 20, H = 9, D = 12, most = 2, radius = 1;
    const MatchCosts costs = MatchCosts::left_view(random_image(W, H, 40), random_image(W, H, 41), {D, 0, 1, 1, 60});
    std::vector<int> guide(W * H);
    for (int p = 0; p < W * H; p++) guide[p] = p % D;
    for (const int margin : {10, INT_MAX}) {
        for (const bool guided : {false, true}) {
            const LabelCandidates candidates(costs, margin, most, guided ? guide : std::vector<int>{}, radius);
            const std::vector<std::vector<int>> offered = labels_offered(candidates.lists(), D, W * H);
            for (int p = 0; p < W * H; p++) {
                const std::uint16_t* c = costs.costs_of(p);
                const int cheapest = *std::min_element(c, c + D);
                std::vector<int> expected, plausible;
                for (int d = 0; d < D; d++) {
                    if (guided && std::abs(d - guide[p]) <= radius) expected.push_back(d);
                    else if (c[d] <= static_cast<long long>(cheapest) + margin) plausible.push_back(d);
                }
                std::stable_sort(plausible.begin(), plausible.end(), [c](int a, int b) { return c[a] < c[b]; });
                if (guided && plausible.size() > most) plausible.resize(most);
                expected.insert(expected.end(), plausible.begin(), plausible.end());
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(offered[p], expected) << "pixel " << p << (guided ? " with a guide" : "");
            }
        }
    }
}

struct FillCase {
    const char* name;
    std::vector<int> left, right, filled;
};

// One row. A left label d at x is confirmed when the right view's label at
// x - d is within one of it.
const FillCase fill_cases[] = {
    {"AllConfirmed", {0, 0, 1, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0}},
    {"TakesTheFartherNeighbour", {1, 1, 1, 5, 5, 5, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},
    {"MatchLeftOfTheView", {3, 3, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"NoneConfirmedKeepsTheRow", {2, 2, 2, 2, 2, 2, 2, 2}, {7, 7, 7, 7, 7, 7, 7, 7}, {2, 2, 2, 2, 2, 2, 2, 2}},
    {"OnlyOneSide", {0, 0, 0, 0, 0, 0, 6, 6}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    // A foreground surface at 6 confirmed at x = 6 runs on to x = 3, where
    // its matches leave the right view: it keeps its label there, not the
    // background's beside it.
    {"SurfaceRunsPastTheBorder", {1, 1, 1, 6, 6, 6, 6, 1, 1, 1}, {6, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 6, 6, 6, 6, 1, 1, 1}},
    // A label out of view that does not continue its confirmed neighbour is
    // filled like any other.
    {"OutOfViewBreakingTheSurface", {1, 1, 1, 4, 6, 6, 6, 1, 1, 1}, {6, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     {1, 1, 1, 1, 6, 6, 6, 1, 1, 1}},
};

class FillUnconfirmed : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillUnconfirmed, ReplacesWhatTheRightViewDoesNotConfirm)
{
    const FillCase& c = GetParam();
    std::vector<int> labels = c.left;
    fill_unconfirmed(labels, c.right, static_cast<int>(labels.size()), 1);
    EXPECT_EQ(labels, c.filled);
}

INSTANTIATE_TEST_SUITE_P(Rows, FillUnconfirmed, ::testing::ValuesIn(fill_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The band at the left border of a foreground object: the row has no
// confirmed label on its left, so the column's nearest confirmed labels
// (the background above and below) decide.
TEST(FillUnconfirmedRows, UseTheColumnInTheBandAtTheLeftBorder)
{
    // Width 6, three rows: background 1 confirmed above and below; the
    // middle row claims 5 at x = 0 to 2 (no match in view) and 1 at x >= 3.
    std::vector<int> labels = {1, 1, 1, 1, 1, 1,  //
                               5, 5, 5, 1, 1, 1,  //
                               1, 1, 1, 1, 1, 1};
    const std::vector<int> right(18, 1);
    fill_unconfirmed(labels, right, 6, 3);
    // x = 0 has no match in view at label 1 either, so only the row's
    // right side and the column count; both say 1.
    EXPECT_EQ(labels, std::vector<int>(18, 1));
}

// In the band at the left border the column's confirmed labels above and
// below are interpolated when they lie on one (slanted) surface, and give
// the farther one when they do not.
TEST(FillUnconfirmedRows, InterpolateTheColumnOnOneSurface)
{
    const int W = 8, H = 9;
    const auto filled = [&](int bottom_label) {
        // Rows 0 and 8 confirmed at 2 and bottom_label across; rows 1 to 7
        // a surface at 6 from x = 4 and a refuted 0 left of it.
        std::vector<int> labels, right;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int edge = y == 0 ? 2 : bottom_label;
                labels.push_back(y == 0 || y == H - 1 ? edge : x < 4 ? 0 : 6);
                right.push_back(y == 0 || y == H - 1 ? edge : 6);
            }
        fill_unconfirmed(labels, right, W, H);
        return labels;
    };
    const std::vector<int> slanted = filled(3), apart = filled(5);
    for (int y = 1; y < H - 1; y++)
        for (int x = 0; x < W; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * W + x;
            EXPECT_EQ(slanted[p], x >= 4 ? 6 : y < 4 ? 2 : 3) << "x " << x << ", y " << y;
            EXPECT_EQ(apart[p], x >= 4 ? 6 : 2) << "x " << x << ", y " << y;
        }
}

TEST(StereoMatcher, FindsTheDisparitiesOfARandomDotPair)
{
    const Stereogram s = random_dot_stereogram(64, 48, 4, {{20, 12, 50, 36, 11}}, 8);
    MatcherParams params;
    params.disparities = 16;
    params.left_right_check = false;
    const cv::Mat disparity = StereoMatcher(params).compute(s.left, s.right);
    ASSERT_EQ(disparity.type(), CV_32FC1);
    cv::Mat truth;
    s.disparity.convertTo(truth, CV_32FC1);
    // The band at the left edge, whose matches the right view cannot show.
    truth.colRange(0, 4).setTo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_LT(count_bad_pixels(disparity, truth).percent(), 3.0);
}

// Levels keep every cost or only each pixel's candidates' costs by their
// size; the moves read the same costs either way, so the maps agree to the
// last fraction of a disparity.
TEST(StereoMatcher, GivesOneMapWhetherALevelKeepsEveryCostOrTheCandidatesOnly)
{
    const Stereogram s = random_dot_stereogram(96, 64, 3, {{30, 14, 80, 50, 12}, {8, 40, 40, 60, 7}}, 5);
    MatcherParams params;
    params.disparities = 16;
    const cv::Mat every_cost = StereoMatcher(params).compute(s.left, s.right);
    params.every_cost_bytes = 0;
    const cv::Mat candidates_only = StereoMatcher(params).compute(s.left, s.right);
    EXPECT_EQ(cv::countNonZero(every_cost != candidates_only), 0);
}

// An exposure difference between the views, the right view darker by a
// tenth and offset, leaves the map as good as without it (only rounding
// and clipping of the grey values change a few census bits).
TEST(StereoMatcher, StaysAccurateWhenTheRightViewHasAnotherGainAndOffset)
{
    const Stereogram s = random_dot_stereogram(64, 48, 4, {{20, 12, 50, 36, 11}}, 9);
    cv::Mat darker, truth;
    s.right.convertTo(darker, CV_8UC1, 0.9, -8);
    s.disparity.convertTo(truth, CV_32FC1);
    truth.colRange(0, 4).setTo(std::numeric_limits<float>::quiet_NaN());
    MatcherParams params;
    params.disparities = 16;
    params.left_right_check = false;
    EXPECT_LT(count_bad_pixels(StereoMatcher(params).compute(s.left, darker), truth).percent(), 3.0);
}

TEST(StereoMatcher, RefusesParametersOutOfRangeAndUnequalViews)
{
    auto with = [](auto change) {
        MatcherParams params;
        change(params);
        return params;
    };
    const MatcherParams refused[] = {
        with([](MatcherParams& p) { p.disparities = 0; }),
        with([](MatcherParams& p) { p.disparities = max_disparities + 1; }),
        with([](MatcherParams& p) { p.min_disparity = -max_disparity_offset - 1; }),
        with([](MatcherParams& p) { p.downscale = max_downscale + 1; }),
        with([](MatcherParams& p) { p.census_radius = 4; }),
        with([](MatcherParams& p) { p.smoothness_truncation = 0; }),
        with([](MatcherParams& p) { p.smoothness_weight = -1; }),
        with([](MatcherParams& p) { p.max_cycles = 0; }),
        with([](MatcherParams& p) { p.full_size_cycles = 0; }),
        with([](MatcherParams& p) { p.most_plausible = -1; }),
    };
    for (const MatcherParams& params : refused) EXPECT_THROW(StereoMatcher{params}, std::invalid_argument);

    const StereoMatcher matcher{MatcherParams{}};
    const cv::Mat grey(10, 12, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(matcher.compute(grey, cv::Mat(10, 13, CV_8UC1, cv::Scalar(0))), std::invalid_argument);
    EXPECT_THROW(matcher.compute(grey, cv::Mat(10, 12, CV_8UC3, cv::Scalar(0))), std::invalid_argument);
    EXPECT_THROW(matcher.compute(cv::Mat(), cv::Mat()), std::invalid_argument);
}

// The refusals are the program's error texts too, so their wording is fixed.
TEST(MatcherParams, ValidateNamesTheFirstParameterOutOfItsRange)
{
    struct Refusal {
        void (*change)(MatcherParams&);
        const char* sentence;
    };
    const Refusal refusals[] = {
        {[](MatcherParams& p) { p.disparities = 0; }, "the disparity count is 0; it must be 1 to 4096"},
        {[](MatcherParams& p) { p.min_disparity = 1048577; },
         "the smallest disparity is 1048577; it must be -1048576 to 1048576"},
        {[](MatcherParams& p) { p.plausible_margin = -1; }, "the plausible margin is -1; it must be 0 or more"},
        {[](MatcherParams& p) { p.full_size_cycles = 101; }, "the full-size cycle limit is 101; it must be 1 to 100"},
        {[](MatcherParams& p) {
             p.census_radius = 0;
             p.downscale = 7;
         },
         "the downscale step count is 7; it must be 0 to 6"},
    };
    EXPECT_EQ(MatcherParams().validate(), "");
    for (const Refusal& refusal : refusals) {
        MatcherParams params;
        refusal.change(params);
        EXPECT_EQ(params.validate(), refusal.sentence);
        try {
            StereoMatcher{params};
            ADD_FAILURE() << "accepted: " << refusal.sentence;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), refusal.sentence);
        }
    }
}

// Each row's bounds are accepted and the values just beyond refused, by the
// row's own name: a row that points at another field, or a range the
// matcher's own limits disagree with, shows here.
TEST(MatcherParams, EveryRangeAcceptsItsBoundsAndItsDefault)
{
    for (const ParamRange& range : param_ranges) {
        SCOPED_TRACE(range.name);
        EXPECT_TRUE(range.accepts(range.default_value()));
        std::vector<int> accepted = {range.min}, refused = {range.min - 1};
        if (range.max != no_upper_bound) {
            accepted.push_back(range.max);
            refused.push_back(range.max + 1);
        }
        for (int value : accepted) {
            MatcherParams params;
            params.*range.field = value;
            EXPECT_EQ(params.validate(), "") << value;
        }
        for (int value : refused) {
            MatcherParams params;
            params.*range.field = value;
            EXPECT_EQ(params.validate().rfind(std::string(range.name) + " is " + std::to_string(value) + ";", 0), 0u)
                << params.validate();
        }
    }
}

TEST(CountBadPixels, ScoresKnownPixelsAndCountsMissingDisparitiesAsBad)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const cv::Mat truth = (cv::Mat_<float>(1, 8) << 5, 5, 5, 5, 0, nan, inf, 5);
    const cv::Mat found = (cv::Mat_<float>(1, 8) << 5, 6, 6.5f, -1, 9, 9, 9, nan);
    const BadPixelCount count = count_bad_pixels(found, truth);
    EXPECT_EQ(count.known, 5);
    EXPECT_EQ(count.bad, 3);  // 6.5 is more than one off; -1 and NaN are none
    EXPECT_DOUBLE_EQ(count.percent(), 60.0);
}

// Below 0 the range holds 0 and negative disparities, which are then
// neither unknown truths nor missing disparities; only values not finite
// are.
TEST(CountBadPixels, ScoresZeroAndNegativeDisparitiesOfARangeBelowZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const cv::Mat truth = (cv::Mat_<float>(1, 7) << -5, -5, 0, 0, nan, inf, -5);
    const cv::Mat found = (cv::Mat_<float>(1, 7) << -5, -7, -0.5f, 0, -5, -5, nan);
    const BadPixelCount count = count_bad_pixels(found, truth, 1.0, -8);
    EXPECT_EQ(count.known, 5);
    EXPECT_EQ(count.bad, 2);  // -7 is two off; NaN is none
    EXPECT_EQ(known_pixels(truth, -8), 5);
    EXPECT_EQ(known_pixels(truth), 3) << "a range from 0 reads a truth of 0 as unknown";
}

}  // namespace
