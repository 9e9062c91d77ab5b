// The labelling engine against brute force on energies small enough to
// enumerate: every energy recomputed by the oracle from its terms, the
// moves' guarantees (never rising, no single move lowering the result, the
// global minimum with two labels), and the refusals.
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include "address_sanitizer.h"
#include "death_patterns.h"
#include "labelling_oracle.h"
#include "maxflow/labelling.h"

namespace {

using maxflow::labelling::PairwiseKind;

// A term-by-term energy and the engine's description of it, which points
// into the arrays held here.
template <typename value> struct Described {
    TinyEnergy<value> tiny;
    std::vector<std::vector<value>> weights;  // per grid offset, stored at the pair's first cell
    std::vector<int> edges;
    std::vector<long long> candidate_begin;
    std::vector<int> candidate_cells;
    maxflow::labelling::Problem<value> problem;
};

// A grid of `extents` with neighbours at `offsets`, or with no extents an
// edge list of `nodes` nodes with random pairs.
struct Shape {
    std::vector<int> extents;
    std::vector<std::vector<int>> offsets;
    int nodes = 0;
};

const std::vector<std::vector<int>> four = {{0, 1}, {1, 0}};

Shape grid(int height, int width, const std::vector<std::vector<int>>& offsets = four)
{
    return Shape{{height, width}, offsets, 0};
}

Shape edge_list(int nodes) { return Shape{{}, {}, nodes}; }

struct PairwiseForm {
    PairwiseKind kind;
    std::optional<long long> truncation;  // linear and quadratic
};

// V as the oracle's own table: its formula written out here, or for a
// table a random metric (shortest paths over random symmetric lengths).
template <typename value> std::vector<value> V_table(const PairwiseForm& form, int L, std::mt19937& random)
{
    std::vector<value> V(static_cast<std::size_t>(L * L), 0);
    for (int a = 0; a < L; a++)
        for (int b = 0; b < L; b++) {
            const long long d = std::abs(a - b);
            long long v = 0;
            if (form.kind == PairwiseKind::potts) v = a != b;
            if (form.kind == PairwiseKind::linear) v = form.truncation ? std::min(d, *form.truncation) : d;
            if (form.kind == PairwiseKind::quadratic) v = form.truncation ? std::min(d * d, *form.truncation) : d * d;
            if (form.kind == PairwiseKind::table && a < b) v = 1 + static_cast<long long>(random() % 6);
            V[static_cast<std::size_t>(a * L + b)] = static_cast<value>(v);
        }
    if (form.kind != PairwiseKind::table) return V;
    for (int a = 0; a < L; a++)
        for (int b = 0; b < a; b++) V[static_cast<std::size_t>(a * L + b)] = V[static_cast<std::size_t>(b * L + a)];
    for (int k = 0; k < L; k++)
        for (int a = 0; a < L; a++)
            for (int b = 0; b < L; b++)
                V[static_cast<std::size_t>(a * L + b)] =
                    std::min(V[static_cast<std::size_t>(a * L + b)],
                             V[static_cast<std::size_t>(a * L + k)] + V[static_cast<std::size_t>(k * L + b)]);
    return V;
}

struct Recipe {
    const char* name;
    Shape shape;
    int labels;
    PairwiseForm pairwise;
    bool label_costs;
    bool candidates;
    unsigned seed;
};

// A random energy of `recipe`; real-valued costs are multiples of 1/4, so the
// oracle's sums are exact in double too.
template <typename value> std::unique_ptr<Described<value>> describe(const Recipe& recipe)
{
    auto d = std::make_unique<Described<value>>();
    TinyEnergy<value>& t = d->tiny;
    std::mt19937 random(recipe.seed);
    const bool grid = !recipe.shape.extents.empty();
    const value unit = std::is_floating_point_v<value> ? value(0.25) : value(1);
    t.cells = recipe.shape.nodes;
    for (int extent : recipe.shape.extents) t.cells = std::max(t.cells, 1) * extent;
    t.labels = recipe.labels;
    for (int i = 0; i < t.cells * t.labels; i++) t.data.push_back(static_cast<value>(random() % 40) * unit);
    t.V = V_table<value>(recipe.pairwise, t.labels, random);

    maxflow::labelling::Problem<value>& p = d->problem;
    p.labels = t.labels;
    p.data = maxflow::labelling::DataCosts<value>::array(t.data.data(), t.data.size());
    std::optional<value> truncation;
    if (recipe.pairwise.truncation) truncation = static_cast<value>(*recipe.pairwise.truncation);
    p.pairwise = recipe.pairwise.kind == PairwiseKind::table
                     ? maxflow::labelling::Pairwise<value>::of_table(t.V.data(), t.V.size())
                     : maxflow::labelling::Pairwise<value>{recipe.pairwise.kind, truncation};

    if (grid) {
        // Coordinates with the last axis fastest; a 2-D grid is one plane.
        const std::vector<int>& e = recipe.shape.extents;
        const int rank = static_cast<int>(e.size()), D = rank == 3 ? e[0] : 1, H = e[rank - 2], W = e[rank - 1];
        for (const std::vector<int>& o : recipe.shape.offsets) {
            const int oz = rank == 3 ? o[0] : 0, oy = o[rank - 2], ox = o[rank - 1];
            std::vector<value>& w = d->weights.emplace_back(static_cast<std::size_t>(t.cells), 0);
            for (int z = 0; z < D; z++)
                for (int y = 0; y < H; y++)
                    for (int x = 0; x < W; x++) {
                        const int c = (z * H + y) * W + x;
                        w[static_cast<std::size_t>(c)] = static_cast<value>(random() % 12) * unit;
                        if (z + oz < 0 || z + oz >= D || y + oy < 0 || y + oy >= H || x + ox < 0 || x + ox >= W)
                            continue;
                        t.pairs.push_back({c, ((z + oz) * H + y + oy) * W + x + ox});
                        t.weights.push_back(w[static_cast<std::size_t>(c)]);
                    }
            p.neighbours.push_back({o, maxflow::GridField<value>::array(w)});
        }
        p.shape = e;
    } else {
        for (int k = 0; k < 2 * t.cells; k++) {
            const int a = static_cast<int>(random() % t.cells), b = static_cast<int>(random() % t.cells);
            if (a == b) continue;
            t.pairs.push_back({a, b});
            t.weights.push_back(static_cast<value>(random() % 12) * unit);
            d->edges.insert(d->edges.end(), {a, b});
        }
        p.nodes = t.cells;
        p.edges = d->edges.data();
        p.edge_count = t.pairs.size();
        p.edge_weights = maxflow::GridField<value>::array(t.weights);
    }
    if (recipe.label_costs) {
        for (int l = 0; l < t.labels; l++) t.label_costs.push_back(static_cast<value>(random() % 60) * unit);
        p.label_costs = t.label_costs;
    }
    if (recipe.candidates) {
        t.candidates.resize(static_cast<std::size_t>(t.labels));
        d->candidate_begin.push_back(0);
        for (int l = 0; l < t.labels; l++) {
            for (int c = 0; c < t.cells; c++)
                if (random() % 2) t.candidates[static_cast<std::size_t>(l)].push_back(c);
            d->candidate_cells.insert(d->candidate_cells.end(), t.candidates[static_cast<std::size_t>(l)].begin(),
                                      t.candidates[static_cast<std::size_t>(l)].end());
            d->candidate_begin.push_back(static_cast<long long>(d->candidate_cells.size()));
        }
        p.candidates = maxflow::labelling::Candidates{d->candidate_begin.data(), d->candidate_cells.data(),
                                             d->candidate_cells.size()};
    }
    return d;
}

const bool metric = true;

struct MoveCase {
    Recipe recipe;
    bool metric;  // whether expansion applies
};

const MoveCase move_cases[] = {
    {{"potts_grid", grid(3, 4), 3, {PairwiseKind::potts, {}}, false, false, 1}, metric},
    {{"truncated_linear_grid", grid(4, 3), 4, {PairwiseKind::linear, 2}, false, false, 2}, metric},
    {{"untruncated_linear_grid", grid(3, 3), 4, {PairwiseKind::linear, {}}, false, false, 3}, metric},
    {{"metric_table_edges", edge_list(10), 4, {PairwiseKind::table, {}}, false, false, 4}, metric},
    {{"quadratic_grid_swap_only", grid(3, 4), 4, {PairwiseKind::quadratic, 5}, false, false, 5}, !metric},
    {{"label_costs_grid", grid(3, 4), 3, {PairwiseKind::potts, {}}, true, false, 6}, metric},
    {{"label_costs_edges", edge_list(9), 4, {PairwiseKind::linear, 2}, true, false, 7}, metric},
    {{"candidates_grid", grid(3, 4), 3, {PairwiseKind::linear, 2}, false, true, 8}, metric},
    {{"three_dimensions_six_neighbours", Shape{{2, 2, 3}, {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 0}, 3,
      {PairwiseKind::linear, 1}, false, false, 10}, metric},
    {{"pairs_three_rows_apart", grid(8, 1, {{1, 0}, {3, 0}}), 3, {PairwiseKind::potts, {}}, false, false, 11}, metric},
    {{"eight_neighbours", grid(4, 3, maxflow::grid_offsets(2, 8)), 3, {PairwiseKind::table, {}}, false, false, 12}, metric},
    // A grid move network is the grid widened by the neighbourhood's
    // reach; an offset longer than the grid gives no pair but widens it.
    {{"offset_longer_than_the_grid", grid(4, 3, {{0, 1}, {1, 0}, {0, 7}}), 3, {PairwiseKind::linear, 2}, false, true,
      13}, metric},
    {{"candidates_and_label_costs_edges", edge_list(10), 3, {PairwiseKind::table, {}}, true, true, 9}, metric},
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.recipe.name; }

class Moves : public testing::TestWithParam<MoveCase> {};

// Runs a move kind and checks what every run must satisfy: the reported
// energy is the oracle's, the progress never rises, and no single move of
// the kind (by brute force) lowers the result.
// `cycles`, when given, receives each cycle's energy and lowering moves.
template <typename value>
maxflow::labelling::Result<value> check_run(const Described<value>& d, bool expansion, maxflow::labelling::Options<value> options,
                                   std::vector<std::pair<value, int>>* cycles = nullptr)
{
    std::vector<value> progress;
    options.progress = [&](const maxflow::labelling::Cycle<value>& c) {
        EXPECT_EQ(c.cycle, static_cast<int>(progress.size()) + 1);
        progress.push_back(c.energy);
        if (cycles) cycles->emplace_back(c.energy, c.moves_lowering);
    };
    const maxflow::labelling::Result<value> r =
        expansion ? maxflow::labelling::expansion(d.problem, options) : maxflow::labelling::swap(d.problem, options);
    const value e = d.tiny.energy(r.labels);
    EXPECT_DOUBLE_EQ(static_cast<double>(r.energy.total), static_cast<double>(e));
    EXPECT_DOUBLE_EQ(static_cast<double>(r.energy.data + r.energy.pairwise + r.energy.label_costs),
                     static_cast<double>(e));
    EXPECT_EQ(r.cycles, static_cast<int>(progress.size()));
    for (std::size_t k = 1; k < progress.size(); k++) EXPECT_LE(progress[k], progress[k - 1]) << "cycle " << k + 1;
    if (!progress.empty()) {
        EXPECT_DOUBLE_EQ(static_cast<double>(progress.back()), static_cast<double>(e));
    }
    const value best = expansion ? d.tiny.best_expansion(r.labels) : d.tiny.best_swap(r.labels);
    EXPECT_GE(best, e) << "a single move still lowers the result";
    return r;
}

std::vector<int> random_labels(int cells, int labels, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<int> f(static_cast<std::size_t>(cells));
    for (int& l : f) l = static_cast<int>(random() % labels);
    return f;
}

TEST_P(Moves, ExpansionEndsWhereNoSingleExpansionLowersTheEnergy)
{
    const auto d = describe<long long>(GetParam().recipe);
    if (!GetParam().metric) {
        EXPECT_NE(d->problem.expansion_problem(), "") << "V is not a metric";
        return;
    }
    check_run(*d, true, {});
    const std::vector<int> start = random_labels(d->tiny.cells, d->tiny.labels, 17);
    maxflow::labelling::Options<long long> options;
    options.initial_labels = maxflow::GridField<int>::array(start);
    options.shuffle_seed = 5;
    check_run(*d, true, options);
}

// Moves in a given label order are the moves of the same energy with its
// labels renamed so that the order becomes the increasing one: with V a
// table (renamed with the labels) and the start given, nothing else tells
// the labels apart.
TEST(LabelOrder, IsTheOrderOfTheMoves)
{
    const Recipe recipe{"table_grid", grid(4, 4), 4, {PairwiseKind::table, {}}, false, false, 41};
    const auto d = describe<long long>(recipe);
    const std::vector<int> order = {2, 0, 3, 1};
    const int L = recipe.labels;
    const std::vector<int> start = random_labels(d->tiny.cells, L, 43);

    std::vector<int> rank(static_cast<std::size_t>(L));
    for (int k = 0; k < L; k++) rank[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
    std::vector<long long> data(d->tiny.data.size()), V(d->tiny.V.size());
    for (int c = 0; c < d->tiny.cells; c++)
        for (int k = 0; k < L; k++)
            data[static_cast<std::size_t>(c * L + k)] =
                d->tiny.data[static_cast<std::size_t>(c * L + order[static_cast<std::size_t>(k)])];
    for (int a = 0; a < L; a++)
        for (int b = 0; b < L; b++)
            V[static_cast<std::size_t>(a * L + b)] =
                d->tiny.V[static_cast<std::size_t>(order[static_cast<std::size_t>(a)] * L +
                                                   order[static_cast<std::size_t>(b)])];
    std::vector<int> renamed_start(start.size());
    for (std::size_t c = 0; c < start.size(); c++) renamed_start[c] = rank[static_cast<std::size_t>(start[c])];
    maxflow::labelling::Problem<long long> renamed = d->problem;
    renamed.data = maxflow::labelling::DataCosts<long long>::array(data.data(), data.size());
    renamed.pairwise = maxflow::labelling::Pairwise<long long>::of_table(V.data(), V.size());

    for (bool expansion : {true, false}) {
        SCOPED_TRACE(expansion ? "expansion" : "swap");
        maxflow::labelling::Options<long long> ordered, increasing;
        ordered.initial_labels = maxflow::GridField<int>::array(start);
        ordered.label_order = order;
        increasing.initial_labels = maxflow::GridField<int>::array(renamed_start);
        const maxflow::labelling::Result<long long> a = check_run(*d, expansion, ordered);
        const maxflow::labelling::Result<long long> b =
            expansion ? maxflow::labelling::expansion(renamed, increasing) : maxflow::labelling::swap(renamed, increasing);
        ASSERT_EQ(a.labels.size(), b.labels.size());
        for (std::size_t c = 0; c < a.labels.size(); c++)
            EXPECT_EQ(a.labels[c], order[static_cast<std::size_t>(b.labels[c])]) << "cell " << c;
        EXPECT_EQ(a.energy.total, b.energy.total);
        EXPECT_EQ(a.cycles, b.cycles);
    }
}

TEST_P(Moves, SwapEndsWhereNoSingleSwapLowersTheEnergy)
{
    const auto d = describe<long long>(GetParam().recipe);
    check_run(*d, false, {});
    const std::vector<int> start = random_labels(d->tiny.cells, d->tiny.labels, 23);
    maxflow::labelling::Options<long long> options;
    options.initial_labels = maxflow::GridField<int>::array(start);
    check_run(*d, false, options);
}

TEST_P(Moves, RealValuedEnergiesKeepTheGuarantees)
{
    const auto d = describe<double>(GetParam().recipe);
    if (GetParam().metric) check_run(*d, true, {});
    check_run(*d, false, {});
}

// Two threads move stripes of a grid at once, then whole-problem moves
// finish, two proposed at once. The result must keep the local optimum
// guarantee and be the same on every run; without stripes (edge lists,
// label costs) it must be one thread's result.
TEST_P(Moves, TwoThreadsGiveADeterministicLocalOptimum)
{
    const auto d = describe<long long>(GetParam().recipe);
    const bool stripes = !GetParam().recipe.shape.extents.empty() && !GetParam().recipe.label_costs;
    maxflow::labelling::Options<long long> options;
    const std::vector<int> start = random_labels(d->tiny.cells, d->tiny.labels, 31);
    options.initial_labels = maxflow::GridField<int>::array(start);
    for (bool expansion : {true, false}) {
        if (expansion && !GetParam().metric) continue;
        SCOPED_TRACE(expansion ? "expansion" : "swap");
        std::vector<std::pair<long long, int>> single_cycles, first_cycles, again_cycles;
        options.threads = 1;
        const auto single = check_run(*d, expansion, options, &single_cycles);
        options.threads = 2;
        const auto first = check_run(*d, expansion, options, &first_cycles);
        const auto again = check_run(*d, expansion, options, &again_cycles);
        EXPECT_EQ(first.labels, again.labels);
        EXPECT_EQ(first_cycles, again_cycles);
        if (!stripes) {
            EXPECT_EQ(first.labels, single.labels);
            EXPECT_EQ(first_cycles, single_cycles);
        }
    }
}

// Cells 1 and 4 of a column of 8 form a pair three rows apart; each lowers
// the energy by taking label 0 alone, and more with the other. Stripes
// closer than the pair's reach would move both at once, each counting the
// other's old label, and the tracked energy would leave the true one.
TEST(Stripes, NoTwoMovedAtOnceShareAPair)
{
    TinyEnergy<long long> t;
    t.cells = 8;
    t.labels = 3;
    const std::vector<int> start = {0, 1, 0, 0, 2, 0, 0, 0};
    for (int c = 0; c < 8; c++)
        for (int l = 0; l < 3; l++) t.data.push_back(l == start[static_cast<std::size_t>(c)] ? 0 : l == 0 ? 8 : 100);
    t.V = {0, 2, 2, 2, 0, 3, 2, 3, 0};
    std::vector<long long> weights(8, 0);
    weights[1] = 10;
    for (int c = 0; c + 3 < 8; c++) {
        t.pairs.push_back({c, c + 3});
        t.weights.push_back(weights[static_cast<std::size_t>(c)]);
    }
    maxflow::labelling::Problem<long long> problem;
    problem.labels = 3;
    problem.data = maxflow::labelling::DataCosts<long long>::array(t.data.data(), t.data.size());
    problem.pairwise = maxflow::labelling::Pairwise<long long>::of_table(t.V.data(), t.V.size());
    problem.shape = {8, 1};
    problem.neighbours = {{{3, 0}, maxflow::GridField<long long>::array(weights)}};
    maxflow::labelling::Options<long long> options;
    options.threads = 2;
    options.initial_labels = maxflow::GridField<int>::array(start);
    std::vector<long long> energies;
    options.progress = [&](const maxflow::labelling::Cycle<long long>& c) { energies.push_back(c.energy); };
    const maxflow::labelling::Result<long long> r = maxflow::labelling::expansion(problem, options);
    EXPECT_EQ(r.energy.total, t.energy(r.labels));
    EXPECT_EQ(energies.front(), t.energy(r.labels));
    EXPECT_EQ(r.energy.total, t.global_minimum());
}

// 2000 labels on 128 cells: a cycle of swaps is two million label pairs,
// most held by no cell, and on eight threads each pair meets 16 stripes.
// The stripe moves must end where no single swap lowers the energy (one
// thread's cycle from the result lowers nothing) and repeat run for run;
// on the same pairs as an edge list, whose cycles propose several whole
// moves at once, the result and every cycle's report are one thread's.
TEST(ManyLabels, ThreadedSwapsKeepTheGuaranteesAndOneThreadsOutcome)
{
    const int height = 16, width = 8, cells = height * width, L = 2000;
    std::mt19937 random(131);
    // Blocks of 4 x 4 cells share three cheap labels, so that swaps smooth them.
    std::vector<int> cheap(static_cast<std::size_t>(cells / 16) * 3);
    for (int& l : cheap) l = static_cast<int>(random() % L);
    std::vector<long long> costs(static_cast<std::size_t>(cells) * L, 30);
    for (int p = 0; p < cells; p++) {
        const int block = (p / width / 4) * (width / 4) + (p % width) / 4;
        for (int k = 0; k < 3; k++)
            costs[static_cast<std::size_t>(p) * L + static_cast<std::size_t>(cheap[static_cast<std::size_t>(block * 3 + k)])] =
                static_cast<long long>(random() % 10);
    }
    maxflow::labelling::Problem<long long> on_grid;
    on_grid.labels = L;
    on_grid.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    on_grid.shape = {height, width};
    on_grid.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4, 3);
    std::vector<int> edges;
    for (int p = 0; p < cells; p++) {
        if ((p + 1) % width) edges.insert(edges.end(), {p, p + 1});
        if (p + width < cells) edges.insert(edges.end(), {p, p + width});
    }
    maxflow::labelling::Problem<long long> on_edges = on_grid;
    on_edges.shape.clear();
    on_edges.neighbours.clear();
    on_edges.nodes = cells;
    on_edges.edges = edges.data();
    on_edges.edge_count = edges.size() / 2;
    on_edges.edge_weights = maxflow::GridField<long long>::constant(3);

    struct Run {
        maxflow::labelling::Result<long long> result;
        std::vector<std::vector<long long>> cycles;  // energy, lowering and tried moves
    };
    const auto run = [](const maxflow::labelling::Problem<long long>& problem, int threads,
                        std::optional<std::vector<int>> start = std::nullopt) {
        Run r;
        maxflow::labelling::Options<long long> options;
        options.threads = threads;
        if (start) {
            options.initial_labels = maxflow::GridField<int>::array(*start);
            options.max_cycles = 1;
        }
        options.progress = [&r](const maxflow::labelling::Cycle<long long>& c) {
            r.cycles.push_back({c.energy, c.moves_lowering, c.moves_tried});
        };
        r.result = maxflow::labelling::swap(problem, options);
        return r;
    };
    const Run threaded = run(on_grid, 8), again = run(on_grid, 8);
    EXPECT_EQ(threaded.result.labels, again.result.labels);
    EXPECT_EQ(threaded.cycles, again.cycles);
    EXPECT_GT(threaded.cycles.front()[1], 0) << "no swap lowered the energy";
    const Run check = run(on_grid, 1, threaded.result.labels);
    EXPECT_EQ(check.cycles.front()[1], 0) << "a single swap still lowers the result";
    EXPECT_EQ(check.result.labels, threaded.result.labels);

    const Run single = run(on_edges, 1), four = run(on_edges, 4);
    EXPECT_EQ(four.result.labels, single.result.labels);
    EXPECT_EQ(four.cycles, single.cycles);
    EXPECT_EQ(single.result.energy.total, maxflow::labelling::energy(on_grid, single.result.labels).total);
}

INSTANTIATE_TEST_SUITE_P(Labelling, Moves, testing::ValuesIn(move_cases),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                             return std::string(info.param.recipe.name);
                         });

// With two labels a swap covers every labelling, and so does an expansion
// from a start where every cell has the other label.
TEST(TwoLabels, OneMoveReachesTheGlobalMinimum)
{
    const Recipe recipes[] = {
        {"potts", grid(3, 4), 2, {PairwiseKind::potts, {}}, false, false, 41},
        {"table", edge_list(11), 2, {PairwiseKind::table, {}}, false, false, 42},
        {"label_costs", grid(4, 3), 2, {PairwiseKind::potts, {}}, true, false, 43},
    };
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        const auto d = describe<long long>(recipe);
        const long long minimum = d->tiny.global_minimum();
        for (unsigned seed = 0; seed < 4; seed++) {
            const std::vector<int> start = random_labels(d->tiny.cells, 2, seed);
            maxflow::labelling::Options<long long> options;
            options.max_cycles = 1;
            options.initial_labels = maxflow::GridField<int>::array(start);
            EXPECT_EQ(maxflow::labelling::swap(d->problem, options).energy.total, minimum) << "seed " << seed;
        }
        maxflow::labelling::Options<long long> options;
        options.max_cycles = 1;
        options.initial_labels = maxflow::GridField<int>::constant(0);
        EXPECT_EQ(maxflow::labelling::expansion(d->problem, options).energy.total, minimum);
    }
}

