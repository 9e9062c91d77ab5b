"""Flows and cuts of every dtype against networkx, and tree reuse against fresh solves."""
import numpy as np
import pytest

import flowcut
from oracle import DTYPES, Network, residual_network


@pytest.mark.parametrize("name", DTYPES)
@pytest.mark.parametrize("seed", range(12))
def test_random_network_flow_and_cut(name, seed):
    dtype, tol = DTYPES[name]
    net = Network.random(np.random.default_rng(seed), dtype)
    g = net.build(dtype)
    flow = g.maxflow()
    assert isinstance(flow, int if np.issubdtype(dtype, np.integer) else float)
    assert flow == pytest.approx(net.max_flow(), rel=tol, abs=tol)
    sink_side = g.segments()
    assert sink_side.dtype == bool and sink_side.shape == (net.n,)
    # The segments form a cut of the flow's value: a minimum cut.
    assert net.cut_value(sink_side) == pytest.approx(flow, rel=tol, abs=tol)
    assert [g.what_segment(k) for k in range(net.n)] == [int(s) for s in sink_side]
    assert g.flow == flow


def test_free_nodes_report_the_default_segment():
    g = flowcut.Graph()
    g.add_nodes(3)
    g.add_tweights(0, 5, 0)
    g.add_edge(0, 1, 2, 0)
    g.maxflow()
    # node 1 is reached from the source; node 2 is in neither tree
    assert g.what_segment(2) == flowcut.SOURCE
    assert g.what_segment(2, flowcut.SINK) == flowcut.SINK
    assert g.segments(flowcut.SINK).tolist() == [False, False, True]


def test_flow_includes_what_terminal_capacities_settle():
    g = flowcut.Graph()
    g.add_nodes(1)
    g.add_tweights(0, 7, 3)
    assert g.flow == 3
    assert g.get_trcaps().tolist() == [4]
    assert g.maxflow() == 3


@pytest.mark.parametrize("name", DTYPES)
@pytest.mark.parametrize("seed", range(8))
def test_reuse_round_matches_a_fresh_solve(name, seed):
    dtype, tol = DTYPES[name]
    rng = np.random.default_rng(100 + seed)
    net = Network.random(rng, dtype, n=20, m=60)
    g = net.build(dtype)
    first = g.maxflow()
    before = g.segments()

    # Edit some terminal and arc residuals; flowcut marks the nodes concerned.
    nodes = rng.choice(net.n, 5, replace=False)
    g.set_trcaps(nodes, rng.integers(-15, 15, 5).astype(dtype))
    arcs = rng.choice(g.edge_count * 2, 6, replace=False)
    g.set_rcaps(arcs, rng.integers(0, 10, 6).astype(dtype))
    edited = residual_network(g)

    flow = g.maxflow(reuse_trees=True)
    assert flow == pytest.approx(first + edited.max_flow(), rel=tol, abs=tol)
    fresh = edited.build(dtype)
    assert flow == pytest.approx(first + fresh.maxflow(), rel=tol, abs=tol)
    after = g.segments()
    assert edited.cut_value(after) == pytest.approx(flow - first, rel=tol, abs=tol)
    # Every node whose side changed was reported.
    assert set(np.flatnonzero(before != after)) <= set(g.changed_nodes().tolist())


def test_changed_nodes_after_each_kind_of_solve():
    g = flowcut.Graph()
    assert g.changed_nodes().tolist() == []
    g.add_nodes(3)
    g.add_tweights([0, 2], [4, 0], [0, 4])
    g.add_edges([0, 1], [1, 2], [2, 1], 0)
    g.maxflow()
    assert g.changed_nodes().tolist() == [0, 1, 2]
    g.set_trcaps(1, -3)  # node 1 now also drains into the sink
    assert g.maxflow(reuse_trees=True) == 2
    assert 1 in g.changed_nodes().tolist()
    # Reported nodes are taken off the library's list, so they can be reported again.
    g.set_trcaps(1, 5)
    g.maxflow(reuse_trees=True)
    assert 1 in g.changed_nodes().tolist()


def test_explicit_marks_reach_the_reuse_solve():
    g = flowcut.Graph()
    g.add_nodes(2)
    g.add_edge(0, 1, 5, 0)
    g.add_tweights(0, 3, 0)
    assert g.maxflow() == 0
    g.add_tweights(1, 0, 2)  # marked by flowcut
    g.mark_node(0)
    g.mark_nodes(np.array([0, 1], np.uint8))
    assert g.maxflow(reuse_trees=True) == 2


def test_edges_added_after_a_solve_take_part_in_reuse():
    g = flowcut.Graph(np.float64)
    g.add_nodes(3)
    g.add_tweights([0, 2], [4.0, 0.0], [0.0, 4.0])
    g.add_edge(0, 1, 3.0, 0.0)
    assert g.maxflow() == 0.0
    g.add_edge(1, 2, 2.0, 0.0)
    assert g.maxflow(reuse_trees=True) == 2.0
    assert g.segments().tolist() == [False, False, True]


@pytest.mark.parametrize("call", [
    lambda g: g.add_edges([], [], [], []),
    lambda g: g.add_edges(np.array([], np.int64), [], 1, 0),
    lambda g: g.add_tweights([], [], []),
    lambda g: g.set_trcaps([], []),
    lambda g: g.set_rcaps([], []),
    lambda g: g.mark_nodes([]),
], ids=["add_edges", "add_edges_scalar_caps", "add_tweights", "set_trcaps", "set_rcaps", "mark_nodes"])
@pytest.mark.parametrize("dtype", [np.int32, np.float64])
def test_empty_lists_change_nothing(call, dtype):
    g = flowcut.Graph(dtype)
    g.add_nodes(2)
    g.add_edge(0, 1, 3, 1)
    g.add_tweights(0, 4, 0)
    call(g)
    assert (g.node_count, g.edge_count, g.flow) == (2, 1, 0)
    assert g.get_rcaps().tolist() == [3, 1]
    assert g.changed_nodes().tolist() == []
