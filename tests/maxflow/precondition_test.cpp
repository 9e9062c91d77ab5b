// Every precondition of the library's public operations stops the process
// with a report naming the failed expression. This file is built twice, with
// and without NDEBUG: the checks guard memory safety and must not depend on
// how a client compiles.
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "death_patterns.h"
#include "maxflow/graph.h"

namespace {

// Besides being short, these names contain no commas. Inside a macro argument such as the block
// given to EXPECT_DEATH, the commas of Graph<int, int, int> would split the argument.
typedef Graph<int, int, int> IntGraph;
typedef Graph<short, int, int> ShortGraph;
typedef Graph<float, float, float> FloatGraph;
typedef Graph<double, double, double> DoubleGraph;

// Namespace-scope constants can be used in the table's lambdas without a capture. NaN makes every
// ordered comparison false, so `cap >= 0` already rejects a NaN capacity, while infinity passes
// that test and needs is_finite.
const float float_nan = std::numeric_limits<float>::quiet_NaN();
const float float_infinity = std::numeric_limits<float>::infinity();
const float float_max = std::numeric_limits<float>::max();
const double double_infinity = std::numeric_limits<double>::infinity();

// One way to break a precondition. `violate` is a plain function pointer, so only a lambda without
// captures converts to it, and each one has to build its own graph. `function` and `expression`
// say which check must report.
struct PreconditionCase {
    const char* name;
    void (*violate)();
    const char* function;
    const char* expression;
};

class Precondition : public testing::TestWithParam<PreconditionCase> {};

TEST_P(Precondition, StopsWithItsExpression)
{
    const PreconditionCase& c = GetParam();
    // The violation runs in a child process, so its death does not end the test run. The test
    // fails if the call returns, or if the process dies with output that does not match the
    // pattern.
    EXPECT_DEATH(c.violate(), failed_check("graph", c.function, c.expression));
}

// Two nodes and nothing else.
template <class G> struct TwoNodes : G {
    // Ids 0 and 1 are valid, which makes -1 and 2 the nearest invalid ones on either side.
    // Deriving from G lets a case build the graph and call the operation in one expression. The
    // G:: qualifier is needed because names in a dependent base are not found by unqualified
    // lookup.
    TwoNodes() : G(2, 1) { G::add_node(2); }
};

// Two nodes joined by one edge of capacities 100 and 100.
template <class G> struct OneEdge : TwoNodes<G> {
    // The nodes exist by now, since the TwoNodes constructor runs first. The pair sums to 200,
    // well inside a short, so building the edge breaks no check itself.
    OneEdge() { G::add_edge(0, 1, 100, 100); }
};

// This and edit_range state the same condition and differ only in spacing: the expected text
// follows the spelling used in the function that reports it.
const char* const node_range = "i >= 0 && i < node_num";
const char* const edit_range = "i>=0 && i<node_num";
const char* const arc_range = "a >= arcs && a < arc_last";
// A bad id and a valid but unlisted node fail the same expression. The range operands come first,
// so && stops before nodes[i] is read with a bad index.
const char* const listed = "i>=0 && i<node_num && nodes[i].is_in_changed_list";

// Where a call breaks several checks at once, the row expects the one that is tested first; the
// NaN rows with a bad id or no arcs pin down that the range check precedes is_finite.
const PreconditionCase precondition_cases[] = {
    {"AddNodeOfNone", [] { TwoNodes<IntGraph>().add_node(0); }, "add_node", "num > 0"},
    {"AddNodeOfNegativeCount", [] { TwoNodes<IntGraph>().add_node(-3); }, "add_node", "num > 0"},

    {"EdgeFromNegativeId", [] { TwoNodes<IntGraph>().add_edge(-1, 1, 1, 1); }, "add_edge", "_i >= 0 && _i < node_num"},
    {"EdgeFromIdPastTheEnd", [] { TwoNodes<IntGraph>().add_edge(2, 1, 1, 1); }, "add_edge", "_i >= 0 && _i < node_num"},
    {"EdgeToNegativeId", [] { TwoNodes<IntGraph>().add_edge(0, -1, 1, 1); }, "add_edge", "_j >= 0 && _j < node_num"},
    {"EdgeToIdPastTheEnd", [] { TwoNodes<IntGraph>().add_edge(0, 2, 1, 1); }, "add_edge", "_j >= 0 && _j < node_num"},
    {"EdgeFromANodeToItself", [] { TwoNodes<IntGraph>().add_edge(1, 1, 1, 1); }, "add_edge", "_i != _j"},
    {"EdgeWithNegativeCapacity", [] { TwoNodes<IntGraph>().add_edge(0, 1, -1, 1); }, "add_edge", "cap >= 0"},
    {"EdgeWithNegativeReverseCapacity", [] { TwoNodes<IntGraph>().add_edge(0, 1, 1, -1); }, "add_edge", "rev_cap >= 0"},
    {"ShortEdgeWithNegativeCapacity", [] { TwoNodes<Graph<short, int, int>>().add_edge(0, 1, -1, 0); }, "add_edge", "cap >= 0"},
    {"FloatEdgeWithNaNCapacity",
     [] { TwoNodes<Graph<float, float, float>>().add_edge(0, 1, std::numeric_limits<float>::quiet_NaN(), 0); },
     "add_edge", "cap >= 0"},
    {"DoubleEdgeWithNaNReverseCapacity",
     [] { TwoNodes<Graph<double, double, double>>().add_edge(0, 1, 0, std::numeric_limits<double>::quiet_NaN()); },
     "add_edge", "rev_cap >= 0"},
    {"FloatEdgeWithInfiniteCapacity", [] { TwoNodes<FloatGraph>().add_edge(0, 1, float_infinity, 0); }, "add_edge", "is_finite(cap)"},
    {"DoubleEdgeWithInfiniteReverseCapacity", [] { TwoNodes<DoubleGraph>().add_edge(0, 1, 1, double_infinity); }, "add_edge", "is_finite(rev_cap)"},
    // The solver moves residual between the two arcs of a pair, so their sum must fit.
    {"ShortEdgeWhosePairSumOverflows", [] { TwoNodes<ShortGraph>().add_edge(0, 1, 30000, 30000); }, "add_edge", "can_add(cap, rev_cap)"},
    {"IntEdgeWhosePairSumOverflows", [] { TwoNodes<IntGraph>().add_edge(0, 1, 1, INT_MAX); }, "add_edge", "can_add(cap, rev_cap)"},
    {"FloatEdgeWhosePairSumIsInfinite", [] { TwoNodes<FloatGraph>().add_edge(0, 1, float_max, float_max); }, "add_edge", "can_add(cap, rev_cap)"},
    // The checks run in order, so the first violated one is reported.
    {"EdgeChecksTheTailFirst", [] { TwoNodes<IntGraph>().add_edge(5, 5, -1, -1); }, "add_edge", "_i >= 0 && _i < node_num"},
    {"EdgeChecksTheLoopBeforeCapacities", [] { TwoNodes<IntGraph>().add_edge(1, 1, -1, -1); }, "add_edge", "_i != _j"},

    {"TweightsOnNegativeId", [] { TwoNodes<IntGraph>().add_tweights(-1, 1, 1); }, "add_tweights", node_range},
    {"TweightsOnIdPastTheEnd", [] { TwoNodes<Graph<double, double, double>>().add_tweights(2, 1, 1); }, "add_tweights", node_range},
    {"TweightsNaNOnIdPastTheEnd", [] { TwoNodes<FloatGraph>().add_tweights(2, float_nan, 1); }, "add_tweights", node_range},
    {"FloatTweightsWithNaNFromTheSource", [] { TwoNodes<FloatGraph>().add_tweights(0, float_nan, 2); }, "add_tweights", "is_finite(source_cap)"},
    {"DoubleTweightsWithInfinityToTheSink", [] { TwoNodes<DoubleGraph>().add_tweights(0, 2, double_infinity); }, "add_tweights", "is_finite(sink_cap)"},
    {"TweightsSourceSumOverflows",
     [] {
         // The first call leaves a residual of INT_MAX from the source. The second then needs 1 +
         // 2147483647, one more than an int holds.
         TwoNodes<IntGraph> g;
         g.add_tweights(0, INT_MAX, 0);
         g.add_tweights(0, 1, 0);
     },
     "add_tweights", "can_add(source_cap, residual)"},
    {"TweightsSinkSumOverflows",
     [] {
         // The mirror case: the residual is -2147483647 after the first call, and 1 -
         // (-2147483647) overflows. The limit is that of int even in ShortGraph, because only its
         // arc capacities are short.
         TwoNodes<ShortGraph> g;
         g.add_tweights(0, 0, INT_MAX);
         g.add_tweights(0, 0, 1);
     },
     "add_tweights", "can_subtract(sink_cap, residual)"},
    {"TweightsFlowOverflows",
     [] {
         // Equal capacities cancel: the first call settles INT_MAX as flow and leaves no residual,
         // so the sums on both nodes fit. Only the total flow, INT_MAX + 1, does not.
         TwoNodes<IntGraph> g;
         g.add_tweights(0, INT_MAX, INT_MAX);
         g.add_tweights(1, 1, 1);
     },
     "add_tweights", "can_add(total_flow, settled)"},
    {"TweightsFlowBecomesInfinite",
     [] {
         // The second amount has to be large as well: float_max + 1 rounds back to float_max,
         // whereas float_max + float_max is infinite.
         TwoNodes<FloatGraph> g;
         g.add_tweights(0, float_max, float_max);
         g.add_tweights(1, float_max, float_max);
     },
     "add_tweights", "can_add(total_flow, settled)"},
    {"TweightsResidualOverflows", [] { TwoNodes<IntGraph>().add_tweights(0, INT_MAX, -1); }, "add_tweights", "can_subtract(source_cap, sink_cap)"},
    {"TweightsLeaveTheLowestInt", [] { TwoNodes<IntGraph>().add_tweights(0, INT_MIN, 0); }, "add_tweights", "can_negate(net)"},

    {"GetTrcapOfNegativeId", [] { TwoNodes<IntGraph>().get_trcap(-1); }, "get_trcap", edit_range},
    {"GetTrcapOfIdPastTheEnd", [] { TwoNodes<Graph<short, int, int>>().get_trcap(2); }, "get_trcap", edit_range},
    {"SetTrcapOfNegativeId", [] { TwoNodes<Graph<float, float, float>>().set_trcap(-1, 1); }, "set_trcap", edit_range},
    {"SetTrcapOfIdPastTheEnd", [] { TwoNodes<IntGraph>().set_trcap(2, 1); }, "set_trcap", edit_range},
    {"SetTrcapNaNOfIdPastTheEnd", [] { TwoNodes<FloatGraph>().set_trcap(2, float_nan); }, "set_trcap", edit_range},
    {"SetTrcapToNaN", [] { TwoNodes<FloatGraph>().set_trcap(0, float_nan); }, "set_trcap", "is_finite(value)"},
    {"SetTrcapToInfinity", [] { TwoNodes<DoubleGraph>().set_trcap(1, -double_infinity); }, "set_trcap", "is_finite(value)"},
    // The solver negates a residual to the sink: the lowest integer has no negation.
    {"SetTrcapToTheLowestInt", [] { TwoNodes<ShortGraph>().set_trcap(0, INT_MIN); }, "set_trcap", "can_negate(value)"},
    {"SetTrcapToTheLowestInt64",
     [] { TwoNodes<Graph<long long, long long, long long>>().set_trcap(1, LLONG_MIN); }, "set_trcap", "can_negate(value)"},

    {"ArcEndsWithoutArcs",
     [] {
         // Without edges the range from arcs to arc_last is empty, so even the first arc lies
         // outside it.
         TwoNodes<IntGraph> g;
         int tail, head;
         g.get_arc_ends(g.get_first_arc(), tail, head);
     },
     "get_arc_ends", arc_range},
    {"GetRcapWithoutArcs", [] { TwoNodes<IntGraph> g; g.get_rcap(g.get_first_arc()); }, "get_rcap", arc_range},
    {"SetRcapWithoutArcs", [] { TwoNodes<IntGraph> g; g.set_rcap(g.get_first_arc(), 1); }, "set_rcap", arc_range},
    {"GetRcapPastTheLastArc",
     [] {
         // One edge makes two arcs, so two steps from the first arc arrive at arc_last, one past
         // the end.
         TwoNodes<Graph<double, double, double>> g;
         g.add_edge(0, 1, 1, 1);
         g.get_rcap(g.get_next_arc(g.get_next_arc(g.get_first_arc())));
     },
     "get_rcap", arc_range},
    {"SetRcapToNaNWithoutArcs", [] { TwoNodes<FloatGraph> g; g.set_rcap(g.get_first_arc(), float_nan); }, "set_rcap", arc_range},
    {"SetRcapToNaN", [] { OneEdge<FloatGraph> g; g.set_rcap(g.get_first_arc(), float_nan); }, "set_rcap", "is_finite(value)"},
    {"SetRcapToInfinity", [] { OneEdge<DoubleGraph> g; g.set_rcap(g.get_first_arc(), double_infinity); }, "set_rcap", "is_finite(value)"},
    {"SetRcapBeyondWhatTheSisterLeaves",
     [] {
         // The sister arc holds 100, and SHRT_MAX - 99 is 32668. Their sum, 32768, is one above
         // the largest short, so this is the smallest value that fails.
         OneEdge<ShortGraph> g;
         g.set_rcap(g.get_next_arc(g.get_first_arc()), SHRT_MAX - 99);
     },
     "set_rcap", "can_add(value, a->sister->r_cap)"},

    {"RemoveNegativeIdFromChangedList", [] { TwoNodes<IntGraph>().remove_from_changed_list(-1); }, "remove_from_changed_list", listed},
    {"RemoveIdPastTheEndFromChangedList", [] { TwoNodes<IntGraph>().remove_from_changed_list(2); }, "remove_from_changed_list", listed},
    {"RemoveNodeThatWasNotReported",
     [] {
         // Id 1 is in range, so only the is_in_changed_list part can fail: this solve was given no
         // list to report nodes in.
         TwoNodes<IntGraph> g;
         g.maxflow();
         g.remove_from_changed_list(1);
     },
     "remove_from_changed_list", listed},
    {"RemoveNodeTwice",
     [] {
         // The first solve builds the trees that the reusing solve continues from. Node 0 starts
         // with residual 1 from the source and is then set to -1, towards the sink; mark_node
         // tells the solver about the edit. The first removal clears the node's flag, so the
         // second finds it unlisted.
         TwoNodes<IntGraph> g;
         g.add_tweights(0, 1, 0);
         g.maxflow();
         Block<int> changed(4);
         g.set_trcap(0, -1);
         g.mark_node(0);
         g.maxflow(true, &changed);  // node 0 moves to the sink tree
         g.remove_from_changed_list(0);
         g.remove_from_changed_list(0);
     },
     "remove_from_changed_list", listed},
};

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Graph, Precondition, testing::ValuesIn(precondition_cases),
                         [](const testing::TestParamInfo<PreconditionCase>& info) { return info.param.name; });

// Every capacity fits, and so does what add_tweights settles, but two paths
// of INT_MAX each carry a flow past int: the solve stops before it wraps.
TEST(SolvePrecondition, FlowBeyondTheFlowTypeStopsTheSolve)
{
    EXPECT_DEATH(
        {
            IntGraph g(4, 2);
            g.add_node(4);
            for (int pair = 0; pair < 2; ++pair) {
                // Pair 0 uses nodes 0 and 1, pair 1 uses nodes 2 and 3. Each node has capacity on
                // one terminal side only, so nothing is settled before the solve. The first path
                // brings the total to 2147483647, and the second would bring it to 4294967294.
                g.add_tweights(2 * pair, INT_MAX, 0);
                g.add_tweights(2 * pair + 1, 0, INT_MAX);
                // The reverse capacity is 0 because any more would push the arc pair's sum past
                // int, and add_edge would stop the process before the solve is reached.
                g.add_edge(2 * pair, 2 * pair + 1, INT_MAX, 0);
            }
            g.maxflow();
        },
        failed_check("maxflow", "augment", "can_add(total_flow, static_cast<flowtype>(bottleneck))"));
}

}  // namespace