TEST(Energy, PartsAreTheOraclesAndACallbackOrSixteenBitOrListedCostsReadAsTheArray)
{
    const auto d = describe<long long>({"parts", grid(3, 4), 3, {PairwiseKind::linear, 1}, true, false, 51});
    const std::vector<int> f = random_labels(d->tiny.cells, 3, 52);
    const maxflow::labelling::Energy<long long> e = maxflow::labelling::energy(d->problem, f);
    long long data = 0;
    for (int p = 0; p < d->tiny.cells; p++) data += d->tiny.data[static_cast<std::size_t>(p * 3 + f[p])];
    long long costs = 0;
    for (int l = 0; l < 3; l++)
        if (std::find(f.begin(), f.end(), l) != f.end()) costs += d->tiny.label_costs[static_cast<std::size_t>(l)];
    EXPECT_EQ(e.data, data);
    EXPECT_EQ(e.label_costs, costs);
    EXPECT_EQ(e.total, d->tiny.energy(f));
    EXPECT_EQ(e.pairwise, e.total - data - costs);

    maxflow::labelling::Problem<long long> through_callback = d->problem;
    const std::vector<long long>& dense = d->tiny.data;
    through_callback.data = maxflow::labelling::DataCosts<long long>::function(
        [&dense](int cell, int label) { return dense[static_cast<std::size_t>(cell * 3 + label)]; });
    EXPECT_EQ(maxflow::labelling::expansion(through_callback).labels, maxflow::labelling::expansion(d->problem).labels);

    maxflow::labelling::Problem<long long> in_16_bits = d->problem;
    const std::vector<std::uint16_t> narrow(dense.begin(), dense.end());
    in_16_bits.data = maxflow::labelling::DataCosts<long long>::array(narrow.data(), narrow.size());
    EXPECT_EQ(maxflow::labelling::energy(in_16_bits, f).total, e.total);
    EXPECT_EQ(maxflow::labelling::expansion(in_16_bits).labels, maxflow::labelling::expansion(d->problem).labels);

    // Labels 0 and 2 listed per cell, label 1 left to `otherwise`, which
    // every cell's cost at 1 is made.
    maxflow::labelling::Problem<long long> listed = d->problem;
    std::vector<long long> with_otherwise = dense;
    std::vector<std::size_t> start{0};
    std::vector<std::uint16_t> labels, listed_costs;
    for (int p = 0; p < d->tiny.cells; p++) {
        with_otherwise[static_cast<std::size_t>(p * 3 + 1)] = 7;
        for (int l : {0, 2}) {
            labels.push_back(static_cast<std::uint16_t>(l));
            listed_costs.push_back(static_cast<std::uint16_t>(dense[static_cast<std::size_t>(p * 3 + l)]));
        }
        start.push_back(labels.size());
    }
    listed.data = maxflow::labelling::DataCosts<long long>::listed(start.data(), labels.data(), listed_costs.data(),
                                                          static_cast<std::size_t>(d->tiny.cells), 7);
    maxflow::labelling::Problem<long long> as_array = d->problem;
    as_array.data = maxflow::labelling::DataCosts<long long>::array(with_otherwise.data(), with_otherwise.size());
    EXPECT_EQ(maxflow::labelling::energy(listed, f).total, maxflow::labelling::energy(as_array, f).total);
    EXPECT_EQ(maxflow::labelling::expansion(listed).labels, maxflow::labelling::expansion(as_array).labels);
}

