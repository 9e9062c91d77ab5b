// The solver against an independent maximum-flow solver on random graphs,
// grids and stereo-move networks, in every instantiation: the same flow,
// and exactly the nodes the source reaches (and that reach the sink) in the
// residual network on either side of the reported cuts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "boost_maxflow.h"
#include "graph_test_access.h"
#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_data.h"
#include "reference_maxflow.h"

namespace {

template <class G> class SolverAgainstReference : public testing::Test {
protected:
    typedef typename ReferenceValue<G>::type Value;
    // Small capacities make ties, so that one augmentation saturates several
    // links at once and frees whole subtrees; large ones use the type's range.
    static long long arc_limit_for(int k)
    {
        const long long limits[] = {1, 4, TestCapacities<G>::arc};
        return limits[k % 3];
    }
    static long long terminal_limit_for(int k)
    {
        const long long limits[] = {3, 12, TestCapacities<G>::terminal};
        return limits[k / 3 % 3];
    }

    void expect_same_cut(const NetworkData& net, const std::string& name, bool presized)
    {
        G g(presized ? net.node_count : 0, presized ? static_cast<int>(net.edges.size()) : 0);
        build(g, net);
        const auto flow = g.maxflow();
        g.test_consistency(nullptr);

        ReferenceMaxflow<Value> reference(net.node_count);
        build(reference, net);
        EXPECT_EQ(reference.solve(), static_cast<Value>(flow)) << name;
        EXPECT_EQ(flow, g.get_flow()) << name;
        EXPECT_EQ(1, GraphTestAccess::solve_count(g)) << name;

        std::vector<bool> reach_sink, reached_from_source, sink_side, source_side;
        for (int i = 0; i < net.node_count; ++i) {
            reach_sink.push_back(reference.reaches_sink(i));
            reached_from_source.push_back(reference.reached_from_source(i));
            sink_side.push_back(g.what_segment(i, G::SOURCE) == G::SINK);
            source_side.push_back(g.what_segment(i, G::SINK) == G::SOURCE);
        }
        EXPECT_EQ(reach_sink, sink_side) << name << ": SINK with default SOURCE";
        EXPECT_EQ(reached_from_source, source_side) << name << ": SOURCE with default SINK";
    }

    std::mt19937 rng{20261215};
};

TYPED_TEST_SUITE(SolverAgainstReference, AllGraphs);

TYPED_TEST(SolverAgainstReference, RandomGraphs)
{
    for (int k = 0; k < 300 && !this->HasFailure(); ++k) {
        const NetworkData net = random_network(this->rng, 80, this->arc_limit_for(k), this->terminal_limit_for(k));
        this->expect_same_cut(net, "random graph " + std::to_string(k), k % 2);
    }
}

TYPED_TEST(SolverAgainstReference, Grids)
{
    std::uniform_int_distribution<int> side(1, 40);
    for (int k = 0; k < 40 && !this->HasFailure(); ++k) {
        const int width = side(this->rng), height = side(this->rng);
        const NetworkData net =
            grid_network(this->rng, width, height, this->arc_limit_for(k), this->terminal_limit_for(k));
        this->expect_same_cut(net, "grid " + std::to_string(width) + "x" + std::to_string(height), k % 2);
    }
}

TYPED_TEST(SolverAgainstReference, StereoMoves)
{
    std::uniform_int_distribution<int> side(1, 12);
    for (int k = 0; k < 30 && !this->HasFailure(); ++k) {
        const int width = side(this->rng), height = side(this->rng);
        const NetworkData net = stereo_move_network(this->rng, width, height, TestCapacities<TypeParam>::move_arc);
        this->expect_same_cut(net, "stereo move " + std::to_string(width) + "x" + std::to_string(height), true);
    }
}

TEST(ReferenceSolver, AgreesWithBoostPushRelabel)
{
    std::mt19937 rng(7);
    // Small capacities, and capacities whose flows need 64 bits.
    for (const long long limit : {1000LL, 1000000000000000LL})
        for (int k = 0; k < 200; ++k) {
            const NetworkData net = random_network(rng, 30, limit, limit);
            ReferenceMaxflow<long long> reference(net.node_count);
            build(reference, net);
            ASSERT_EQ(boost_max_flow(net), reference.solve()) << "random graph " << k << ", capacities up to " << limit;
        }
}

}  // namespace
