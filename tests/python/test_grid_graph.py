"""flowcut.GridGraph against flowcut.Graph built from the same arrays: the same flow and the same cut."""
import os
import sys
import threading
import time

import numpy as np
import pytest

import flowcut

NEIGHBOURHOODS = {
    4: [(0, 1), (1, 0)],
    8: [(0, 1), (1, 0), (1, 1), (1, -1)],
    6: [(0, 0, 1), (0, 1, 0), (1, 0, 0)],
    26: [(0, 0, 1), (0, 1, 0), (1, 0, 0), (0, 1, 1), (0, 1, -1), (1, 0, 1), (1, 0, -1), (1, 1, 0), (1, -1, 0),
         (1, 1, 1), (1, 1, -1), (1, -1, 1), (1, -1, -1)],
}
DTYPES = [np.int16, np.int32, np.int64, np.float32, np.float64]


def draw(rng, dtype, shape, count, terminal=30, arc=12):
    source = rng.integers(0, terminal, shape).astype(dtype)
    sink = rng.integers(0, terminal, shape).astype(dtype)
    weights = rng.integers(0, arc, (count,) + shape).astype(dtype)
    return source, sink, weights


def graph_of(dtype, shape, source, sink, weights, offsets, symmetric=True):
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes(shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights, offsets, symmetric)
    return g, ids


def assert_same_cut(g, ids, grid):
    for default in (flowcut.SOURCE, flowcut.SINK):
        np.testing.assert_array_equal(g.grid_segments(ids, default), grid.grid_segments(default))


@pytest.mark.parametrize("shape,neighbourhood", [
    ((20, 30), 4), ((20, 30), 8), ((6, 7, 8), 6), ((5, 6, 7), 26),
    ((1, 9), 8), ((9, 1), 4), ((1, 1), 4), ((1, 1, 7), 26),
])
@pytest.mark.parametrize("dtype", DTYPES)
def test_finds_graphs_flow_and_cut(shape, neighbourhood, dtype):
    offsets = NEIGHBOURHOODS[neighbourhood]
    source, sink, weights = draw(np.random.default_rng(sum(shape)), dtype, shape, len(offsets))
    g, ids = graph_of(dtype, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, dtype, neighbourhood)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    assert grid.flow == g.flow  # what the terminal capacities settle
    assert grid.maxflow() == g.maxflow()
    assert grid.flow == g.flow
    assert_same_cut(g, ids, grid)