// The energy of a labelling is defined for any non-negative V; only the
// moves need V to vanish on the diagonal.
// Grid moves on 16-bit costs cut in int capacities while every capacity a
// move can form stays within 2^30, else in 64 bits. Weights of 1, close to
// that limit (capacities near 10^9) and beyond it: the labelling is always
// the one of the same costs as a 64-bit array.
TEST(Energy, SixteenBitCostsOnAGridGiveTheLabellingOfTheWideCostsAtAnyWeight)
{
    for (long long scale : {1LL, 6000000LL, 1LL << 26}) {
        const auto d = describe<long long>({"narrow", grid(6, 7), 4, {PairwiseKind::linear, 2}, false, false, 61});
        for (std::vector<long long>& w : d->weights)
            for (long long& x : w) x *= scale;
        const std::vector<std::uint16_t> narrow(d->tiny.data.begin(), d->tiny.data.end());
        maxflow::labelling::Problem<long long> in_16_bits = d->problem;
        in_16_bits.data = maxflow::labelling::DataCosts<long long>::array(narrow.data(), narrow.size());
        for (int threads : {1, 2}) {
            maxflow::labelling::Options<long long> options;
            options.threads = threads;
            const maxflow::labelling::Result<long long> wide = maxflow::labelling::expansion(d->problem, options);
            const maxflow::labelling::Result<long long> cut = maxflow::labelling::expansion(in_16_bits, options);
            EXPECT_EQ(cut.labels, wide.labels) << "weights x " << scale << ", " << threads << " threads";
            EXPECT_EQ(cut.energy.total, wide.energy.total) << "weights x " << scale << ", " << threads << " threads";
        }
    }
}

