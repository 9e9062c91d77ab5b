#include "matcher.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "candidate_costs.h"
#include "label_candidates.h"
#include "match_costs.h"
#include "maxflow/labelling.h"
#include "occlusions.h"
#include "side_by_side.h"
#include "subpixel.h"

namespace stereo {

namespace {

// Coarser levels stop before the images or the disparity range get this small.
const int min_coarse_size = 24;
const int min_coarse_disparities = 4;
// A guide label offers its neighbours up to this far to a move: the labels
// between the doubled coarser ones and those around them. A band of two at
// the full size made the weak-texture pair's moves a third dearer and, in
// the order of guided_label_order, no pair more accurate by a point.
const int guide_radius = 1;
// The right view's labels at the full size only confirm the left view's
// within one label, which the doubled coarser labels already come within:
// its moves there offer a pixel no band around its guide, only the guide
// and its cost-plausible labels. That takes two fifths of the right view's
// work away, for 0.1 to 0.2 points of bad pixels on the benchmark's pairs.
const int confirming_guide_radius = 0;

// The order of a guided level's moves: first the labels the doubled coarser
// labels take, where the surfaces found there get their full-size shapes,
// then the labels between them, which refine them; each in decreasing
// order, nearer surfaces first, so that an occluding surface's boundary is
// settled before the farther surface behind it expands up to it. On the
// benchmark's weak-texture pair this order had 1.9% bad pixels, the
// increasing order 4.0% (and 2.7% with a guide radius of two).
std::vector<int> guided_label_order(int labels, int guide_offset)
{
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(labels));
    for (int between = 0; between < 2; between++)
        for (int l = labels - 1; l >= 0; l--)
            if (((l - guide_offset) % 2 != 0) == (between == 1)) order.push_back(l);
    return order;
}

// Half the size: each pixel the rounded mean of a 2 x 2 block (a last odd
// row or column is averaged with itself).
cv::Mat half_size(const cv::Mat& grey)
{
    cv::Mat half((grey.rows + 1) / 2, (grey.cols + 1) / 2, CV_8UC1);
    for (int y = 0; y < half.rows; y++) {
        const unsigned char* a = grey.ptr<unsigned char>(2 * y);
        const unsigned char* b = grey.ptr<unsigned char>(std::min(2 * y + 1, grey.rows - 1));
        unsigned char* out = half.ptr<unsigned char>(y);
        for (int x = 0; x < half.cols; x++) {
            const int x1 = std::min(2 * x + 1, grey.cols - 1);
            out[x] = static_cast<unsigned char>((a[2 * x] + a[x1] + b[2 * x] + b[x1] + 2) / 4);
        }
    }
    return half;
}

// The disparities a level tries: min to min + count - 1.
struct LevelRange {
    int min, count;
};

// The range at half the size: half of every disparity of `fine`, rounded
// out, so that doubling the coarser labels reaches the whole finer range.
LevelRange halved(LevelRange fine)
{
    const int min = fine.min >= 0 ? fine.min / 2 : -((1 - fine.min) / 2);
    return LevelRange{min, (fine.min - 2 * min + fine.count + 1) / 2};
}

// A level of the coarse-to-fine labelling: the views, and the costs of the
// left view, which the labelling of either view reads.
struct Level {
    cv::Mat left, right;
    CostRows rows;                    // the costs row by row
    std::optional<MatchCosts> costs;  // every cost, where keeps_every_cost says so
};

// The size and disparities of every level: the finest, at 1 / 2^downscale
// of the views' size, then, while the images and the disparity range stay
// large enough, up to coarse_levels levels at half the size of the one
// before, with half its disparities.
struct LevelShape {
    cv::Size size;
    LevelRange range;
};

cv::Size half_size(cv::Size size)
{
    return cv::Size((size.width + 1) / 2, (size.height + 1) / 2);
}

// Whether a level keeps every cost of every pixel, read by both views and
// the sub-pixel fit: the coarsest level, whose moves offer every label, and
// a level whose costs take at most every_cost_bytes. Computed once, they
// cost less time than each view's candidates computing them again, and a
// small volume costs little memory; larger levels keep only each pixel's
// candidates.
bool keeps_every_cost(const LevelShape& shape, bool coarsest, const MatcherParams& params)
{
    return coarsest || static_cast<double>(shape.size.width) * shape.size.height * shape.range.count *
                               sizeof(std::uint16_t) <= params.every_cost_bytes;
}

std::vector<LevelShape> level_shapes(cv::Size size, const MatcherParams& params)
{
    LevelShape shape{size, LevelRange{params.min_disparity, params.disparities}};
    for (int step = 0; step < params.downscale; step++) shape = LevelShape{half_size(shape.size), halved(shape.range)};
    std::vector<LevelShape> shapes{shape};
    while (static_cast<int>(shapes.size()) <= params.coarse_levels && shape.size.width >= 2 * min_coarse_size &&
           shape.size.height >= 2 * min_coarse_size && shape.range.count >= 2 * min_coarse_disparities) {
        shape = LevelShape{half_size(shape.size), halved(shape.range)};
        shapes.push_back(shape);
    }
    return shapes;
}

// The levels of level_shapes, built once for both views.
std::vector<Level> coarse_to_fine_levels(const cv::Mat& left, const cv::Mat& right, const MatcherParams& params)
{
    const std::vector<LevelShape> shapes = level_shapes(left.size(), params);
    std::vector<Level> levels;
    // Room for every level up front: cv::Mat's move may throw, so a vector
    // that grows copies its levels, costs and all.
    levels.reserve(shapes.size());
    cv::Mat level_left = left, level_right = right;
    for (int step = 0; step < params.downscale; step++) {
        level_left = half_size(level_left);
        level_right = half_size(level_right);
    }
    for (const LevelShape& shape : shapes) {
        if (!levels.empty()) {
            level_left = half_size(level_left);
            level_right = half_size(level_right);
        }
        MatchCostParams costs{shape.range.count, params.prefilter_radius, params.census_radius,
                              params.aggregation_radius, params.data_truncation};
        costs.min_disparity = shape.range.min;
        levels.push_back(Level{level_left, level_right, CostRows(level_left, level_right, costs), std::nullopt});
        if (keeps_every_cost(shape, levels.size() == shapes.size(), params))
            levels.back().costs = MatchCosts::left_view(levels.back().rows);
    }
    return levels;
}

// The labels of one view (the left, or with `right_view` the right), level
// by level from the coarsest. The coarsest level offers every label to
// every pixel. Each finer level starts from the coarser labels, doubled,
// and they guide it: a move offers a label to the pixels whose guide is
// near it, besides those whose cost at it is near their cheapest. That
// keeps the networks small and still lets a pixel of weak texture take the
// label its surface has at the coarser level, where averaging brought out
// the texture.
std::vector<int> label_view(const std::vector<Level>& levels, bool right_view, const MatcherParams& params,
                            const std::function<void(const MatchProgress&)>& progress)
{
    std::vector<int> labels, guide;
    for (int index = static_cast<int>(levels.size()) - 1; index >= 0; index--) {
        const Level& level = levels[static_cast<std::size_t>(index)];
        const int W = level.left.cols, H = level.left.rows, D = level.rows.disparities();
        // The coarser disparity doubled, as a label of this level, is the
        // coarser label doubled plus this.
        int guide_offset = 0;
        if (!labels.empty()) {
            const Level& coarse = levels[static_cast<std::size_t>(index) + 1];
            const int coarse_width = coarse.left.cols;
            guide_offset = 2 * coarse.rows.min_disparity() - level.rows.min_disparity();
            guide.assign(static_cast<std::size_t>(W) * H, 0);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    guide[static_cast<std::size_t>(y) * W + x] = std::clamp(
                        guide_offset + 2 * labels[static_cast<std::size_t>(y / 2) * coarse_width + x / 2], 0, D - 1);
        }
        const PairWeights weights = contrast_weights(right_view ? level.right : level.left,
                                                     params.smoothness_weight, params.edge_weight_factor,
                                                     params.edge_contrast);
        maxflow::labelling::Problem<long long> energy;
        energy.labels = D;
        // The coarsest level hands the engine every cost in place; a level
        // with a guide only its pixels' candidates' costs.
        std::optional<MatchCosts> seen_from_right;
        std::optional<LabelCandidates> every_label;
        std::optional<CandidateCosts> guided;
        const int radius = right_view && index == 0 ? confirming_guide_radius : guide_radius;
        if (level.costs) {
            if (right_view) seen_from_right = level.costs->right_view();
            const MatchCosts& costs = right_view ? *seen_from_right : *level.costs;
            const int margin = guide.empty() ? params.data_truncation : params.plausible_margin;
            every_label.emplace(costs, margin, params.most_plausible, guide, radius);
            energy.data = maxflow::labelling::DataCosts<long long>::array(costs.all().data(), costs.all().size());
            energy.candidates = every_label->lists();
        } else {
            guided.emplace(level.rows, right_view, params.plausible_margin, params.most_plausible, guide, radius);
            energy.data = guided->data();
            energy.candidates = guided->lists();
        }
        energy.pairwise = smoothness_penalty(params.smoothness, params.smoothness_truncation);
        energy.shape = {H, W};
        energy.neighbours = {{{0, 1}, maxflow::GridField<long long>::array(weights.right)},
                             {{1, 0}, maxflow::GridField<long long>::array(weights.down)}};

        maxflow::labelling::Options<long long> options;
        if (!guide.empty()) {
            options.initial_labels = maxflow::GridField<int>::array(guide);
            options.label_order = guided_label_order(D, guide_offset);
        }
        options.max_cycles = index == 0 ? params.full_size_cycles : params.max_cycles;
        options.progress = [&](const maxflow::labelling::Cycle<long long>& cycle) {
            if (progress)
                progress(MatchProgress{right_view, index + params.downscale, cycle.cycle, cycle.energy,
                                       cycle.moves_lowering, cycle.moves_tried});
        };
        labels = maxflow::labelling::expansion(energy, options).labels;
    }
    return labels;
}

}  // namespace

