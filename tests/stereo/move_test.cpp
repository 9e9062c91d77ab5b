/*
 * Checks the network that build_move_network makes for one move, then the decisions labelmove
 * takes with it. The first tests build a network from an image pair, a labelling and one level's
 * row of the label table, and compare its nodes, terminal capacities, arcs and totals with values
 * worked out here from DC, Aset and a local smoothness formula. The later tests call labelmove and
 * look at the outcome, the energy and the labels, which must change together on acceptance and
 * stay as they were otherwise. Random inputs come from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../maxflow/graph_test_access.h"
#include "fixed_pair/costs.h"
#include "fixed_pair/hierarchy.h"
#include "fixed_pair/labelmove.h"

using namespace stereo;

namespace {

cv::Mat random_image(int W, int H, unsigned seed)
{
    // The standard fixes the output sequence of mt19937 but not that of the distributions, so
    // taking the remainder keeps the image the same with every library.
    std::mt19937 random(seed);
    cv::Mat image(H, W, CV_8UC1);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) image.at<unsigned char>(y, x) = static_cast<unsigned char>(random() % 256);
    return image;
}

std::vector<int> random_labels(int N, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<int> labels(N);
    for (int& label : labels) label = static_cast<int>(random() % label_count);
    return labels;
}

// The label table as setlabel fills it. Its rows are indexed by level, and a test passes rows[lv]
// together with the same lv.
struct LabelTable {
    int rows[label_count][label_count];
    LabelTable() { setlabel(rows); }
};

// Integer division rounds down, so labels one apart cost 0 (9 / 10), labels 13 apart cost 11 (117
// / 10) and labels 31 apart cost 27 (279 / 10).
int smoothness(int a, int b)
{
    return 9 * std::abs(a - b) / 10;
}

struct Arc {
    int tail, head, cap;
};

// The arcs of `g` in creation order, read through the inspection getters.
std::vector<Arc> arcs_of(MoveGraph& g)
{
    std::vector<Arc> arcs;
    // The arc count ends the walk, so a graph without arcs never has its first arc read, and the
    // pointer stepped past the last arc is never used.
    for (MoveGraph::arc* a = g.get_first_arc(); arcs.size() < static_cast<std::size_t>(g.get_arc_num());
         a = g.get_next_arc(a)) {
        Arc arc;
        g.get_arc_ends(a, arc.tail, arc.head);
        // The tests call this before any flow is pushed, when an arc's residual capacity is still
        // the capacity it was built with.
        arc.cap = g.get_rcap(a);
        arcs.push_back(arc);
    }
    return arcs;
}

TEST(MoveNetwork, NumbersPixelsRowMajorAndPairNodesInPairOrder)
{
    const int W = 3, H = 2, lv = 5;  // level 5: labels 12 and 28
    const cv::Mat image = random_image(W, H, 1);
    const CostTable costs(image, image);
    const std::vector<int> labels = {0, 13, 21, 31, 12, 20};
    // What level 5 offers each pixel: labels below 16 get 12, the others 28. Pixel 1 keeps 13 or
    // takes 12, pixel 2 keeps 21 or takes 28.
    const int alternative[6] = {12, 12, 28, 28, 12, 12};
    LabelTable table;
    MoveGraph g(3 * W * H, 6 * W * H);
    build_move_network(g, costs, lv, table.rows[lv], labels);

    ASSERT_EQ(g.get_node_num(), 13);
    ASSERT_EQ(g.get_arc_num(), 28);
    // Pixels are taken row by row, each giving its right pair before its lower one. A 3 x 2 image
    // has 4 horizontal and 3 vertical pairs, hence 6 + 7 = 13 nodes and 4 * 7 = 28 arcs.
    const int pairs[7][2] = {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 5}, {3, 4}, {4, 5}};
    const std::vector<Arc> arcs = arcs_of(g);
    for (int k = 0; k < 7; k++) {
        const int z = 6 + k, p = pairs[k][0], q = pairs[k][1];
        const int a = labels[p], b = labels[q], a1 = alternative[p], b1 = alternative[q];
        const int s00 = smoothness(a, b), s11 = smoothness(a1, b1);
        const int s10 = smoothness(a1, b), s01 = smoothness(a, b1);
        SCOPED_TRACE("pair node " + std::to_string(z));
        // Positive when keeping both labels costs more than moving both. Pair 0 has labels 0 and
        // 13, both offered 12, so 11 - 0 = 11; pair 2 has 13 and 21, offered 12 and 28, so 7 - 14
        // = -7.
        EXPECT_EQ(g.get_trcap(z), s00 - s11);

        // Edge 2k joins z to p, edge 2k + 1 joins z to q; each sister follows its arc.
        const Arc& zp = arcs[4 * k];
        const Arc& pz = arcs[4 * k + 1];
        const Arc& zq = arcs[4 * k + 2];
        const Arc& qz = arcs[4 * k + 3];
        EXPECT_EQ(zp.tail, z);
        EXPECT_EQ(zp.head, p);
        EXPECT_EQ(pz.tail, p);
        EXPECT_EQ(zq.tail, z);
        EXPECT_EQ(zq.head, q);
        EXPECT_EQ(qz.tail, q);
        // The 100000 arcs leave the pair node when keeping both is no dearer, and enter it
        // otherwise. The opposite arc gets 1 only if moving that one pixel alone costs more than
        // the cheaper of the two. In pair 0, s11 = 0 is the cheaper: s10 = 0 gives no unit arc to
        // p, s01 = 10 gives one to q.
        if (s00 <= s11) {
            EXPECT_EQ(zp.cap, 100000);
            EXPECT_EQ(pz.cap, s10 > s00 ? 1 : 0);
            EXPECT_EQ(zq.cap, 100000);
            EXPECT_EQ(qz.cap, s01 > s00 ? 1 : 0);
        } else {
            EXPECT_EQ(zp.cap, s10 > s11 ? 1 : 0);
            EXPECT_EQ(pz.cap, 100000);
            EXPECT_EQ(zq.cap, s01 > s11 ? 1 : 0);
            EXPECT_EQ(qz.cap, 100000);
        }
    }
}

TEST(MoveNetwork, OrientsPairEdgesBySmoothnessOfBothOrders)
{
    // Level 1 offers 16 everywhere. A pair labelled (0, 31): S00 = 27, S11 = 0,
    // so the 100000 arcs point from the pixels to the pair node; S10 = SC(16, 31)
    // = 13 > S11 and S01 = SC(0, 16) = 14 > S11 give the unit arcs.
    // A pair labelled (16, 16): S00 = S11 = 0, arcs from the pair node,
    // S10 = S01 = 0, no unit arcs.
    const cv::Mat image = random_image(2, 2, 2);
    const CostTable costs(image, image);
    const std::vector<int> labels = {0, 31, 16, 16};
    LabelTable table;
    MoveGraph g(12, 24);
    build_move_network(g, costs, 1, table.rows[1], labels);
    const std::vector<Arc> arcs = arcs_of(g);
    // Pairs in order: (0, 1) node 4, (0, 2) node 5, (1, 3) node 6, (2, 3) node 7.
    EXPECT_EQ(g.get_trcap(4), 27);
    EXPECT_EQ(arcs[0].cap, 1);
    EXPECT_EQ(arcs[1].cap, 100000);
    EXPECT_EQ(arcs[2].cap, 1);
    EXPECT_EQ(arcs[3].cap, 100000);
    // Pair (2, 3) is the fourth, so its arcs start at 4 * 3 = 12.
    EXPECT_EQ(g.get_trcap(7), 0);
    EXPECT_EQ(arcs[12].cap, 100000);
    EXPECT_EQ(arcs[13].cap, 0);
    EXPECT_EQ(arcs[14].cap, 100000);
    EXPECT_EQ(arcs[15].cap, 0);
}

TEST(MoveNetwork, GivesPixelsTheCostsOfKeepingAndOfMoving)
{
    const int W = 23, H = 14, lv = 7;
    const cv::Mat left = random_image(W, H, 3), right = random_image(W, H, 4);
    const CostTable costs(left, right);
    const std::vector<int> labels = random_labels(W * H, 5);
    LabelTable table;
    MoveGraph g(3 * W * H, 6 * W * H);
    const TerminalSums sums = build_move_network(g, costs, lv, table.rows[lv], labels);

    long long source = 0, sink = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int p = y * W + x, a = labels[p], a1 = Aset(table.rows[lv], a, lv);
            const int keep = static_cast<int>(DC(left, right, x, y, W, H, a));
            const int move = static_cast<int>(DC(left, right, x, y, W, H, a1));
            // A pixel's terminal capacity is the difference of its two data costs, so the separate
            // amounts show up only in the sums checked below.
            ASSERT_EQ(g.get_trcap(p), keep - move) << "pixel " << p;
            source += keep;
            sink += move;
        }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int p = y * W + x;
            // The same right and lower pairs as in the network; -1 stands for a neighbour outside
            // the image.
            for (int q : {x + 1 < W ? p + 1 : -1, y + 1 < H ? p + W : -1}) {
                if (q < 0) continue;
                source += smoothness(labels[p], labels[q]);
                sink += smoothness(Aset(table.rows[lv], labels[p], lv), Aset(table.rows[lv], labels[q], lv));
            }
        }
    EXPECT_EQ(sums.source, source);
    EXPECT_EQ(sums.sink, sink);
}

TEST(MoveNetwork, FitsTheRoomGivenAtConstructionWithoutGrowing)
{
    const int W = 31, H = 17, N = W * H;
    const cv::Mat image = random_image(W, H, 6);
    const CostTable costs(image, image);
    const std::vector<int> labels = random_labels(N, 7);
    LabelTable table;
    MoveGraph g(3 * N, 6 * N);
    typedef GraphTestAccess A;
    MoveGraph::node* const nodes = A::nodes(g);
    MoveGraph::arc* const arcs = A::arcs(g);
    build_move_network(g, costs, 9, table.rows[9], labels);
    // N pixels plus 2N - W - H pairs: 527 + 1006 = 1533 nodes, within the 1581 reserved. Each pair
    // adds two edges of two arcs, 4024 in all, within 6324.
    EXPECT_EQ(g.get_node_num(), 3 * N - W - H);
    EXPECT_EQ(g.get_arc_num(), 2 * (4 * N - 2 * W - 2 * H));
    // Unchanged array addresses show that nothing was reallocated during the build.
    EXPECT_EQ(A::nodes(g), nodes);
    EXPECT_EQ(A::arcs(g), arcs);
    EXPECT_EQ(A::node_room(g), 3 * N);
    EXPECT_EQ(A::arc_room(g), 12 * N);
}

struct ShapeCase {
    const char* name;
    int W, H, nodes, arcs;
};

// A line of n pixels has n - 1 pairs: 5 pixels give 5 + 4 = 9 nodes and 4 * 4 = 16 arcs.
const ShapeCase shape_cases[] = {
    {"SinglePixel", 1, 1, 1, 0},
    {"OneColumnHasNoHorizontalPairs", 1, 5, 9, 16},
    {"OneRowHasNoVerticalPairs", 6, 1, 11, 20},
};

class MoveNetworkShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MoveNetworkShape, HasOneNodePerPixelAndPairAndTwoArcPairsPerPair)
{
    const ShapeCase& c = GetParam();
    const cv::Mat image = random_image(c.W, c.H, 8);
    const CostTable costs(image, image);
    LabelTable table;
    MoveGraph g(3 * c.W * c.H, 6 * c.W * c.H);
    build_move_network(g, costs, 4, table.rows[4], std::vector<int>(c.W * c.H, 0));
    EXPECT_EQ(g.get_node_num(), c.nodes);
    EXPECT_EQ(g.get_arc_num(), c.arcs);
}

INSTANTIATE_TEST_SUITE_P(Images, MoveNetworkShape, ::testing::ValuesIn(shape_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pair whose right image is the left one shifted `shift` columns left.
struct ShiftedPair {
    cv::Mat left, right;
};

ShiftedPair shifted_pair(int W, int H, int shift, unsigned seed)
{
    ShiftedPair pair{random_image(W, H, seed), cv::Mat(H, W, CV_8UC1, cv::Scalar(0))};
    // Left column x lands in right column x - shift. The last `shift` columns of the right image
    // have no source and stay 0; shift must not exceed W.
    pair.left.colRange(shift, W).copyTo(pair.right.colRange(0, W - shift));
    return pair;
}

// Moves on a 24 x 16 pair of true disparity 8, the label of level 2.
class Move : public ::testing::Test {
protected:
    static const int W = 24, H = 16;
    Move() : pair(shifted_pair(W, H, 8, 9)), costs(pair.left, pair.right) {}

    // Members are built in declaration order, so the pair has to stay ahead of the costs computed
    // from it.
    ShiftedPair pair;
    CostTable costs;
    LabelTable table;
};

TEST_F(Move, FirstMoveCutsTheDataCostsAtDisparity0)
{
    std::vector<int> labels(W * H, 0);
    long long expected = 0;
    // With every label 0 and 0 offered again, no pair costs anything and both sides of the cut
    // cost the same, leaving the plain sum of data costs.
    for (int p = 0; p < W * H; p++) expected += costs.cost(p, 0);
    int E = 1000000000;
    const MoveResult result = labelmove(costs, W, H, 0, table.rows[0], labels, E);
    EXPECT_EQ(result.outcome, MoveOutcome::accepted);
    EXPECT_EQ(E, expected);
}

TEST_F(Move, AcceptsOnlyACutStrictlyBelowTheEnergy)
{
    std::vector<int> labels(W * H, 0);
    int E = 1000000000;
    ASSERT_EQ(labelmove(costs, W, H, 2, table.rows[2], labels, E).outcome, MoveOutcome::accepted);
    const int cut = E;
    const std::vector<int> moved = labels;

    // Starting again from all zeros repeats the same network and so the same cut, now against an
    // energy equal to it. The rejected call leaves `again` at zero, ready for the third call.
    std::vector<int> again(W * H, 0);
    int equal = cut;
    EXPECT_EQ(labelmove(costs, W, H, 2, table.rows[2], again, equal).outcome, MoveOutcome::rejected);
    EXPECT_EQ(equal, cut);
    EXPECT_EQ(again, std::vector<int>(W * H, 0));

    int above = cut + 1;
    EXPECT_EQ(labelmove(costs, W, H, 2, table.rows[2], again, above).outcome, MoveOutcome::accepted);
    EXPECT_EQ(above, cut);
    EXPECT_EQ(again, moved);
}

TEST_F(Move, MovesSourceSidePixelsToTheirAlternative)
{
    // Level 2 offers 8 everywhere; every pixel either keeps 0 or takes 8.
    std::vector<int> labels(W * H, 0);
    int E = 1000000000;
    labelmove(costs, W, H, 2, table.rows[2], labels, E);
    int moved = 0;
    for (int label : labels) {
        ASSERT_TRUE(label == 0 || label == 8);
        moved += label == 8;
    }
    EXPECT_GT(moved, 0);
}

TEST_F(Move, StopsBeforeSolvingWhenACutCouldPassTheLimit)
{
    std::vector<int> labels(W * H, 0);
    int E = 1000000000;
    // The bound depends on the labels going in, so the calls below start from a fresh all-zero
    // labelling to meet the same one.
    const long long bound = labelmove(costs, W, H, 0, table.rows[0], labels, E).cut_bound;

    std::vector<int> fresh(W * H, 0);
    int untouched = 1000000000;
    const MoveResult over = labelmove(costs, W, H, 0, table.rows[0], fresh, untouched, bound - 1);
    EXPECT_EQ(over.outcome, MoveOutcome::cut_out_of_range);
    EXPECT_EQ(over.cut_bound, bound);
    EXPECT_EQ(untouched, 1000000000);
    EXPECT_EQ(fresh, std::vector<int>(W * H, 0));

    // The limit itself is still allowed. The refused call changed neither argument, so both can be
    // reused.
    EXPECT_EQ(labelmove(costs, W, H, 0, table.rows[0], fresh, untouched, bound).outcome, MoveOutcome::accepted);
}

// A 300000 x 1 pair: every pixel is a border pixel of cost 10000 at both
// labels, so the data costs alone pass 2^31. The move is refused before any
// of it reaches the network, whose 32-bit flow would otherwise overflow
// while the network is built (UndefinedBehaviorSanitizer reports it).
TEST(OversizedMove, IsRefusedBeforeTheNetworkIsBuilt)
{
    const int W = 300000, H = 1;
    const cv::Mat image(H, W, CV_8UC1, cv::Scalar(0));
    const CostTable costs(image, image);
    const LabelTable table;
    std::vector<int> labels(W * H, 0);
    int E = 2000000000;
    const MoveResult result = labelmove(costs, W, H, 0, table.rows[0], labels, E);
    EXPECT_EQ(result.outcome, MoveOutcome::cut_out_of_range);
    // Equal labels add no smoothness, so the bound is the data costs alone: 10000 * 300000 =
    // 3000000000. The LL suffix keeps this product from overflowing int.
    EXPECT_EQ(result.cut_bound, 10000LL * W);
    EXPECT_EQ(E, 2000000000);
}

}  // namespace