TEST(Energy, AVNotZeroOnTheDiagonalHasAnEnergyButNoMoves)
{
    auto d = describe<long long>({"diagonal", grid(3, 4), 3, {PairwiseKind::table, {}}, false, false, 53});
    d->tiny.V[0] = 5;
    d->tiny.V[4] = 2;
    EXPECT_EQ(d->problem.problem(), "");
    const std::vector<int> f = random_labels(d->tiny.cells, 3, 54);
    EXPECT_EQ(maxflow::labelling::energy(d->problem, f).total, d->tiny.energy(f));
    EXPECT_EQ(d->problem.swap_problem(), "swap moves need V to be a semi-metric: V(0, 0) = 5 is not zero");
    EXPECT_EQ(d->problem.expansion_problem(), "expansion moves need V to be a metric: V(0, 0) = 5 is not zero");
}

// Costs near the refusal bound (2^61 for the energy): every sum a move
// forms must stay inside 64 bits; the sanitizer build catches a wrap.
TEST(Energy, IntegerEnergiesJustBelowTheBoundRunExactly)
{
    auto d = describe<long long>({"large", grid(3, 4), 3, {PairwiseKind::linear, 2}, true, false, 55});
    TinyEnergy<long long>& t = d->tiny;
    for (long long& c : t.data) c <<= 51;
    for (std::vector<long long>& w : d->weights)
        for (long long& v : w) v <<= 51;
    for (long long& v : t.weights) v <<= 51;
    for (long long& h : t.label_costs) h <<= 51;
    d->problem.label_costs = t.label_costs;
    ASSERT_EQ(d->problem.problem(), "");
    for (bool expansion : {true, false}) check_run(*d, expansion, {});
}