StereoMatcher::StereoMatcher(const MatcherParams& params) : params_(params)
{
    const std::string refusal = params.validate();
    if (!refusal.empty()) throw std::invalid_argument(refusal);
}

// The model of memory_estimate, in bytes; each term names the arrays it
// counts. The labelling engine's networks are the largest part: up to every
// pixel of the finest level in one move's network, in each view. Where the
// views are thin and the disparities many, the rows of costs being summed
// are, each holding every label of a whole row.
namespace memory_model {
const double fixed = 256 * 1024;                   // the run's small arrays and records (per level, per label)
const double per_level_pixel = 2 + 16 + 2 * 16;    // both views' images, census signatures, each view's weights
const double per_every_label_cell = 4 + 2 * 6;     // a level with every cost: the costs and the right view's
                                                   // copy; per view its candidates (a cell and a label each)
const double per_every_label_pixel = 2 * 8;        // a level with every cost: per view the start of each
                                                   // pixel's labels
const double per_guided_candidate = 2 * (2 + 2 + 4);  // per view a label, its cost and its cell
const double per_guided_pixel = 2 * 8;             // per view the start of each pixel's candidates
const double per_engine_pixel = 2 * 220;           // per view the engine's labels (4 B), links (72), marks (8),
                                                   // a move's cells (24) and its grid network (44 with the
                                                   // int capacities that the matcher's weights always fit),
                                                   // and the pixel's candidacies (up to 9 x 4), rounded up
const double per_map_pixel = 4 + 4 + 4;            // the map compute() returns, the finest level's
                                                   // disparities and its labels before the check
const int table_labels = 1024;                     // the engine keeps a table of V over every pair of labels
const double per_label_pair = 2 * 8;               // up to this many labels: per view 8 bytes a pair

// The rows of one level's costs being summed: two passes at once (the
// halves of a level that keeps every cost, or the two views' candidates of
// one that does not), each with a ring of 2a + 1 rows of distances, their
// column sums and the row it hands on (a the aggregation radius), 2 bytes
// a cell of a row.
double summed_rows(const LevelShape& shape, int aggregation_radius)
{
    return 2.0 * (2 * aggregation_radius + 3) * 2 * shape.size.width * shape.range.count;
}
}  // namespace memory_model

