// What a solve leaves for a client to see: the flow it found and every
// node's segment under either default, to compare two solves of one network.
#ifndef TESTS_MAXFLOW_CUT_H
#define TESTS_MAXFLOW_CUT_H

#include <ostream>
#include <vector>

#include "maxflow/graph.h"
#include "network_data.h"

template <class G> std::vector<typename G::termtype> segments(const G& g, typename G::termtype default_segment)
{
    std::vector<typename G::termtype> result;
    for (int i = 0; i < g.get_node_num(); ++i) result.push_back(g.what_segment(i, default_segment));
    return result;
}

template <class G> struct Cut {
    typename G::flow_type flow;
    std::vector<typename G::termtype> source_default, sink_default;

    // The cut `g` holds now, credited with `flow`.
    Cut(const G& g, typename G::flow_type flow)
        : flow(flow), source_default(segments(g, G::SOURCE)), sink_default(segments(g, G::SINK))
    {
    }
    bool operator==(const Cut& o) const
    {
        return flow == o.flow && source_default == o.source_default && sink_default == o.sink_default;
    }
};

template <class G> void PrintTo(const Cut<G>& cut, std::ostream* out)
{
    *out << "flow " << cut.flow << ", segments with default SOURCE ";
    for (auto s : cut.source_default) *out << (s == G::SOURCE ? 'S' : 'T');
    *out << ", with default SINK ";
    for (auto s : cut.sink_default) *out << (s == G::SOURCE ? 'S' : 'T');
}

// Builds `net` as a new network and solves it from scratch.
template <class G> Cut<G> fresh_cut(const NetworkData& net)
{
    G g(0, 0);
    build(g, net);
    const auto flow = g.maxflow();
    return Cut<G>(g, flow);
}

#endif