TEST(Options, ShuffledOrdersRepeatForTheSameSeedAndStopAtTheCycleLimit)
{
    const auto d = describe<long long>({"order", grid(4, 4), 5, {PairwiseKind::linear, 3}, false, false, 61});
    maxflow::labelling::Options<long long> options;
    options.shuffle_seed = 99;
    EXPECT_EQ(maxflow::labelling::expansion(d->problem, options).labels, maxflow::labelling::expansion(d->problem, options).labels);
    options.max_cycles = 1;
    EXPECT_EQ(maxflow::labelling::expansion(d->problem, options).cycles, 1);
}

// ---- Refusals -----------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<void(maxflow::labelling::Problem<long long>&, maxflow::labelling::Options<long long>&)> spoil;
    const char* check;  // "problem", "expansion", "swap" or "options"
    const char* sentence;
};

const long long huge = 1LL << 60;
const long long not_metric[] = {0, 1, 3, 1, 0, 1, 3, 1, 0};
const long long not_symmetric[] = {0, 1, 1, 2, 0, 1, 1, 1, 0};
const long long zero_off_diagonal[] = {0, 0, 1, 0, 0, 1, 1, 1, 0};
const long long negative[] = {0, -1, 1, 1, 0, 1, 1, 1, 0};
const int loop_edge[] = {0, 1, 2, 2};

// The grid's cells as `nodes` nodes joined by the edges of loop_edge.
void on_loop_edges(maxflow::labelling::Problem<long long>& p, int nodes)
{
    p.shape.clear();
    p.neighbours.clear();
    p.nodes = nodes;
    p.edges = loop_edge;
    p.edge_count = 2;
}
const long long bad_begin[] = {0, 2, 1, 3};
// Label 0's list would run past the three cells to the start of label 1's:
// refused before any cell is read.
const long long begin_past_the_cells[] = {0, 100, 2, 3};
const int candidate_cells[] = {0, 5, 1};
// Label 0's list holds all three cells; each list below has one fault.
const long long one_list_begin[] = {0, 3, 3, 3};
const int cells_past_the_grid[] = {0, 5, 12};
const int cell_below_zero[] = {-1, 5, 6};
const int cell_repeated[] = {0, 5, 5};
auto label_0_candidates(const int* cells)
{
    return [cells](auto& p, auto&) { p.candidates = maxflow::labelling::Candidates{one_list_begin, cells, 3}; };
}
const std::uint16_t sixteen_bit_costs[35] = {};
const long long dense_costs[36] = {};
// Twelve cells with nothing listed: every cost would be `otherwise`.
const std::size_t nothing_listed[13] = {};