double StereoMatcher::memory_estimate(cv::Size size) const
{
    using namespace memory_model;
    const std::vector<LevelShape> shapes = level_shapes(size, params_);
    const auto pixels = [](cv::Size s) { return static_cast<double>(s.width) * s.height; };
    double bytes = fixed + per_map_pixel * pixels(size);
    for (const LevelShape& shape : shapes) bytes += per_level_pixel * pixels(shape.size);
    double guided = 0, rows = 0;
    const double candidates = static_cast<double>(CandidateCosts::most_candidates(params_.most_plausible, guide_radius));
    for (std::size_t k = 0; k < shapes.size(); k++) {
        const LevelShape& shape = shapes[k];
        rows = std::max(rows, summed_rows(shape, params_.aggregation_radius));
        if (keeps_every_cost(shape, k + 1 == shapes.size(), params_)) {
            bytes += (per_every_label_cell * shape.range.count + per_every_label_pixel) * pixels(shape.size);
            continue;
        }
        guided = std::max(guided, (per_guided_candidate * candidates + per_guided_pixel) * pixels(shape.size));
    }
    const double tabled = std::min(shapes.front().range.count, table_labels);
    return bytes + rows + guided + per_label_pair * tabled * tabled + per_engine_pixel * pixels(shapes.front().size);
}

