// GridGraph::test_consistency on hand-made solver states: each broken
// invariant stops the process with the expression that states it; sound
// states pass.
#include <gtest/gtest.h>

#include <vector>

#include "death_patterns.h"
#include "grid_graph_test_access.h"
#include "maxflow/grid_graph.h"

namespace {

typedef maxflow::GridGraph<int, int, long long> IntGrid;
// The accessors return references, so a case can assign a broken value straight into the solver's
// state, past the checks of the public setters. The reserved values and flag masks take no
// argument to deduce a type from, so IntGrid has to be spelled out for them.
typedef GridGraphTestAccess A;

// Directions of the 4-connected description below: 0 right, 1 left, 2 down, 3 up.
enum { RIGHT = 0, LEFT = 1, DOWN = 2 };

// A 2 x 3 grid, solved with no flow:
//     0 1 2
//     3 4 5
// source root 0 with child 1 (pair 0-1 weighs 3), sink root 5 with child 4
// (pair 4-5 weighs 4), cells 2 and 3 free; every other pair weighs 0.
IntGrid::Description two_trees()
{
    // The description points into these arrays.
    static const std::vector<int> source = {5, 0, 0, 0, 0, 0}, sink = {0, 0, 0, 0, 0, 2}, right = {3, 0, 0, 0, 4, 0};
    IntGrid::Description grid;
    grid.shape = {2, 3};
    grid.source_caps = maxflow::GridField<int>::array(source);
    grid.sink_caps = maxflow::GridField<int>::array(sink);
    // The order of these two neighbours fixes the direction numbers: offset k gives direction 2k,
    // and its opposite 2k + 1. Swapping them would make RIGHT mean down. With no reverse weight a
    // pair has its weight both ways, so 0-1 starts with 3 in each direction.
    grid.neighbours.push_back({{0, 1}, maxflow::GridField<int>::array(right), std::nullopt});
    grid.neighbours.push_back({{1, 0}, maxflow::GridField<int>::constant(0), std::nullopt});
    return grid;
}

// Every test gets its own freshly solved grid, so a corrupted state cannot leak into the next
// case.
class SolvedGrid : public testing::Test {
protected:
    SolvedGrid() : g(two_trees()) { g.maxflow(); }
    IntGrid g;
};

// Guards the premises of the broken cases: if a solve left other trees, those cases would corrupt
// the wrong cells. The flow is 0 because no pair of positive weight joins {0, 1} to {4, 5}.
TEST_F(SolvedGrid, HasTheTreesTheCasesBreak)
{
    EXPECT_EQ(0, g.get_flow());
    EXPECT_EQ(A::terminal_parent<IntGrid>(), A::parent(A::cell(g, 0)));
    EXPECT_EQ(LEFT, A::parent(A::cell(g, 1)));
    EXPECT_EQ(A::free_parent<IntGrid>(), A::parent(A::cell(g, 2)));
    EXPECT_EQ(A::free_parent<IntGrid>(), A::parent(A::cell(g, 3)));
    EXPECT_EQ(RIGHT, A::parent(A::cell(g, 4)));
    EXPECT_EQ(A::terminal_parent<IntGrid>(), A::parent(A::cell(g, 5)));
    EXPECT_EQ(A::free_parent<IntGrid>(), A::parent(A::border_cell(g)));
    g.test_consistency();
}

TEST_F(SolvedGrid, PassesWithItsCurrentCellFlagged)
{
    // The cell being scanned is flagged but sits on no queue, so the count holds only because it
    // is passed in: 1 flagged == 0 queued + 1 scanning. Without the argument this is the
    // ActiveCellOnNoQueue case below.
    A::flags(A::cell(g, 0)) |= A::is_active<IntGrid>();
    g.test_consistency(0);
}

TEST_F(SolvedGrid, PassesWithAMarkedChain)
{
    // One cell of the source tree and one free cell, so the chain covers both kinds.
    g.mark_cell(1);
    g.mark_cell(2);
    g.test_consistency();
}

// The corrupting function also gets the current cell by reference, since one case breaks the
// argument of the check and not the grid.
struct BrokenGridState {
    const char* name;
    void (*corrupt)(IntGrid& g, int& current_cell);
    const char* expression;
};

class BrokenGridInvariant : public SolvedGrid, public testing::WithParamInterface<BrokenGridState> {};

TEST_P(BrokenGridInvariant, StopsTheCheckWithItsExpression)
{
    const BrokenGridState& c = GetParam();
    int current_cell = -1;
    c.corrupt(g, current_cell);
    // The first check that fails ends the process, so a corruption must pass all the checks made
    // before the one it names.
    EXPECT_DEATH(g.test_consistency(current_cell), failed_check("grid_graph", "test_consistency", c.expression));
}

// Lambdas here must capture nothing, or they would not convert to the function pointer in
// BrokenGridState. Two cases may share an expression when they break different halves of it: cell
// 1 hung below free cell 2 fails the FREE test, cell 4 without its sink flag fails the comparison
// with its parent 5.
const BrokenGridState broken_grid_states[] = {
    {"CurrentCellNotFlagged", [](IntGrid&, int& current) { current = 1; },
     "current_cell < cells && (cell(inner(current_cell)).flags & IS_ACTIVE)"},
    {"QueuedCellNotFlagged", [](IntGrid& g, int&) { A::enqueue(g, 1); }, "cell(active.at(k)).flags & IS_ACTIVE"},
    {"ActiveCellOnNoQueue", [](IntGrid& g, int&) { A::flags(A::cell(g, 1)) |= A::is_active<IntGrid>(); },
     "flagged == active.size() + (scanning ? 1 : 0)"},
    {"MarkedCellOffTheChain", [](IntGrid& g, int&) { A::flags(A::cell(g, 2)) |= A::is_marked<IntGrid>(); },
     "c.flags & IS_ACTIVE"},
    {"BorderCellWithTerminalCapacity", [](IntGrid& g, int&) { A::tr_cap(A::border_cell(g)) = 1; },
     "c.parent == FREE && c.tr_cap == 0"},
    {"BorderCellWithResidual", [](IntGrid& g, int&) { A::border_rcap(g, DOWN) = 1; }, "r[s] == 0"},
    {"ArcIntoTheBorder", [](IntGrid& g, int&) { A::rcap(g, 2, RIGHT) = 1; },
     "r[s] == 0 || in_grid(static_cast<index>(i + st[s]))"},
    {"SourceRootWithoutSourceCapacity", [](IntGrid& g, int&) { A::tr_cap(A::cell(g, 0)) = 0; }, "c.tr_cap > 0"},
    {"SinkRootWithoutSinkCapacity", [](IntGrid& g, int&) { A::tr_cap(A::cell(g, 5)) = 1; }, "c.tr_cap < 0"},
    {"ParentSlotOutOfRange", [](IntGrid& g, int&) { A::parent(A::cell(g, 1)) = 7; }, "c.parent < slots"},
    {"ChildOfAFreeCell", [](IntGrid& g, int&) { A::parent(A::cell(g, 1)) = RIGHT; },
     "cp.parent != FREE && (cp.flags & IS_SINK) == (c.flags & IS_SINK)"},
    {"ChildInTheOtherTree", [](IntGrid& g, int&) { A::flags(A::cell(g, 4)) &= ~A::is_sink<IntGrid>(); },
     "cp.parent != FREE && (cp.flags & IS_SINK) == (c.flags & IS_SINK)"},
    {"SourceTreeLinkWithoutResidual", [](IntGrid& g, int&) { A::rcap(g, 0, RIGHT) = 0; }, "rcaps(p)[up ^ 1] > 0"},
    {"SinkTreeLinkWithoutResidual", [](IntGrid& g, int&) { A::rcap(g, 4, RIGHT) = 0; }, "r[up] > 0"},
    {"ChildStampNewerThanItsParent",
     [](IntGrid& g, int&) { A::TS(A::cell(g, 1)) = A::TS(A::cell(g, 0)) + 1; }, "c.TS <= cp.TS"},
    {"EqualStampWithDistanceNotLarger",
     [](IntGrid& g, int&) {
         // The stamps are made equal first because distances are only compared between equal
         // stamps; equal distances then fail the strict comparison.
         A::TS(A::cell(g, 1)) = A::TS(A::cell(g, 0));
         A::DIST(A::cell(g, 1)) = A::DIST(A::cell(g, 0));
     },
     "c.DIST > cp.DIST"},
    {"PassiveSourceCellWithSinkCapacity", [](IntGrid& g, int&) { A::tr_cap(A::cell(g, 1)) = -1; }, "c.tr_cap >= 0"},
    {"PassiveSinkCellWithSourceCapacity", [](IntGrid& g, int&) { A::tr_cap(A::cell(g, 4)) = 1; }, "c.tr_cap <= 0"},
    {"PassiveSourceCellNextToAFreeCell", [](IntGrid& g, int&) { A::rcap(g, 1, RIGHT) = 1; },
     "cj.parent != FREE && !(cj.flags & IS_SINK)"},
    {"PassiveSinkCellNextToAFreeCell", [](IntGrid& g, int&) { A::rcap(g, 3, RIGHT) = 1; },
     "cj.parent != FREE && (cj.flags & IS_SINK)"},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Consistency, BrokenGridInvariant, testing::ValuesIn(broken_grid_states),
                         [](const testing::TestParamInfo<BrokenGridState>& info) { return info.param.name; });

}  // namespace
