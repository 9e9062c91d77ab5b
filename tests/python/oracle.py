"""Networks as plain lists, built into flowcut or solved by networkx."""
import networkx as nx
import numpy as np

import flowcut

# dtype -> (kind of values to draw, tolerance of flow comparisons)
DTYPES = {
    "int16": (np.int16, 0.0),
    "int32": (np.int32, 0.0),
    "int64": (np.int64, 0.0),
    "float32": (np.float32, 1e-4),
    "float64": (np.float64, 1e-9),
}


class Network:
    """Edges (i, j, cap, rev_cap) and terminal capacities per node."""

    def __init__(self, n, edges, source, sink):
        self.n, self.edges, self.source, self.sink = n, edges, source, sink

    @staticmethod
    def random(rng, dtype, n=None, m=None):
        n = n or int(rng.integers(2, 25))
        m = m if m is not None else int(rng.integers(0, 4 * n))
        def draw(size):
            values = rng.integers(0, 20, size) if np.issubdtype(dtype, np.integer) else rng.uniform(0, 20, size)
            return values.astype(dtype)

        i = rng.integers(0, n, m)
        j = (i + rng.integers(1, n, m)) % n
        caps, revs = draw(m), draw(m)
        return Network(n, list(zip(i, j, caps, revs)), draw(n), draw(n))

    def build(self, dtype):
        g = flowcut.Graph(dtype)
        g.add_nodes(self.n)
        if self.edges:
            i, j, cap, rev = (np.array(c) for c in zip(*self.edges))
            g.add_edges(i, j, cap, rev)
        g.add_tweights(np.arange(self.n), self.source, self.sink)
        return g

    def digraph(self):
        d = nx.DiGraph()
        d.add_nodes_from(["s", "t", *range(self.n)])

        def add(u, v, c):
            if c > 0:
                d.add_edge(u, v, capacity=d.get_edge_data(u, v, {"capacity": 0})["capacity"] + float(c))

        for i, j, cap, rev in self.edges:
            add(int(i), int(j), cap)
            add(int(j), int(i), rev)
        for k in range(self.n):
            add("s", k, self.source[k])
            add(k, "t", self.sink[k])
        return d

    def max_flow(self):
        return nx.maximum_flow_value(self.digraph(), "s", "t")

    def cut_value(self, sink_side):
        """The capacity of the cut that puts the nodes where sink_side is True on the sink side."""
        value = 0.0
        for i, j, cap, rev in self.edges:
            if sink_side[j] and not sink_side[i]:
                value += float(cap)
            if sink_side[i] and not sink_side[j]:
                value += float(rev)
        for k in range(self.n):
            value += float(self.source[k]) if sink_side[k] else float(self.sink[k])
        return value


def residual_network(g):
    """The residual network of a graph as a Network whose flow is what a further solve adds."""
    tails, heads = g.arc_ends()
    r = g.get_rcaps()
    edges = list(zip(tails[::2], heads[::2], r[::2], r[1::2]))
    t = g.get_trcaps()
    return Network(g.node_count, edges, np.maximum(t, 0), np.maximum(-t, 0))
