#include "dimacs_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reference_maxflow.h"

void PrintTo(CapacityType type, std::ostream* os)
{
    *os << capacity_type_name(type);
}

namespace {

const CapacityType every_type[] = {CapacityType::Int,           CapacityType::Short, CapacityType::Float,
                                   CapacityType::Double,        CapacityType::IntWithFlow64,
                                   CapacityType::Int64,         CapacityType::FloatWithDouble};

bool is_integer(CapacityType type)
{
    return type == CapacityType::Int || type == CapacityType::Short || type == CapacityType::IntWithFlow64 ||
           type == CapacityType::Int64;
}

// A type's name as a test name: letters and digits only.
std::string test_name(CapacityType type)
{
    std::string name = capacity_type_name(type);
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    return name;
}

DimacsNetwork parse(const std::string& text, CapacityType type)
{
    std::istringstream in(text);
    DimacsNetwork network;
    DimacsError error;
    EXPECT_TRUE(read_dimacs(in, type, network, error)) << error.line << ": " << error.message;
    return network;
}

// ---- Small instances with a known flow, in every value type -----------------

struct KnownCase {
    const char* name;
    const char* text;
    double flow;
    std::vector<int> source_side;
};

const KnownCase known_cases[] = {
    {"TwoLayers",
     "p max 6 9\nn 1 s\nn 6 t\n"
     "a 1 2 5\na 1 3 15\na 2 4 5\na 2 5 5\na 3 4 5\na 3 5 5\na 4 6 15\na 5 6 5\na 1 6 3\n",
     18, {1, 3}},
    {"SourceStraightToSinkOnly", "p max 2 2\nn 2 s\nn 1 t\na 2 1 4\na 2 1 5\n", 9, {2}},
    {"ArcsIntoSourceAndOutOfSinkCarryNothing",
     "p max 4 4\nn 1 s\nn 4 t\na 2 1 9\na 4 3 9\na 1 2 2\na 2 4 7\n", 2, {1}},
    {"AntiparallelArcsShareAnEdge",
     "p max 4 5\nn 1 s\nn 4 t\na 1 2 6\na 2 3 4\na 3 2 3\na 3 4 8\na 1 3 1\n", 5, {1, 2}},
    {"ParallelArcsAddUp", "p max 3 3\nn 1 s\nn 3 t\na 1 2 9\na 2 3 2\na 2 3 3\n", 5, {1, 2}},
    {"NoPathToTheSink", "p max 4 2\nn 1 s\nn 4 t\na 1 2 5\na 3 4 5\n", 0, {1, 2}},
    {"NoArcsAtAll", "p max 2 0\nn 1 s\nn 2 t\n", 0, {1}},
};

void PrintTo(const KnownCase& c, std::ostream* os)
{
    *os << c.name;
}

class KnownFlow : public testing::TestWithParam<std::tuple<KnownCase, CapacityType>> {};

TEST_P(KnownFlow, MatchesInEveryType)
{
    const KnownCase& c = std::get<0>(GetParam());
    const CapacityType type = std::get<1>(GetParam());
    const DimacsSolution solution = solve_dimacs(parse(c.text, type), type, true, nullptr);
    EXPECT_TRUE(solution.finite);
    EXPECT_EQ(solution.flow, c.flow);
    if (is_integer(type)) {
        EXPECT_EQ(solution.whole_flow, static_cast<long long>(c.flow));
    }
    EXPECT_EQ(solution.source_side, c.source_side);
}

INSTANTIATE_TEST_SUITE_P(Dimacs, KnownFlow,
                         testing::Combine(testing::ValuesIn(known_cases), testing::ValuesIn(every_type)),
                         [](const testing::TestParamInfo<std::tuple<KnownCase, CapacityType>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    test_name(std::get<1>(info.param));
                         });

// ---- Random instances against an independent solver ------------------------

// A random DIMACS text with arcs in both directions, parallel arcs and arcs
// touching both terminals in every direction. Integer capacities keep the
// floating types exact; in short, reverse pairs often exceed 32767 together.
std::string random_instance(std::mt19937& rng, long long max_capacity)
{
    const int node_count = 2 + static_cast<int>(rng() % 30);
    const int arc_count = static_cast<int>(rng() % (4 * node_count));
    const int source = 1 + static_cast<int>(rng() % node_count);
    int sink = 1 + static_cast<int>(rng() % (node_count - 1));
    if (sink >= source) sink++;
    std::ostringstream out;
    out << "p max " << node_count << " " << arc_count << "\nn " << source << " s\nn " << sink << " t\n";
    for (int k = 0; k < arc_count; k++) {
        const int tail = 1 + static_cast<int>(rng() % node_count);
        int head = 1 + static_cast<int>(rng() % (node_count - 1));
        if (head >= tail) head++;
        const unsigned long long draw = static_cast<unsigned long long>(rng()) << 32 | rng();
        out << "a " << tail << " " << head << " " << draw % static_cast<unsigned long long>(max_capacity + 1) << "\n";
    }
    return out.str();
}

// An arc's capacity as an integer: exact in the integer types, and an
// integer the floating types hold exactly in these tests.
long long whole_capacity(const DimacsNetwork::Arc& a)
{
    return a.whole ? a.whole : static_cast<long long>(a.capacity);
}

// The same problem for the oracle, with the source and the sink as ordinary
// nodes tied to the oracle's terminals by links nothing can saturate.
ReferenceMaxflow<long long> reference_of(const DimacsNetwork& network)
{
    long long unbounded = 1;
    for (const DimacsNetwork::Arc& a : network.arcs) unbounded += whole_capacity(a);
    ReferenceMaxflow<long long> reference(network.node_count);
    reference.add_tweights(network.source - 1, unbounded, 0);
    reference.add_tweights(network.sink - 1, 0, unbounded);
    for (const DimacsNetwork::Arc& a : network.arcs) reference.add_edge(a.tail - 1, a.head - 1, whole_capacity(a), 0);
    return reference;
}

// The largest capacity drawn for a type: in short, pairs that overflow; in
// the 64-bit flows, flows beyond int (and in int64, capacities beyond the
// integers a double holds) with every terminal sum still in range.
long long max_capacity_for(CapacityType type)
{
    switch (type) {
    case CapacityType::Short: return 20000;
    case CapacityType::IntWithFlow64: return 100000000;
    case CapacityType::Int64: return 10000000000000000;
    default: return 1000;
    }
}

class RandomInstances : public testing::TestWithParam<CapacityType> {};

TEST_P(RandomInstances, AgreeWithTheOracleOnFlowAndSourceSide)
{
    const CapacityType type = GetParam();
    std::mt19937 rng(20261215);
    for (int round = 0; round < 300; round++) {
        const std::string text = random_instance(rng, max_capacity_for(type));
        const DimacsNetwork network = parse(text, type);
        const DimacsSolution solution = solve_dimacs(network, type, true, nullptr);
        ReferenceMaxflow<long long> reference = reference_of(network);
        const long long flow = reference.solve();
        ASSERT_EQ(solution.flow, static_cast<double>(flow)) << text;
        if (is_integer(type)) {
            ASSERT_EQ(solution.whole_flow, flow) << text;
        }
        std::vector<int> expected;
        for (int id = 1; id <= network.node_count; id++)
            if (reference.reached_from_source(id - 1)) expected.push_back(id);
        ASSERT_EQ(solution.source_side, expected) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Dimacs, RandomInstances, testing::ValuesIn(every_type),
                         [](const testing::TestParamInfo<CapacityType>& info) { return test_name(info.param); });

}  // namespace