# Ways of giving the same capacities: summed over calls, through negated
# offsets, one direction at a time, scalars broadcast.
def in_two_calls(grid, source, sink, weights, offsets):
    grid.add_grid_tweights(source // 2, 0)
    grid.add_grid_tweights(source - source // 2, sink)
    grid.add_grid_edges(weights // 2, offsets)
    grid.add_grid_edges(weights - weights // 2, offsets)


def one_direction_at_a_time(grid, source, sink, weights, offsets):
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights, offsets, symmetric=False)
    # The arc back from p + o to p, given at p + o through the negated offset.
    for k, (dy, dx) in enumerate(offsets):
        shifted = np.zeros_like(weights[k])
        h, w = weights[k].shape
        shifted[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] = \
            weights[k][max(-dy, 0):h + min(-dy, 0), max(-dx, 0):w + min(-dx, 0)]
        grid.add_grid_edges(shifted, [(-dy, -dx)], symmetric=False)


def as_list_per_offset(grid, source, sink, weights, offsets):
    grid.add_grid_edges(list(weights), offsets)
    grid.add_grid_tweights(source, sink)


@pytest.mark.parametrize("order", [in_two_calls, one_direction_at_a_time, as_list_per_offset],
                         ids=lambda f: f.__name__)
def test_sums_capacities_over_calls(order):
    shape, offsets = (7, 9), NEIGHBOURHOODS[8]
    source, sink, weights = draw(np.random.default_rng(3), np.int32, shape, len(offsets))
    g, ids = graph_of(np.int32, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, np.int32, 8)
    order(grid, source, sink, weights, offsets)
    assert grid.maxflow() == g.maxflow()
    assert_same_cut(g, ids, grid)


def test_zero_and_saturated_capacities():
    shape = (6, 6)
    grid = flowcut.GridGraph(shape)
    assert grid.maxflow() == 0
    assert not grid.grid_segments().any() and grid.grid_segments(flowcut.SINK).all()
    # Strong terminals, weak arcs: every arc of the cut saturates.
    source, sink, weights = draw(np.random.default_rng(4), np.int32, shape, 2, terminal=1000, arc=3)
    g, ids = graph_of(np.int32, shape, source, sink, weights, NEIGHBOURHOODS[4])
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    assert grid.maxflow() == g.maxflow()
    assert_same_cut(g, ids, grid)


def test_reuse_after_more_terminal_capacities():
    shape, offsets = (12, 10), NEIGHBOURHOODS[4]
    rng = np.random.default_rng(5)
    source, sink, weights = draw(rng, np.int64, shape, len(offsets))
    more_source, more_sink, more_weights = draw(rng, np.int64, shape, len(offsets))
    g, ids = graph_of(np.int64, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, np.int64)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    assert grid.maxflow() == g.maxflow()
    for h in (g, grid):
        h.add_grid_tweights(*((ids,) if h is g else ()), more_source, more_sink)
        h.add_grid_edges(*((ids,) if h is g else ()), more_weights)
    assert grid.maxflow(reuse_trees=True) == g.maxflow(reuse_trees=True)
    assert_same_cut(g, ids, grid)


@pytest.mark.parametrize("make,error,words", [
    (lambda: flowcut.GridGraph((5,)), ValueError, "2 or 3 axes"),
    (lambda: flowcut.GridGraph((2, 0)), ValueError, "not positive"),
    (lambda: flowcut.GridGraph((4, 4), neighbourhood=6), ValueError, "neighbourhood must be 4 or 8"),
    (lambda: flowcut.GridGraph((4, 4, 4), neighbourhood=8), ValueError, "6, 18 or 26"),
    (lambda: flowcut.GridGraph((4, 4), np.uint8), TypeError, "dtype must be"),
    (lambda: flowcut.GridGraph((65536, 65536)), ValueError, "more cells"),
    (lambda: flowcut.GridGraph((4, 4)).add_grid_edges(1, [(1, 1)]), ValueError, "not in the grid's neighbourhood"),
    (lambda: flowcut.GridGraph((4, 4)).add_grid_edges(1, [(0, 1), (0, -1)]), ValueError, "negation"),
    (lambda: flowcut.GridGraph((4, 4)).add_grid_edges(np.ones((3, 4))), ValueError, "shape"),
    (lambda: flowcut.GridGraph((4, 4)).add_grid_edges(-1), ValueError, "negative"),
    (lambda: flowcut.GridGraph((4, 4), np.float32).add_grid_tweights(np.nan, 1), ValueError, "not a number"),
    (lambda: flowcut.GridGraph((4, 4), np.int16).add_grid_edges(20000), ValueError, "beyond int16"),
    (lambda: flowcut.GridGraph((4, 4)).maxflow(reuse_trees=True), ValueError, "solve once without it first"),
    (lambda: flowcut.GridGraph((4, 4)).grid_segments(2), ValueError, "default must be"),
])
def test_refuses_bad_arguments(make, error, words):
    with pytest.raises(error, match=words):
        make()


def test_refuses_sums_beyond_the_type_and_keeps_the_grid():
    grid = flowcut.GridGraph((2, 2), np.int64)
    big = np.iinfo(np.int64).max // 2 + 1
    grid.add_grid_tweights(big, big)
    with pytest.raises(ValueError, match="overflow int64"):
        grid.add_grid_tweights(big, big)
    with pytest.raises(OverflowError, match="settle a flow beyond int64"):
        grid.flow
    with pytest.raises(ValueError, match="flow the terminal capacities may carry"):
        grid.maxflow()
    edges = flowcut.GridGraph((2, 2), np.int16)
    edges.add_grid_edges(16000)
    with pytest.raises(ValueError, match="beyond int16"):
        edges.add_grid_edges(1000)
    assert edges.maxflow() == 0


def test_accessors_refuse_while_another_thread_solves():
    """maxflow solves without the GIL; meanwhile the flow is a partial sum and
    every accessor must refuse. This thread sees the solve running through
    grid_segments and then tries the others without giving up the GIL, which
    the long switch interval keeps until it blocks, so the solve cannot end
    in between: no timing decides the outcome."""
    accessors = {
        "flow": lambda g: g.flow,
        "grid_segments": lambda g: g.grid_segments(),
        "add_grid_tweights": lambda g: g.add_grid_tweights(1, 0),
        "add_grid_edges": lambda g: g.add_grid_edges(1),
        "maxflow": lambda g: g.maxflow(),
    }
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        for side in (600, 1000, 1500):
            rng = np.random.default_rng(side)
            grid = flowcut.GridGraph((side, side), np.int32)
            grid.add_grid_tweights(rng.integers(0, 100, (side, side)), rng.integers(0, 100, (side, side)))
            grid.add_grid_edges(rng.integers(0, 40, (2, side, side)))
            solve = threading.Thread(target=grid.maxflow)
            solve.start()
            refused = None
            while solve.is_alive() and refused is None:
                try:
                    grid.grid_segments()
                    time.sleep(0.0005)  # lets the solve take the GIL and start
                except RuntimeError:
                    refused = {}
                    for name, call in accessors.items():
                        try:
                            call(grid)
                            refused[name] = False
                        except RuntimeError:
                            refused[name] = True
            solve.join()
            if refused is not None:
                assert refused == {name: True for name in accessors}
                assert grid.flow == grid.maxflow()  # usable once the solve is over
                return
        pytest.skip("no solve was seen in progress")
    finally:
        sys.setswitchinterval(interval)


def test_no_staging_memory_before_capacities_are_given():
    # 160³ cells of int32 with 6 neighbours: zero-filled staging would take 131 MB.
    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    if not os.path.exists("/proc/self/statm"):
        pytest.skip("needs /proc")
    before = resident_bytes()
    grid = flowcut.GridGraph((160, 160, 160), np.int32)
    assert resident_bytes() - before < 32 << 20
    # Capacities given for some arrays only: the others read as zeros.
    small = flowcut.GridGraph((2, 3), np.int32)
    small.add_grid_tweights([[5, 0, 0], [0, 0, 0]], 0)
    assert small.flow == 0
    small.add_grid_tweights(0, [[0, 0, 4], [0, 0, 0]])
    small.add_grid_edges(2, [(0, 1)])
    assert small.maxflow() == 2
    del grid