const Refusal refusals[] = {
    {"no_labels", [](auto& p, auto&) { p.labels = 0; }, "problem", "a problem needs at least one label, it has 0"},
    {"four_axes", [](auto& p, auto&) { p.shape = {1, 2, 3, 2}; }, "problem",
     "a grid has 2 or 3 axes, this shape has 4"},
    {"grid_and_edges", [](auto& p, auto&) { p.nodes = 12; }, "problem",
     "a problem has a grid shape or an edge list, this one has both"},
    {"offset_twice", [](auto& p, auto&) { p.neighbours.push_back({{0, -1}, maxflow::GridField<long long>::constant(1)}); },
     "problem", "neighbour 2 (offset {0, -1}) is the negation of neighbour 0: give each pair once, the other "
                "direction as its reverse weight"},
    {"short_weights", [](auto& p, auto&) { p.neighbours[0].weight.size = 5; }, "problem",
     "the weight of neighbour 0 has 5 values for a grid of 12 cells"},
    {"edge_to_itself",
     [](auto& p, auto&) { on_loop_edges(p, 12); },
     "problem", "edge 1 joins node 2 to itself"},
    {"edge_outside",
     [](auto& p, auto&) { on_loop_edges(p, 2); },
     "problem", "edge 1 (2, 2) has an end outside the 2 nodes"},
    {"short_data", [](auto& p, auto&) { p.data.size = 35; }, "problem",
     "the data costs have 35 values for 12 cells x 3 labels"},
    {"short_16_bit_data",
     [](auto& p, auto&) { p.data = maxflow::labelling::DataCosts<long long>::array(sixteen_bit_costs, 35); }, "problem",
     "the data costs have 35 values for 12 cells x 3 labels"},
    {"no_data_costs", [](auto& p, auto&) { p.data = maxflow::labelling::DataCosts<long long>{}; }, "problem",
     "the data costs have neither values nor a function"},
    {"values_and_a_function",
     [](auto& p, auto&) { p.data.callback = [](int, int) { return 0LL; }; }, "problem",
     "the data costs have 2 sources (values and a function); give one"},
    {"three_sources",
     [](auto& p, auto&) {
         p.data = maxflow::labelling::DataCosts<long long>::listed(nothing_listed, sixteen_bit_costs, sixteen_bit_costs, 12, 0);
         p.data.dense = dense_costs;
         p.data.dense16 = sixteen_bit_costs;
     },
     "problem", "the data costs have 3 sources (values, 16-bit values and listed costs); give one"},
    {"nothing_listed",
     [](auto& p, auto&) {
         p.data = maxflow::labelling::DataCosts<long long>::listed(nothing_listed, nullptr, nullptr, 12, 0);
     },
     "problem", "the listed data costs list no label for any of the 12 cells"},
    {"listed_without_starts",
     [](auto& p, auto&) {
         p.data = maxflow::labelling::DataCosts<long long>::listed(nullptr, sixteen_bit_costs, sixteen_bit_costs, 12, 0);
     },
     "problem", "the listed data costs need their starts, labels and costs for 12 cells"},
    {"negative_V", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::of_table(negative, 9); },
     "problem", "V(0, 1) is negative (-1)"},
    {"small_table", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::of_table(negative, 4); },
     "problem", "the pairwise table has 4 values for 3 x 3 labels"},
    {"zero_truncation", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::linear(0); }, "problem",
     "the truncation must be positive and finite, it is 0"},
    {"label_cost_count", [](auto& p, auto&) { p.label_costs = {1, 2}; }, "problem",
     "there are 2 label costs for 3 labels"},
    {"negative_label_cost", [](auto& p, auto&) { p.label_costs = {1, -2, 0}; }, "problem",
     "the cost of label 1 is negative (-2)"},
    {"candidates_unsorted",
     [](auto& p, auto&) { p.candidates = maxflow::labelling::Candidates{bad_begin, candidate_cells, 3}; }, "problem",
     "the candidate list of label 1 ends before it starts"},
    {"candidate_list_past_its_cells",
     [](auto& p, auto&) { p.candidates = maxflow::labelling::Candidates{begin_past_the_cells, candidate_cells, 3}; }, "problem",
     "the candidate list of label 1 ends before it starts"},
    {"candidate_past_the_grid", label_0_candidates(cells_past_the_grid), "problem",
     "candidate 12 of label 0 is not one of the 12 cells"},
    {"candidate_below_zero", label_0_candidates(cell_below_zero), "problem",
     "candidate -1 of label 0 is not one of the 12 cells"},
    {"candidate_repeated", label_0_candidates(cell_repeated), "problem",
     "the candidates of label 0 are not increasing at cell 5"},
    {"energy_beyond_64_bits", [](auto& p, auto&) { p.neighbours[1].weight = maxflow::GridField<long long>::constant(huge); },
     "problem",
     "the energy's bound (the largest data cost of every cell, weight x largest V of every pair and the label "
     "costs, summed) is 9223372036854775808, more than 2^61, which keeps the moves' sums within 64 bits"},
    {"triangle_broken", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::of_table(not_metric, 9); },
     "expansion",
     "expansion moves need V to be a metric: V(0, 2) = 3 exceeds V(0, 1) + V(1, 2) = 2 for the labels (a, b, c) = "
     "(0, 1, 2)"},
    {"quadratic_not_metric", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::quadratic(); },
     "expansion",
     "expansion moves need V to be a metric: V(0, 2) = 4 exceeds V(0, 1) + V(1, 2) = 2 for the labels (a, b, c) = "
     "(0, 1, 2)"},
    {"not_symmetric", [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::of_table(not_symmetric, 9); },
     "swap", "swap moves need V to be a semi-metric: V(0, 1) = 1 differs from V(1, 0) = 2"},
    {"zero_between_labels",
     [](auto& p, auto&) { p.pairwise = maxflow::labelling::Pairwise<long long>::of_table(zero_off_diagonal, 9); }, "swap",
     "swap moves need V to be a semi-metric: V(0, 1) is zero for two different labels"},
    {"no_threads", [](auto&, auto& o) { o.threads = 0; }, "options", "threads must be at least 1, it is 0"},
    {"too_many_threads", [](auto&, auto& o) { o.threads = 100000; }, "options",
     "threads must be at most 256, it is 100000"},
    {"initial_label_outside", [](auto&, auto& o) { o.initial_labels = maxflow::GridField<int>::constant(3); }, "options",
     "the initial label 3 is not one of the 3 labels"},
    {"order_too_short", [](auto&, auto& o) { o.label_order = {2, 0}; }, "options",
     "the label order has 2 labels; it must list each of the 3 labels once"},
    {"order_outside", [](auto&, auto& o) { o.label_order = {0, 3, 1}; }, "options",
     "the label order lists 3, which is not one of the 3 labels"},
    {"order_repeats", [](auto&, auto& o) { o.label_order = {1, 0, 1}; }, "options",
     "the label order lists 1 twice"},
    {"order_and_seed",
     [](auto&, auto& o) {
         o.label_order = {2, 1, 0};
         o.shuffle_seed = 3;
     },
     "options", "a label order and a shuffle seed exclude each other"},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithTheFirstReasonAsASentence)
{
    const auto d = describe<long long>({"base", grid(3, 4), 3, {PairwiseKind::potts, {}}, false, false, 71});
    maxflow::labelling::Problem<long long> problem = d->problem;
    maxflow::labelling::Options<long long> options;
    GetParam().spoil(problem, options);
    const std::string check = GetParam().check;
    const std::string reason = check == "problem"     ? problem.problem()
                               : check == "expansion" ? problem.expansion_problem()
                               : check == "swap"      ? problem.swap_problem()
                                                      : options.problem(problem);
    EXPECT_EQ(reason, GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(Labelling, Refused, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Truncated quadratic V is decided without walking the label triples: its
// verdict and sentence must be those of the same values given as a table,
// which are walked, around the truncation of 2 where it stops being a metric
// and with too few labels for any triple to break it.
TEST(RefusedQuadratic, AsTheSameValuesInATable)
{
    for (int L : {1, 2, 3, 4, 7})
        for (std::optional<long long> T : {std::optional<long long>(), std::optional<long long>(1),
                                           std::optional<long long>(2), std::optional<long long>(3),
                                           std::optional<long long>(5), std::optional<long long>(40)}) {
            auto d = describe<long long>({"quadratic", grid(3, 4), L, {PairwiseKind::quadratic, T}, false, false, 61});
            std::mt19937 random(62);
            const std::vector<long long> V = V_table<long long>({PairwiseKind::quadratic, T}, L, random);
            maxflow::labelling::Problem<long long> as_table = d->problem;
            as_table.pairwise = maxflow::labelling::Pairwise<long long>::of_table(V.data(), V.size());
            ASSERT_EQ(as_table.problem(), "");
            const std::string reason = d->problem.expansion_problem();
            EXPECT_EQ(reason, as_table.expansion_problem())
                << L << " labels, truncation " << (T ? std::to_string(*T) : "none");
            EXPECT_EQ(reason.empty(), L <= 2 || (T && *T <= 2)) << reason;
        }
    for (double T : {1.5, 2.0, 2.25}) {
        auto d = describe<double>({"quadratic", grid(3, 4), 4, {PairwiseKind::quadratic, 1}, false, false, 63});
        d->problem.pairwise = maxflow::labelling::Pairwise<double>::quadratic(T);
        const std::string reason = d->problem.expansion_problem();
        EXPECT_EQ(reason, T <= 2 ? "" : "expansion moves need V to be a metric: V(0, 2) = 2.25 exceeds V(0, 1) + "
                                        "V(1, 2) = 2 for the labels (a, b, c) = (0, 1, 2)")
            << "truncation " << T;
    }
}

// A table of tenths, computed as 0.1 |a - b| or |a - b| / 10, is a metric
// whose triangles and symmetry hold only up to rounding (V(0, 6) =
// 0.6000000000000001 against V(0, 1) + V(1, 6) = 0.6); the moves then keep
// their guarantees, so the checks forgive a few ulps. Beyond rounding, and
// for integers by any amount, a table stays refused.
TEST(MetricUpToRounding, FloatTablesOfTenthsPassAndRealExcessesDoNot)
{
    const int L = 12;
    auto d = describe<double>({"tenths", grid(3, 4), L, {PairwiseKind::potts, {}}, false, false, 121});
    const std::function<double(int, int)> tenths[] = {
        [](int a, int b) { return 0.1 * std::abs(a - b); },
        [](int a, int b) { return std::abs(a - b) / 10.0; },
        // Rounded the other way on one side: symmetric only up to rounding.
        [](int a, int b) { return a < b ? 0.1 * (b - a) : (a - b) * (1 - 1e-16) / 10.0; },
    };
    for (std::size_t k = 0; k < std::size(tenths); k++) {
        std::vector<double> V(static_cast<std::size_t>(L * L));
        for (int a = 0; a < L; a++)
            for (int b = 0; b < L; b++) V[static_cast<std::size_t>(a * L + b)] = tenths[k](a, b);
        maxflow::labelling::Problem<double> problem = d->problem;
        problem.pairwise = maxflow::labelling::Pairwise<double>::of_table(V.data(), V.size());
        EXPECT_EQ(problem.expansion_problem(), "") << "table " << k;
        EXPECT_EQ(problem.swap_problem(), "") << "table " << k;
        const maxflow::labelling::Result<double> r = maxflow::labelling::expansion(problem);
        EXPECT_EQ(r.energy.total, maxflow::labelling::energy(problem, r.labels).total) << "table " << k;
        double& V_02 = V[2];
        double& V_20 = V[static_cast<std::size_t>(2 * L)];
        V_02 = V_20 = 0.2000000002;
        EXPECT_NE(problem.expansion_problem().find("exceeds V(0, 1) + V(1, 2) = 0.2 for the labels (a, b, c) = "
                                                   "(0, 1, 2)"),
                  std::string::npos)
            << problem.expansion_problem();
        V_20 = 0.2;
        EXPECT_EQ(problem.swap_problem(),
                  "swap moves need V to be a semi-metric: V(0, 2) = 0.2000000002 differs from V(2, 0) = 0.2");
    }
    const long long big = 1LL << 50;
    const long long one_over[] = {0, big, 2 * big + 1, big, 0, big, 2 * big + 1, big, 0};
    auto integers = describe<long long>({"exact", grid(3, 4), 3, {PairwiseKind::potts, {}}, false, false, 122});
    integers->problem.pairwise = maxflow::labelling::Pairwise<long long>::of_table(one_over, 9);
    EXPECT_EQ(integers->problem.expansion_problem(),
              "expansion moves need V to be a metric: V(0, 2) = 2251799813685249 exceeds V(0, 1) + V(1, 2) = "
              "2251799813685248 for the labels (a, b, c) = (0, 1, 2)");
}

// Potts and the truncated formulas are decided from their parameters: a
// problem of 2^30 labels on one cell (listed costs, so no pass over them)
// is checked at once, where a walk over the label pairs would never end.
TEST(VChecks, FormulasAreDecidedWithoutAWalkOverTheLabels)
{
    const std::size_t start[] = {0, 1};
    const std::uint16_t listed_label[] = {3}, listed_cost[] = {0};
    struct Formula {
        const char* name;
        maxflow::labelling::Pairwise<long long> V;
        bool metric;
    };
    const Formula formulas[] = {
        {"potts", maxflow::labelling::Pairwise<long long>::potts(), true},
        {"linear", maxflow::labelling::Pairwise<long long>::linear(), true},
        {"truncated_linear", maxflow::labelling::Pairwise<long long>::linear(7), true},
        {"quadratic_truncated_at_2", maxflow::labelling::Pairwise<long long>::quadratic(2), true},
        {"quadratic", maxflow::labelling::Pairwise<long long>::quadratic(), false},
    };
    for (const Formula& f : formulas) {
        SCOPED_TRACE(f.name);
        maxflow::labelling::Problem<long long> problem;
        problem.labels = 1 << 30;
        problem.shape = {1, 1};
        problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4);
        problem.data = maxflow::labelling::DataCosts<long long>::listed(start, listed_label, listed_cost, 1, 1);
        problem.pairwise = f.V;
        EXPECT_EQ(problem.swap_problem(), "");
        EXPECT_EQ(problem.expansion_problem(),
                  f.metric ? "" : "expansion moves need V to be a metric: V(0, 2) = 4 exceeds V(0, 1) + V(1, 2) = 2 "
                                  "for the labels (a, b, c) = (0, 1, 2)");
    }
}

TEST(RefusedReals, NotFiniteCostsAndWeights)
{
    const auto d = describe<double>({"base", grid(3, 4), 3, {PairwiseKind::potts, {}}, false, false, 81});
    maxflow::labelling::Problem<double> problem = d->problem;
    std::vector<double> costs = d->tiny.data;
    costs[7] = std::numeric_limits<double>::quiet_NaN();
    problem.data = maxflow::labelling::DataCosts<double>::array(costs.data(), costs.size());
    EXPECT_EQ(problem.problem(), "the data cost of cell 2 at label 1 is not finite (nan)");
    problem = d->problem;
    problem.neighbours[0].weight = maxflow::GridField<double>::constant(std::numeric_limits<double>::infinity());
    EXPECT_EQ(problem.problem(), "the weight of neighbour 0 is negative or not finite (inf)");
    problem = d->problem;
    problem.label_costs = {0, 1e308, 1e308};
    EXPECT_NE(problem.problem().find("more than a double holds"), std::string::npos) << problem.problem();
}

TEST(RefusedDeathTest, EntryPointsStopWithTheSentence)
{
    const auto d = describe<long long>({"base", grid(3, 4), 3, {PairwiseKind::quadratic, {}}, false, false, 91});
    EXPECT_DEATH(maxflow::labelling::expansion(d->problem),
                 "labelling_moves\\.cpp:[0-9]+: .*expansion.*: Invalid labelling: " +
                     regex_escaped("expansion moves need V to be a metric: V(0, 2) = 4"));
    const std::vector<int> short_labelling = {0, 1};
    EXPECT_DEATH(maxflow::labelling::energy(d->problem, short_labelling),
                 regex_escaped("Invalid labelling: the labelling has 2 labels for 12 cells."));
}

// What a move throws on a worker thread reaches the caller, after every
// thread has stopped, rather than ending the process.
TEST(Failures, AnExceptionOnAWorkerThreadReachesTheCaller)
{
    const auto d = describe<long long>({"base", grid(16, 4), 3, {PairwiseKind::potts, {}}, false, false, 101});
    maxflow::labelling::Problem<long long> problem = d->problem;
    const std::thread::id caller = std::this_thread::get_id();
    const std::vector<long long>& costs = d->tiny.data;
    problem.data = maxflow::labelling::DataCosts<long long>::function([&](int p, int l) -> long long {
        if (std::this_thread::get_id() != caller) throw std::bad_alloc();
        return costs[static_cast<std::size_t>(p * 3 + l)];
    });
    maxflow::labelling::Options<long long> options;
    options.threads = 2;
    EXPECT_THROW(maxflow::labelling::expansion(problem, options), std::bad_alloc);
    EXPECT_THROW(maxflow::labelling::swap(problem, options), std::bad_alloc);
}

// AddressSanitizer reserves far more address space than it maps, so the
// tests that limit the address space do not run under it.
#ifndef UNDER_ADDRESS_SANITIZER
// How `body` ended in a child process whose address space is limited to
// what it maps now plus `headroom` bytes: its own exit code, or what else
// happened (an exit status, which is what the library's own fatal path
// gives, or a signal, which is what std::terminate gives).
template <typename Body> std::string with_headroom(std::size_t headroom, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
#ifdef __GLIBC__
        // Arenas of threads that ran before the fork keep address space
        // mapped but unused, which large blocks could fill beyond the limit.
        mallopt(M_MMAP_THRESHOLD, 64 << 10);
#endif
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
        setrlimit(RLIMIT_AS, &limit);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return "no child";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "signal " + std::to_string(WTERMSIG(status));
}

const int threw_bad_alloc = 3, threw_another = 4;

// How an expansion of `problem` ended with `headroom` bytes to spare.
std::string run_with_headroom(const maxflow::labelling::Problem<long long>& problem, int threads, std::size_t headroom)
{
    const std::string status = with_headroom(headroom, [&] {
        maxflow::labelling::Options<long long> options;
        options.threads = threads;
        options.max_cycles = 1;
        try {
            maxflow::labelling::expansion(problem, options);
        } catch (const std::bad_alloc&) {
            return threw_bad_alloc;
        } catch (...) {
            return threw_another;
        }
        return 0;
    });
    if (status == "exit status " + std::to_string(threw_bad_alloc)) return "bad_alloc";
    if (status == "exit status " + std::to_string(threw_another)) return "another exception";
    if (status == "exit status 0") return "finished";
    return status;
}

#endif

// A problem that needs some 300 MiB, run with less and less room, so that
// the allocation that fails lies in the engine's model of the description
// or in a move network: each must leave the entry point as std::bad_alloc.
// The largest room stays well below the need, since the thread library's
// arenas left by earlier threads give the child some unmeasured room.
TEST(Failures, RunningOutOfMemoryThrowsBadAlloc)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than it maps, so a limit cannot work";
#else
    const int height = 1200, width = 1000;
    std::vector<long long> costs(static_cast<std::size_t>(height * width) * 2);
    for (std::size_t i = 0; i < costs.size(); i++) costs[i] = static_cast<long long>((i * 7919) % 13);
    maxflow::labelling::Problem<long long> problem;
    problem.labels = 2;
    problem.shape = {height, width};
    problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 8, 3);
    problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    // One thread's whole-grid network takes about 330 MiB in all; two
    // threads' stripe networks about 290 MiB, but as little as 224 MiB was
    // seen to suffice, with the arenas of a loaded machine's threads.
    for (int threads : {1, 2}) {
        const std::vector<std::size_t> rooms = threads == 1 ? std::vector<std::size_t>{8, 64, 160, 224}
                                                            : std::vector<std::size_t>{8, 64, 128, 160};
        for (std::size_t mib : rooms)
            EXPECT_EQ(run_with_headroom(problem, threads, mib << 20), "bad_alloc")
                << threads << " threads, " << mib << " MiB";
    }
#endif
}

