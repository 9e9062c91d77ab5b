// The labelling engine's descriptions: what V is, which descriptions are
// refused and why, the model the moves read, and the energy of a labelling.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "grid.h"
#include "instances.h"
#include "labelling.h"
#include "labelling_model.h"
#include "refusal.h"
#include "value_rules.h"

namespace maxflow::labelling {

namespace {

// Integer energies up to this bound leave room for every sum a move forms:
// a node's terminal capacity, an arc and its sister, the flow.
const long double integer_bound = 2305843009213693952.0L;  // 2^61

// A std::to_chars result is not null-terminated, so the string is built from the range it wrote.
// For a double it is the shortest text that reads back as the same value, at most 24 characters,
// and a 64-bit integer needs at most 20, so 32 bytes hold either and the error code needs no test.
template <typename T> std::string text(T v)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// Writes two labels, or the two ends of an edge, as "(2, 5)" for the refusal messages.
std::string label_pair(int a, int b) { return "(" + std::to_string(a) + ", " + std::to_string(b) + ")"; }

// The first value at `values` (count of them) that is not finite or, with
// `non_negative`, is negative; `name(i)` names value i.
template <typename value, typename Name>
std::string values_problem(const value* values, std::size_t count, bool non_negative, Name name)
{
    for (std::size_t i = 0; i < count; i++) {
        if (!maxflow::values::is_finite(values[i])) return name(i) + " is not finite (" + text(values[i]) + ")";
        if (non_negative && values[i] < 0) return name(i) + " is negative (" + text(values[i]) + ")";
    }
    return std::string();
}

}  // namespace

// Neither label is range-checked, so callers keep both in [0, labels). `labels` matters to the
// table kind alone, as its row length, and Potts ignores the truncation.
template <typename value> value Pairwise<value>::operator()(int a, int b, int labels) const
{
    switch (kind) {
    case PairwiseKind::potts: return a == b ? value(0) : value(1);
    case PairwiseKind::linear: {
        // The smaller label is subtracted from the larger, which gives the distance without a
        // sign. Labels 1 and 4 are 3 apart, and a truncation of 2 lowers that to 2.
        const value d = static_cast<value>(a > b ? a - b : b - a);
        return truncation && *truncation < d ? *truncation : d;
    }
    case PairwiseKind::quadratic: {
        // The difference becomes a `value` before it is squared, so the product is not formed in
        // int: labels 50000 apart give 2,500,000,000, which a 32-bit int cannot hold. The square
        // also removes the sign of a - b.
        const value d = static_cast<value>(a - b);
        return truncation && *truncation < d * d ? *truncation : d * d;
    }
    case PairwiseKind::table: break;
    }
    // Rows are first labels: with 4 labels, V(1, 2) is entry 1 * 4 + 2 = 6. The factors are
    // widened before the multiplication so that a large table does not overflow int.
    return table[static_cast<std::size_t>(a) * static_cast<std::size_t>(labels) + static_cast<std::size_t>(b)];
}

// Gives the same constant weight to every offset that grid_offsets returns. The weight is not
// checked here; Problem::problem() does that once the neighbours are part of a problem.
template <typename value> std::vector<Neighbour<value>> neighbourhood(int rank, int connectivity, value weight)
{
    // The loop below binds to the temporary vector of offsets, which lives until the loop ends, so
    // each offset can be moved out rather than copied.
    std::vector<Neighbour<value>> result;
    for (std::vector<int>& offset : grid_offsets(rank, connectivity))
        result.push_back(Neighbour<value>{std::move(offset), GridField<value>::constant(weight)});
    return result;
}

// ---- Validation ---------------------------------------------------------------

namespace {

template <typename value> std::string neighbourhood_problem(const Problem<value>& p)
{
    if (!p.shape.empty()) {
        if (p.edges || p.edge_count || p.nodes)
            return "a problem has a grid shape or an edge list, this one has both";
        const std::string shape_problem = grid_shape_problem(p.shape);
        if (!shape_problem.empty()) return shape_problem;
        const long long cells = grid_cell_count(p.shape);
        for (std::size_t k = 0; k < p.neighbours.size(); k++) {
            std::string problem = grid_offset_problem(
                k, p.shape.size(), [&p](std::size_t j) -> const std::vector<int>& { return p.neighbours[j].offset; });
            if (problem.empty())
                problem = maxflow::detail::field_problem("the weight of neighbour " + std::to_string(k),
                                                     p.neighbours[k].weight, cells);
            if (!problem.empty()) return problem;
        }
        return std::string();
    }
    if (p.nodes <= 0)
        return "a problem needs a grid shape or a positive node count, it has " + std::to_string(p.nodes) + " nodes";
    if (!p.edges && p.edge_count) return "the problem has " + std::to_string(p.edge_count) + " edges but no edge array";
    for (std::size_t k = 0; k < p.edge_count; k++) {
        const int a = p.edges[2 * k], b = p.edges[2 * k + 1];
        if (a < 0 || a >= p.nodes || b < 0 || b >= p.nodes)
            return "edge " + std::to_string(k) + " " + label_pair(a, b) + " has an end outside the " +
                   std::to_string(p.nodes) + " nodes";
        if (a == b) return "edge " + std::to_string(k) + " joins node " + std::to_string(a) + " to itself";
    }
    const GridField<value>& w = p.edge_weights;
    if (!w.data) {
        if (w.size) return "edge_weights has a size of " + std::to_string(w.size) + " but no data";
        return values_problem(&w.value, 1, true, [](std::size_t) { return std::string("the edge weight"); });
    }
    if (w.size != p.edge_count)
        return "edge_weights has " + std::to_string(w.size) + " values for " + std::to_string(p.edge_count) + " edges";
    return values_problem(w.data, w.size, true,
                          [](std::size_t k) { return "the weight of edge " + std::to_string(k); });
}

// Whether the data costs name exactly one source, and a listed source all
// of its arrays: the engine reads one source, and a second one would be
// silently ignored.
template <typename value> std::string data_source_problem(const DataCosts<value>& d, int cells)
{
    const bool listed = d.listed_start || d.listed_labels || d.listed_costs;
    const std::pair<bool, const char*> sources[] = {
        {d.dense != nullptr, "values"},
        {d.dense16 != nullptr, "16-bit values"},
        {listed, "listed costs"},
        {static_cast<bool>(d.callback), "a function"},
    };
    std::vector<const char*> named;
    for (const auto& [given, name] : sources)
        if (given) named.push_back(name);
    if (named.empty()) return "the data costs have neither values nor a function";
    if (named.size() > 1) {
        std::string list = named[0];
        for (std::size_t k = 1; k < named.size(); k++)
            list += (k + 1 < named.size() ? ", " : " and ") + std::string(named[k]);
        return "the data costs have " + std::to_string(named.size()) + " sources (" + list + "); give one";
    }
    if (!listed) return std::string();
    if (d.listed_start && d.size == static_cast<std::size_t>(cells) && d.listed_start[cells] == 0)
        return "the listed data costs list no label for any of the " + std::to_string(cells) + " cells";
    if (!d.listed_start || !d.listed_labels || !d.listed_costs || d.size != static_cast<std::size_t>(cells))
        return "the listed data costs need their starts, labels and costs for " + std::to_string(cells) + " cells";
    return std::string();
}

// The data costs' size, then, in one pass over them (a callback may be
// costly), their first value that is not finite; `largest` receives the sum
// over cells of the largest |D_p(l)|, for the energy's bound.
template <typename value> std::string data_problem(const Problem<value>& p, int cells, long double& largest)
{
    std::string reason = data_source_problem(p.data, cells);
    if (!reason.empty()) return reason;
    const std::size_t expected = static_cast<std::size_t>(cells) * static_cast<std::size_t>(p.labels);
    if ((p.data.dense || p.data.dense16) && p.data.size != expected)
        return "the data costs have " + std::to_string(p.data.size) + " values for " + std::to_string(cells) +
               " cells x " + std::to_string(p.labels) + " labels";
    // 16-bit costs are finite, non-negative and bounded by their type, far
    // below the limit: no pass over them.
    if (p.data.dense16 || p.data.listed_labels) {
        largest = 65535.0L * cells;
        return std::string();
    }
    largest = 0;
    for (int c = 0; c < cells; c++) {
        long double cell_largest = 0;
        for (int l = 0; l < p.labels; l++) {
            const value v = detail::data_cost(p, c, l);
            if (!maxflow::values::is_finite(v))
                return "the data cost of cell " + std::to_string(c) + " at label " + std::to_string(l) +
                       " is not finite (" + text(v) + ")";
            cell_largest = std::max(cell_largest, std::fabs(static_cast<long double>(v)));
        }
        largest += cell_largest;
    }
    return std::string();
}

template <typename value> std::string pairwise_problem(const Problem<value>& p)
{
    const Pairwise<value>& V = p.pairwise;
    if (V.kind == PairwiseKind::table) {
        const std::size_t expected = static_cast<std::size_t>(p.labels) * static_cast<std::size_t>(p.labels);
        if (!V.table || V.table_size != expected)
            return "the pairwise table has " + std::to_string(V.table ? V.table_size : 0) + " values for " +
                   std::to_string(p.labels) + " x " + std::to_string(p.labels) + " labels";
        return values_problem(V.table, V.table_size, true, [&p](std::size_t i) {
            return "V" + label_pair(static_cast<int>(i / p.labels), static_cast<int>(i % p.labels));
        });
    }
    if (V.kind == PairwiseKind::potts || !V.truncation) return std::string();
    if (!maxflow::values::is_finite(*V.truncation) || !(*V.truncation > 0))
        return "the truncation must be positive and finite, it is " + text(*V.truncation);
    return std::string();
}

// An empty vector means that labels cost nothing; otherwise there must be one cost per label.
template <typename value> std::string label_cost_problem(const Problem<value>& p)
{
    if (p.label_costs.empty()) return std::string();
    if (p.label_costs.size() != static_cast<std::size_t>(p.labels))
        return "there are " + std::to_string(p.label_costs.size()) + " label costs for " + std::to_string(p.labels) +
               " labels";
    return values_problem(p.label_costs.data(), p.label_costs.size(), true,
                          [](std::size_t l) { return "the cost of label " + std::to_string(l); });
}

// `begin` holds labels + 1 starts, and label l owns cells[begin[l]] up to but not including
// cells[begin[l + 1]]. Lists must be strictly increasing because Model::offers searches them by
// bisection. With starts 0, 2, 2, 5, label 1 has no candidates, which is allowed.
std::string candidates_problem(const Candidates& c, int labels, int cells)
{
    if (!c.begin) return "the candidates have no list starts";
    if (c.begin[0] != 0) return "the candidates of label 0 start at " + std::to_string(c.begin[0]) + ", not at 0";
    if (c.begin[labels] != static_cast<long long>(c.cell_count))
        return "the candidate lists end at " + std::to_string(c.begin[labels]) + " but there are " +
               std::to_string(c.cell_count) + " candidate cells";
    if (!c.cells && c.cell_count) return "the candidates have no cell array";
    // Every list's bounds first: with the first and last starts checked,
    // non-decreasing starts keep every list within the cell array, so no
    // list is read past its end.
    for (int l = 0; l < labels; l++)
        if (c.begin[l + 1] < c.begin[l])
            return "the candidate list of label " + std::to_string(l) + " ends before it starts";
    for (int l = 0; l < labels; l++) {
        if (c.begin[l + 1] == c.begin[l]) continue;
        // An increasing list lies within the cells when its ends do; that
        // test takes no branch per cell. A list that fails it is walked
        // cell by cell, for the first fault.
        bool increasing = true;
        for (long long i = c.begin[l] + 1; i < c.begin[l + 1]; i++) increasing &= c.cells[i] > c.cells[i - 1];
        // The ends are read only after empty lists have been skipped. For a single candidate both
        // ends are the same cell, and the loop above has left `increasing` true.
        if (increasing && c.cells[c.begin[l]] >= 0 && c.cells[c.begin[l + 1] - 1] < cells) continue;
        // The range is tested before the order, so a cell that breaks both rules is reported as
        // out of range. The list 2, 5, 5 fails at its second 5, because duplicates are not
        // increasing.
        for (long long i = c.begin[l]; i < c.begin[l + 1]; i++) {
            const int cell = c.cells[i];
            if (cell < 0 || cell >= cells)
                return "candidate " + std::to_string(cell) + " of label " + std::to_string(l) + " is not one of the " +
                       std::to_string(cells) + " cells";
            if (i > c.begin[l] && cell <= c.cells[i - 1])
                return "the candidates of label " + std::to_string(l) + " are not increasing at cell " +
                       std::to_string(cell);
        }
    }
    return std::string();
}

// An integer energy must stay within 2^61; a real one finite with room to spare.
// `bound` holds the data costs' part of the bound.
template <typename value> std::string bound_problem(const Problem<value>& p, long double bound)
{
    // The sum runs in long double so that it can pass the limit of the value type and still be
    // compared with it. largest_V reads the whole table and for_each_pair the weights, so both
    // must have been validated before.
    const long double V = static_cast<long double>(detail::largest_V(p));
    // Each pair is charged as if it had the costliest labels. Two cells with largest costs of 10,
    // one pair of weight 3, a largest V of 4 and label costs summing to 5 give 20 + 12 + 5 = 37.
    detail::for_each_pair(p, [&](int, int, value w, int) { bound += static_cast<long double>(w) * V; });
    // All label costs count, as a labelling may use every label.
    for (value h : p.label_costs) bound += static_cast<long double>(h);
    const long double limit = std::is_floating_point_v<value>
                                  ? static_cast<long double>(std::numeric_limits<value>::max()) / 4
                                  : integer_bound;
    if (bound > limit)
        return "the energy's bound (the largest data cost of every cell, weight x largest V of every pair and "
               "the label costs, summed) is " + text(static_cast<double>(bound)) + ", more than " +
               (std::is_floating_point_v<value> ? "a double holds with room for the moves' sums"
                                                : "2^61, which keeps the moves' sums within 64 bits");
    return std::string();
}

// The sentence for the first pair of a table breaking V(a, b) = V(b, a)
// (up to rounding, by the one rule value_rules.h keeps) or V(a, b) = 0
// exactly when a = b, or an empty one. Potts and the truncated formulas
// keep both for any positive truncation, which validate() has checked: only
// tables are walked, and the sentence is built for the failing pair alone.
template <typename value> std::string semi_metric_problem(const Problem<value>& p, const char* move, const char* needs)
{
    if (p.pairwise.kind != PairwiseKind::table) return std::string();
    const std::size_t L = static_cast<std::size_t>(p.labels);
    const value* const V = p.pairwise.table;
    for (std::size_t a = 0; a < L; a++)
        for (std::size_t b = a; b < L; b++) {
            const value ab = V[a * L + b], ba = V[b * L + a];
            const bool symmetric = maxflow::values::equal_up_to_rounding(ab, ba);
            if (symmetric && (a == b ? ab == 0 : ab > 0)) continue;
            const int i = static_cast<int>(a), j = static_cast<int>(b);
            const std::string prefix = std::string(move) + " moves need V to be " + needs + ": ";
            if (!symmetric)
                return prefix + "V" + label_pair(i, j) + " = " + text(ab) + " differs from V" + label_pair(j, i) +
                       " = " + text(ba);
            if (a == b) return prefix + "V" + label_pair(i, i) + " = " + text(ab) + " is not zero";
            return prefix + "V" + label_pair(i, j) + " is zero for two different labels";
        }
    return std::string();
}

}  // namespace

template <typename value> std::string Problem<value>::validate() const
{
    if (labels < 1) return "a problem needs at least one label, it has " + std::to_string(labels);
    std::string reason = neighbourhood_problem(*this);
    if (!reason.empty()) return reason;
    const int cells = cell_count();
    reason = pairwise_problem(*this);
    if (reason.empty()) reason = label_cost_problem(*this);
    if (reason.empty() && candidates) reason = candidates_problem(*candidates, labels, cells);
    long double data_bound = 0;
    if (reason.empty()) reason = data_problem(*this, cells, data_bound);
    if (reason.empty()) reason = bound_problem(*this, data_bound);
    return reason;
}

namespace {

// Whether V(a, c) <= V(a, b) + V(b, c), up to the rounding of a floating V.
// V is non-negative, so an integer V(a, c) - V(a, b) cannot wrap where the
// sum could.
template <typename value> bool keeps_triangle(value ac, value ab, value bc)
{
    if constexpr (std::is_integral_v<value>) return ac - ab <= bc;
    else return maxflow::values::at_most_up_to_rounding(ac, ab + bc);
}

// The sentence for a triple (a, b, c) with V(a, c) > V(a, b) + V(b, c), or
// an empty one when the triple keeps the triangle inequality.
template <typename value> std::string triangle_problem(const Problem<value>& p, int a, int b, int c)
{
    const int L = p.labels;
    const value ac = p.pairwise(a, c, L), ab = p.pairwise(a, b, L), bc = p.pairwise(b, c, L);
    if (keeps_triangle(ac, ab, bc)) return std::string();
    return "expansion moves need V to be a metric: V" + label_pair(a, c) + " = " + text(ac) + " exceeds V" +
           label_pair(a, b) + " + V" + label_pair(b, c) + " = " + text(ab + bc) + " for the labels (a, b, c) = (" +
           std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")";
}

}  // namespace

template <typename value> std::string Problem<value>::validate_for_expansion() const
{
    std::string reason = validate();
    if (reason.empty()) reason = semi_metric_problem(*this, "expansion", "a metric");
    // Potts and truncated linear are metrics whatever the truncation.
    if (!reason.empty() || pairwise.kind == PairwiseKind::potts || pairwise.kind == PairwiseKind::linear)
        return reason;
    const int L = labels;
    if (pairwise.kind == PairwiseKind::quadratic) {
        // A triple can break the triangle inequality only with b strictly
        // between a and c (else V(a, b) or V(b, c) alone covers V(a, c)),
        // so with three labels or more. Then V(a, b) + V(b, c) >= 2 min(1, T),
        // which is at least T >= V(a, c) when T <= 2. When T > 2 (or V is
        // untruncated), (0, 1, 2) breaks it, min(4, T) against 2, and is
        // the first broken triple of the walk tables take (a, then b, then
        // c increasing): with a = 0, no b below 1 lies between. So that
        // triple alone decides, whatever the number of labels.
        return L >= 3 ? triangle_problem(*this, 0, 1, 2) : std::string();
    }
    // A table: every triple, read in place, in L^3 steps.
    const std::size_t n = static_cast<std::size_t>(L);
    const value* const V = pairwise.table;
    for (std::size_t a = 0; a < n; a++)
        for (std::size_t b = 0; b < n; b++) {
            const value ab = V[a * n + b];
            const value* const from_a = V + a * n;
            const value* const from_b = V + b * n;
            for (std::size_t c = 0; c < n; c++)
                if (!keeps_triangle(from_a[c], ab, from_b[c]))
                    return triangle_problem(*this, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
        }
    return std::string();
}

template <typename value> std::string Problem<value>::validate_for_swap() const
{
    std::string reason = validate();
    if (reason.empty()) reason = semi_metric_problem(*this, "swap", "a semi-metric");
    return reason;
}

template <typename value> std::string Problem<value>::validate_labels(const int* labelling, std::size_t count) const
{
    const std::size_t cells = static_cast<std::size_t>(cell_count());
    if (count != cells)
        return "the labelling has " + std::to_string(count) + " labels for " + std::to_string(cells) + " cells";
    if (!labelling && count) return "the labelling has no data";
    for (std::size_t p = 0; p < count; p++)
        if (labelling[p] < 0 || labelling[p] >= labels)
            return "the label " + std::to_string(labelling[p]) + " of cell " + std::to_string(p) +
                   " is not one of the " + std::to_string(labels) + " labels";
    return std::string();
}

template <typename value> int Problem<value>::cell_count() const
{
    if (shape.empty()) return nodes;
    return static_cast<int>(grid_cell_count(shape));
}

template <typename value> std::string Options<value>::validate(const Problem<value>& p) const
{
    if (threads < 1) return "threads must be at least 1, it is " + std::to_string(threads);
    // Far fewer threads already gain nothing (whole cycles use no more than
    // the cores); a larger count is a mistake, refused before it starts
    // thousands of threads, each with a stack and stripe networks.
    if (threads > max_threads)
        return "threads must be at most " + std::to_string(max_threads) + ", it is " + std::to_string(threads);
    if (max_cycles < 0) return "max_cycles must be 0 (no limit) or positive, it is " + std::to_string(max_cycles);
    if (!label_order.empty()) {
        if (shuffle_seed) return "a label order and a shuffle seed exclude each other";
        if (label_order.size() != static_cast<std::size_t>(p.labels))
            return "the label order has " + std::to_string(label_order.size()) + " labels; it must list each of the " +
                   std::to_string(p.labels) + " labels once";
        std::vector<char> seen(static_cast<std::size_t>(p.labels), 0);
        for (const int l : label_order) {
            if (l < 0 || l >= p.labels)
                return "the label order lists " + std::to_string(l) + ", which is not one of the " +
                       std::to_string(p.labels) + " labels";
            if (seen[static_cast<std::size_t>(l)]++) return "the label order lists " + std::to_string(l) + " twice";
        }
    }
    if (!initial_labels) return std::string();
    const GridField<int>& start = *initial_labels;
    if (start.data) return p.validate_labels(start.data, start.size);
    if (start.size) return "the initial labels have a size of " + std::to_string(start.size) + " but no data";
    if (start.value < 0 || start.value >= p.labels)
        return "the initial label " + std::to_string(start.value) + " is not one of the " + std::to_string(p.labels) +
               " labels";
    return std::string();
}

// ---- The model -----------------------------------------------------------------

namespace detail {

// Lays all links in one array, grouped by cell, in two walks over the pairs: the first counts
// links per cell, the second places them. Only a reference to the described problem is kept, so
// that problem must outlive the model.
template <typename value>
Model<value>::Model(const Problem<value>& described) : problem(described), cell_total(described.cell_count())
{
    link_start.assign(static_cast<std::size_t>(cell_total) + 1, 0);
    // Pairs of zero weight add nothing to an energy and get no links. Both walks must apply the
    // same test, or the second would write past the space the first one counted.
    for_each_pair(problem, [&](int p, int q, value w, int) {
        if (w > 0) {
            // Counts go one entry past their cell so that the running sum turns them into starts.
            // For 3 cells and the edges 0-1 and 0-2 the counts 0, 2, 1, 1 become 0, 2, 3, 4: cell
            // 0 owns links 0 and 1, and the last entry is the total.
            link_start[static_cast<std::size_t>(p) + 1]++;
            link_start[static_cast<std::size_t>(q) + 1]++;
        }
    });
    for (std::size_t c = 0; c < static_cast<std::size_t>(cell_total); c++) link_start[c + 1] += link_start[c];
    links.resize(link_start.back());
    // Write positions that advance as links are placed; link_start itself must stay unchanged for
    // links_begin and links_end.
    std::vector<std::size_t> next(link_start.begin(), link_start.end() - 1);
    for_each_pair(problem, [&](int p, int q, value w, int k) {
        if (w > 0) {
            // The two ends get opposite directions: a pair of offset 1 is direction 2 at p and 3
            // at q.
            links[next[static_cast<std::size_t>(p)]++] = Link{q, k < 0 ? -1 : 2 * k, w};
            links[next[static_cast<std::size_t>(q)]++] = Link{p, k < 0 ? -1 : 2 * k + 1, w};
        }
    });
    // The table grows with the square of the labels and takes 8 MB at 1024. Above that V_table
    // stays empty, which is how with_V knows to use the formula.
    if (problem.labels <= max_table_labels) {
        V_table.resize(static_cast<std::size_t>(problem.labels) * static_cast<std::size_t>(problem.labels));
        for (int a = 0; a < problem.labels; a++)
            for (int b = 0; b < problem.labels; b++)
                V_table[static_cast<std::size_t>(a) * static_cast<std::size_t>(problem.labels) +
                        static_cast<std::size_t>(b)] = problem.pairwise(a, b, problem.labels);
    }
    // A 4 x 5 x 6 grid has 4 slabs of 30 cells. The reach is the largest absolute first offset, so
    // it tells how many slabs apart two neighbours can lie. For an edge list all three stay 0.
    if (!problem.shape.empty()) {
        slabs = problem.shape[0];
        cells_per_slab = cell_total / slabs;
        for (const Neighbour<value>& n : problem.neighbours)
            first_axis_reach = std::max(first_axis_reach, std::abs(n.offset[0]));
    }
}

// Without candidates any label may go to any cell. Otherwise the bisection depends on the
// increasing order that candidates_problem enforces, and an empty list offers its label to no
// cell.
template <typename value> bool Model<value>::offers(int l, int p) const
{
    return !has_candidates() || std::binary_search(candidates_begin(l), candidates_end(l), p);
}

// Looks at data costs alone, not at pairs, label costs or candidates. The strict comparison keeps
// the earlier label on ties: costs 4, 2, 2 choose label 1.
template <typename value> std::vector<int> Model<value>::cheapest_labels() const
{
    std::vector<int> result(static_cast<std::size_t>(cell_total));
    for (int p = 0; p < cell_total; p++) {
        int best = 0;
        value best_cost = data(p, 0);
        for (int l = 1; l < labels(); l++) {
            const value cost = data(p, l);
            if (cost < best_cost) {
                best = l;
                best_cost = cost;
            }
        }
        result[static_cast<std::size_t>(p)] = best;
    }
    return result;
}

// The labels serve as indices without a check, so the caller must have passed them through
// labels_problem or produced them within range.
template <typename value> Energy<value> Model<value>::energy(const int* labelling) const
{
    Energy<value> e;
    std::vector<char> used(static_cast<std::size_t>(labels()), 0);
    with_V([&](auto V) {
        for (int p = 0; p < cell_total; p++) {
            const int f = labelling[p];
            used[static_cast<std::size_t>(f)] = 1;
            e.data += data(p, f);
            // A pair is linked at both of its cells, so it is counted only from the lower-numbered
            // one; without that test each pair would be paid twice.
            for (const Link *link = links_begin(p), *end = links_end(p); link != end; ++link)
                if (link->cell > p) e.pairwise += link->weight * V(f, labelling[link->cell]);
        }
    });
    // A label's cost is paid once however many cells use it: labels 0, 2, 2 with costs 5, 6, 7 pay
    // 5 + 7 = 12.
    for (int l = 0; l < labels(); l++)
        if (used[static_cast<std::size_t>(l)]) e.label_costs += label_cost(l);
    e.total = e.data + e.pairwise + e.label_costs;
    return e;
}

}  // namespace detail

template <typename value>
std::string energy(const Problem<value>& problem, const int* labels, std::size_t count, Energy<value>& result)
{
    std::string reason = problem.validate();
    if (reason.empty()) reason = problem.validate_labels(labels, count);
    if (reason.empty()) result = detail::Model<value>(problem).energy(labels);
    return reason;
}

template <typename value> Energy<value> energy(const Problem<value>& problem, const int* labels, std::size_t count)
{
    Energy<value> result;
    const std::string reason = energy(problem, labels, count, result);
    if (!reason.empty()) maxflow::detail::refuse("labelling", reason, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return result;
}

template <typename value> Energy<value> energy(const Problem<value>& problem, const std::vector<int>& labels)
{
    return energy(problem, labels.data(), labels.size());
}

#define MAXFLOW_LABELLING_VALUE(value)                                                              \
    template struct Pairwise<value>;                                                                \
    template struct Problem<value>;                                                                 \
    template struct Options<value>;                                                                 \
    template class detail::Model<value>;                                                            \
    template std::vector<Neighbour<value>> neighbourhood(int, int, value);                          \
    template Energy<value> energy(const Problem<value>&, const std::vector<int>&);                  \
    template Energy<value> energy(const Problem<value>&, const int*, std::size_t);                  \
    template std::string energy(const Problem<value>&, const int*, std::size_t, Energy<value>&);
MAXFLOW_FOR_EACH_LABELLING_VALUE(MAXFLOW_LABELLING_VALUE)
#undef MAXFLOW_LABELLING_VALUE

}  // namespace maxflow::labelling