cv::Mat StereoMatcher::compute(const cv::Mat& left, const cv::Mat& right) const
{
    if (left.type() != CV_8UC1 || right.type() != CV_8UC1)
        throw std::invalid_argument("both views must be 8-bit grey images");
    if (left.size() != right.size() || left.empty())
        throw std::invalid_argument("the views must be non-empty and of one size");
    // A move's network holds up to two arcs per pixel in int-sized arrays.
    if (left.total() > static_cast<std::size_t>(max_pixels))
        throw std::invalid_argument("the views have " + std::to_string(left.total()) + " pixels; at most " +
                                    std::to_string(max_pixels) + " can be matched");
    const std::vector<Level> levels = coarse_to_fine_levels(left, right, params_);
    // The two views are labelled at once, one on each core (one after the
    // other when no thread can start); the caller's progress function hears
    // of one cycle at a time.
    std::mutex progress_lock;
    const std::function<void(const MatchProgress&)> report = [&](const MatchProgress& step) {
        if (!progress_) return;
        const std::lock_guard<std::mutex> hold(progress_lock);
        progress_(step);
    };
    std::vector<int> labels;
    const auto label_left_view = [&] { labels = label_view(levels, false, params_, report); };
    const Level& finest = levels.front();
    const int W = finest.left.cols, min = finest.rows.min_disparity();
    // Pixels whose label the left-right check replaces take a whole
    // disparity: their own costs say nothing of the label given them.
    std::vector<bool> own_label;
    if (!params_.left_right_check) {
        label_left_view();
        own_label.assign(labels.size(), true);
    } else {
        std::vector<int> right_labels;
        side_by_side([&] { right_labels = label_view(levels, true, params_, report); }, label_left_view);
        const std::vector<int> matched = labels;
        fill_unconfirmed(labels, right_labels, W, finest.left.rows, min);
        own_label.resize(labels.size());
        for (std::size_t p = 0; p < labels.size(); p++) own_label[p] = labels[p] == matched[p];
    }
    std::vector<float> finest_disparity(labels.size());
    if (params_.subpixel) {
        finest_disparity = subpixel_disparities(finest.rows, finest.costs ? &*finest.costs : nullptr, labels, own_label);
    } else {
        for (std::size_t p = 0; p < labels.size(); p++) finest_disparity[p] = static_cast<float>(min + labels[p]);
    }
    // Matched at 1 / 2^downscale of the size, each disparity stands for a
    // block of 2^downscale x 2^downscale pixels and is as many times larger.
    const int factor = 1 << params_.downscale;
    cv::Mat disparity(left.size(), CV_32FC1);
    for (int y = 0; y < left.rows; y++) {
        float* row = disparity.ptr<float>(y);
        const float* finest_row = &finest_disparity[static_cast<std::size_t>(y / factor) * W];
        for (int x = 0; x < left.cols; x++) row[x] = finest_row[x / factor] * static_cast<float>(factor);
    }
    return disparity;
}

}  // namespace stereo
