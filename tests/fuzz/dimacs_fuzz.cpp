// libFuzzer target for maxflow_solve's reader and solver. Every input must
// either be refused with a message that names one of its lines, or be
// solved to the flow of an independent reference solver, with a source side
// whose cut capacity equals that flow (so it is a minimum cut).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dimacs_reader.h"
#include "dimacs_solver.h"
#include "reference_maxflow.h"

namespace {

// A broken check is a crash, which libFuzzer reports with the input.
void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "dimacs_fuzz: %s\n", what);
    std::abort();
}

long long line_count(const std::string& text)
{
    const long long ends = std::count(text.begin(), text.end(), '\n');
    return text.empty() || text.back() == '\n' ? std::max(ends, 1LL) : ends + 1;
}

// The ids that arcs, the source and the sink use, ascending: the reference
// network gets a node for each, so a huge declared node count costs nothing.
std::vector<int> used_ids(const DimacsNetwork& net)
{
    std::vector<int> ids{net.source, net.sink};
    for (const DimacsNetwork::Arc& a : net.arcs) {
        ids.push_back(a.tail);
        ids.push_back(a.head);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

long long reference_flow(const DimacsNetwork& net)
{
    const std::vector<int> ids = used_ids(net);
    auto node = [&](int id) { return static_cast<int>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin()); };
    ReferenceMaxflow<long long> reference(static_cast<int>(ids.size()));
    long long straight = 0;  // arcs from the source straight to the sink
    for (const DimacsNetwork::Arc& a : net.arcs) {
        if (a.head == net.source || a.tail == net.sink) continue;  // no flow can use them
        if (a.tail == net.source && a.head == net.sink) straight += a.whole;
        else if (a.tail == net.source) reference.add_tweights(node(a.head), a.whole, 0);
        else if (a.head == net.sink) reference.add_tweights(node(a.tail), 0, a.whole);
        else reference.add_edge(node(a.tail), node(a.head), a.whole, 0);
    }
    return reference.solve() + straight;
}

// The capacity of the arcs leaving `side`, which must hold the source and
// not the sink.
unsigned __int128 cut_capacity(const DimacsNetwork& net, const std::vector<int>& side)
{
    require(std::is_sorted(side.begin(), side.end()), "source side not ascending");
    auto inside = [&](int id) { return std::binary_search(side.begin(), side.end(), id); };
    require(inside(net.source) && !inside(net.sink), "source side must hold the source and not the sink");
    unsigned __int128 cut = 0;
    for (const DimacsNetwork::Arc& a : net.arcs)
        if (inside(a.tail) && !inside(a.head)) cut += static_cast<unsigned long long>(a.whole);
    return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    DimacsNetwork network;
    DimacsError error;
    CapacityType type = CapacityType::Int;
    if (!read_dimacs_choosing_type(in, type, network, error)) {
        require(error.line >= 1 && error.line <= line_count(text), "a rejection must name a line of the input");
        require(!error.message.empty(), "a rejection must say what is wrong");
        return 0;
    }
    const DimacsSolution solution = solve_dimacs(network, type, true, [](const char*) { std::abort(); });
    require(solution.finite, "an integer network always has a finite flow");
    require(solution.whole_flow == reference_flow(network), "the flow differs from the reference solver's");
    require(cut_capacity(network, solution.source_side) == static_cast<unsigned __int128>(solution.whole_flow),
            "the source side is not a minimum cut");
    return 0;
}
