// An independent maximum-flow oracle for the tests: Dinic's algorithm on an
// explicit network with the source and the sink as ordinary vertices, in
// 64-bit integers or doubles. Deliberately plain; shares no code with the
// library under test.
#ifndef TESTS_SUPPORT_REFERENCE_MAXFLOW_H
#define TESTS_SUPPORT_REFERENCE_MAXFLOW_H

#include <algorithm>
#include <cstddef>
#include <limits>
#include <queue>
#include <vector>

template <class Value> class ReferenceMaxflow {
public:
    /// A network of `node_count` nodes plus a source and a sink.
    explicit ReferenceMaxflow(int node_count)
        : source_(node_count), sink_(node_count + 1), out_(node_count + 2)
    {
    }

    /// Capacity from the source to i and from i to the sink. A negative
    /// capacity c becomes the constant c plus -c on the other terminal link,
    /// which prices both sides of every cut the same.
    void add_tweights(int i, Value source_cap, Value sink_cap)
    {
        if (source_cap < 0) {
            constant_ += source_cap;
            sink_cap -= source_cap;
            source_cap = 0;
        }
        if (sink_cap < 0) {
            constant_ += sink_cap;
            source_cap -= sink_cap;
            sink_cap = 0;
        }
        const Value common = std::min(source_cap, sink_cap);
        constant_ += common;
        add_arc(source_, i, source_cap - common, 0);
        add_arc(i, sink_, sink_cap - common, 0);
    }
    /// Arc i -> j with `cap` and j -> i with `rev_cap`.
    void add_edge(int i, int j, Value cap, Value rev_cap) { add_arc(i, j, cap, rev_cap); }

    /// The maximum flow, including what add_tweights settled at once.
    Value solve()
    {
        Value flow = constant_;
        while (build_levels()) {
            next_.assign(out_.size(), 0);
            while (Value pushed = push(source_, std::numeric_limits<Value>::max())) flow += pushed;
        }
        from_source_ = reach(true);
        to_sink_ = reach(false);
        return flow;
    }

    /// After solve: true when node i can still reach the sink in the residual
    /// network. This set is the same for every maximum flow.
    bool reaches_sink(int i) const { return to_sink_[i]; }
    /// After solve: true when the source can still reach node i.
    bool reached_from_source(int i) const { return from_source_[i]; }

private:
    struct Arc {
        int head;
        Value cap;
    };

    void add_arc(int i, int j, Value cap, Value rev_cap)
    {
        out_[i].push_back(static_cast<int>(arcs_.size()));
        arcs_.push_back({j, cap});
        out_[j].push_back(static_cast<int>(arcs_.size()));
        arcs_.push_back({i, rev_cap});
    }

    bool build_levels()
    {
        level_.assign(out_.size(), -1);
        std::queue<int> queue;
        level_[source_] = 0;
        queue.push(source_);
        while (!queue.empty()) {
            int u = queue.front();
            queue.pop();
            for (int a : out_[u])
                if (arcs_[a].cap > 0 && level_[arcs_[a].head] < 0) {
                    level_[arcs_[a].head] = level_[u] + 1;
                    queue.push(arcs_[a].head);
                }
        }
        return level_[sink_] >= 0;
    }

    // Iterative blocking-flow search along one path at a time.
    Value push(int start, Value limit)
    {
        std::vector<int> path;  // arcs from `start`
        int u = start;
        for (;;) {
            if (u == sink_) {
                Value b = limit;
                for (int a : path) b = std::min(b, arcs_[a].cap);
                for (int a : path) {
                    arcs_[a].cap -= b;
                    arcs_[a ^ 1].cap += b;
                }
                return b;
            }
            bool advanced = false;
            for (std::size_t& k = next_[u]; k < out_[u].size(); ++k) {
                int a = out_[u][k];
                if (arcs_[a].cap > 0 && level_[arcs_[a].head] == level_[u] + 1) {
                    path.push_back(a);
                    u = arcs_[a].head;
                    advanced = true;
                    break;
                }
            }
            if (advanced) continue;
            if (path.empty()) return 0;
            level_[u] = -1;  // dead end
            path.pop_back();
            u = path.empty() ? start : arcs_[path.back()].head;
            ++next_[u];
        }
    }

    // Nodes the source reaches (forward) or that reach the sink (backward).
    std::vector<bool> reach(bool from_source)
    {
        std::vector<bool> seen(out_.size(), false);
        std::queue<int> queue;
        int start = from_source ? source_ : sink_;
        seen[start] = true;
        queue.push(start);
        while (!queue.empty()) {
            int u = queue.front();
            queue.pop();
            for (int a : out_[u]) {
                int v = arcs_[a].head;
                // Forward: arc u -> v has room. Backward: arc v -> u (a's sister) has room.
                Value room = from_source ? arcs_[a].cap : arcs_[a ^ 1].cap;
                if (room > 0 && !seen[v]) {
                    seen[v] = true;
                    queue.push(v);
                }
            }
        }
        return seen;
    }

    int source_, sink_;
    std::vector<std::vector<int>> out_;
    std::vector<Arc> arcs_;
    std::vector<int> level_;
    std::vector<std::size_t> next_;
    std::vector<bool> from_source_, to_sink_;
    Value constant_ = 0;
};

#endif