// Where no thread can start (a stack does not fit the address space), the
// calling thread runs the moves that had none, to the same result: stripe
// moves on a grid, whole moves on an edge list.
TEST(Failures, ThreadsThatCannotStartLeaveTheirMovesToTheCaller)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than it maps, so a limit cannot work";
#else
    const int same = 0, different = 5, threads_start = 6;
    for (const Shape& shape : {grid(16, 4), edge_list(12)}) {
        const auto d = describe<long long>({"base", shape, 4, {PairwiseKind::linear, 2}, false, false, 111});
        maxflow::labelling::Options<long long> options;
        options.threads = 2;
        const maxflow::labelling::Result<long long> expected = maxflow::labelling::expansion(d->problem, options);
        const std::string status = with_headroom(std::size_t(1) << 20, [&] {
            // Idle threads take the stacks the thread library keeps from
            // earlier threads and what room is left, until one cannot start.
            std::mutex mutex;
            std::condition_variable wake;
            bool released = false;
            std::vector<std::thread> idle;
            idle.reserve(1000);
            for (;;) {
                if (idle.size() == 1000) return threads_start;
                try {
                    idle.emplace_back([&] {
                        std::unique_lock<std::mutex> lock(mutex);
                        wake.wait(lock, [&] { return released; });
                    });
                } catch (const std::system_error&) {
                    break;
                }
            }
            const maxflow::labelling::Result<long long> r = maxflow::labelling::expansion(d->problem, options);
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
            }
            wake.notify_all();
            for (std::thread& t : idle) t.join();
            return r.labels == expected.labels && r.energy.total == expected.energy.total ? same : different;
        });
        EXPECT_EQ(status, "exit status " + std::to_string(same)) << (shape.nodes ? "edge list" : "grid");
    }
#endif
}

}  // namespace
