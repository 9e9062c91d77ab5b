"""flowcut.GridGraph against flowcut.Graph built from the same arrays: the same flow and the same cut."""
import os
import pickle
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
@pytest.mark.parametrize("threads", [1, 3])
def test_finds_graphs_flow_and_cut(shape, neighbourhood, dtype, threads):
    offsets = NEIGHBOURHOODS[neighbourhood]
    source, sink, weights = draw(np.random.default_rng(sum(shape)), dtype, shape, len(offsets))
    g, ids = graph_of(dtype, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, dtype, neighbourhood, threads=threads)
    assert grid.threads == threads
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
    # Shapes are refused in the library's own sentences.
    (lambda: flowcut.GridGraph((5,)), ValueError, "a grid has 2 or 3 axes, this shape has 1"),
    (lambda: flowcut.GridGraph((2, 0)), ValueError, "extent 0 of axis 1 is not positive"),
    (lambda: flowcut.GridGraph((4, 4), neighbourhood=6), ValueError, "neighbourhood must be 4 or 8"),
    (lambda: flowcut.GridGraph((4, 4), neighbourhood=[]), ValueError, "neighbourhood is an empty list"),
    (lambda: flowcut.GridGraph((4, 4)).add_grid_edges(np.ones((0, 4, 4)), []), ValueError,
     "offsets is an empty list"),
    (lambda: flowcut.GridGraph((4, 4, 4), neighbourhood=8), ValueError, "6, 18 or 26"),
    (lambda: flowcut.GridGraph((4, 4), np.uint8), TypeError, "dtype must be"),
    (lambda: flowcut.GridGraph((4, 4), threads=0), ValueError, "threads must be from 1 to 256, it is 0"),
    (lambda: flowcut.GridGraph((4, 4), threads=257), ValueError, "threads must be from 1 to 256, it is 257"),
    (lambda: flowcut.GridGraph((4, 4), threads=1.5), TypeError, "threads"),
    (lambda: flowcut.GridGraph((65536, 65536)), ValueError, "the grid has more cells than an int can count"),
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
    with pytest.raises(ValueError, match="flow the terminal capacities may carry"):
        grid.add_grid_tweights(big, big)  # four cells settle 4 * big at once
    grid.add_grid_tweights([[big, 0], [0, 0]], [[0, 0], [0, big]])
    with pytest.raises(ValueError, match="overflow int64 with the residual"):
        grid.add_grid_tweights([[big, 0], [0, 0]], 0)
    grid.add_grid_edges(1)
    assert grid.flow == 0 and grid.maxflow() == 2
    edges = flowcut.GridGraph((2, 2), np.int16)
    edges.add_grid_edges(16000)
    with pytest.raises(ValueError, match="beyond int16"):
        edges.add_grid_edges(1000)
    assert edges.maxflow() == 0


def during_a_solve(make, probe, check):
    """check(network) while another thread runs network.maxflow(), for a network make(side) of a
    side x side grid; None when no solve was seen in progress. maxflow solves without the GIL;
    this thread sees the solve running when probe(network) raises RuntimeError, and then runs
    check without giving up the GIL, which the long switch interval keeps until it blocks, so
    the solve cannot end in between: no timing decides the outcome."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        for side in (600, 1000, 1500):
            network = make(side)
            solve = threading.Thread(target=network.maxflow)
            solve.start()
            try:
                while solve.is_alive():
                    try:
                        probe(network)
                        time.sleep(0.0005)  # lets the solve take the GIL and start
                    except RuntimeError:
                        return network, check(network)
            finally:
                solve.join()
        return None
    finally:
        sys.setswitchinterval(interval)


def random_grid(side):
    source, sink, weights = draw(np.random.default_rng(side), np.int32, (side, side), 2, 100, 40)
    grid = flowcut.GridGraph((side, side), np.int32)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    return grid


def random_graph(side):
    shape = (side, side)
    return graph_of(np.int32, shape, *draw(np.random.default_rng(side), np.int32, shape, 2, 100, 40), None)[0]


def test_accessors_refuse_while_another_thread_solves():
    """Meanwhile the flow is a partial sum and every accessor must refuse."""
    accessors = {
        "flow": lambda g: g.flow,
        "grid_segments": lambda g: g.grid_segments(),
        "add_grid_tweights": lambda g: g.add_grid_tweights(1, 0),
        "add_grid_edges": lambda g: g.add_grid_edges(1),
        "maxflow": lambda g: g.maxflow(),
    }

    def refused(grid):
        refusals = {}
        for name, call in accessors.items():
            try:
                call(grid)
                refusals[name] = False
            except RuntimeError:
                refusals[name] = True
        return refusals

    seen = during_a_solve(random_grid, lambda grid: grid.grid_segments(), refused)
    if seen is None:
        pytest.skip("no solve was seen in progress")
    grid, refusals = seen
    assert refusals == {name: True for name in accessors}
    assert grid.flow == grid.maxflow()  # usable once the solve is over


@pytest.mark.parametrize("make,probe,text", [
    (random_graph, lambda g: g.segments(),
     lambda g: f"flowcut.Graph(dtype=int32, nodes={g.node_count}, being solved)"),
    (random_grid, lambda g: g.grid_segments(),
     lambda g: f"flowcut.GridGraph(shape={g.shape}, dtype=int32, neighbours=4, being solved)"),
], ids=["Graph", "GridGraph"])
def test_repr_while_another_thread_solves(make, probe, text):
    """repr reads nothing the solve writes: it says the network is being solved."""
    seen = during_a_solve(make, probe, repr)
    if seen is None:
        pytest.skip("no solve was seen in progress")
    network, shown = seen
    assert shown == text(network)
    assert "flow=" in repr(network)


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


@pytest.mark.parametrize("dtype", DTYPES)
def test_edits_after_a_solve_agree_with_graph(dtype):
    """Residual terminal capacities replaced after a solve by values of either sign (a source
    link lowered to nothing and a sink link in its place, too), then a reuse solve: the same flow
    and cut as Graph, and every cell whose side changed is listed. The two solvers' maximum flows
    may leave different residuals, and replacing different residuals would make different
    networks, so the cells edited are those whose residuals agree."""
    shape, offsets = (9, 11), NEIGHBOURHOODS[8]
    rng = np.random.default_rng(6)
    source, sink, weights = draw(rng, dtype, shape, len(offsets))
    g, ids = graph_of(dtype, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, dtype, 8)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    np.testing.assert_array_equal(grid.get_trcaps(), g.get_trcaps()[ids])
    assert grid.maxflow() == g.maxflow()
    np.testing.assert_array_equal(grid.changed_nodes(), np.arange(ids.size))
    before = grid.grid_segments()
    agreeing = np.flatnonzero(grid.get_trcaps().ravel() == g.get_trcaps())
    cells = rng.choice(agreeing, 15, replace=False)
    values = rng.integers(-40, 40, 15)
    for h in (g, grid):
        h.set_trcaps(cells, values)
    assert grid.maxflow(reuse_trees=True) == g.maxflow(reuse_trees=True)
    assert_same_cut(g, ids, grid)
    moved = np.flatnonzero(grid.grid_segments() != before)
    assert set(moved) <= set(grid.changed_nodes().tolist())
    for cell in (0, ids.size - 1, int(cells[0])):
        assert grid.what_segment(cell) == g.what_segment(cell)


@pytest.mark.parametrize("dtype", DTYPES)
def test_terminal_additions_of_either_sign_after_a_solve(dtype):
    """After a solve, terminal capacities are edits: an addition of either sign (a link lowered,
    at most by what it was given, or moved to the other terminal) is netted against the residual,
    and the reuse solve ends at the flow and cut of a fresh network of the summed capacities,
    in both classes alike."""
    shape, offsets = (9, 11), NEIGHBOURHOODS[8]
    rng = np.random.default_rng(11)
    source, sink, weights = draw(rng, dtype, shape, len(offsets))
    more_source = np.maximum(rng.integers(-30, 30, shape), -source).astype(dtype)
    more_sink = np.maximum(rng.integers(-30, 30, shape), -sink).astype(dtype)
    g, ids = graph_of(dtype, shape, source, sink, weights, offsets)
    grid = flowcut.GridGraph(shape, dtype, 8)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    fresh = flowcut.GridGraph(shape, dtype, 8)
    fresh.add_grid_tweights(source + more_source, sink + more_sink)
    fresh.add_grid_edges(weights)
    assert grid.maxflow() == g.maxflow()
    g.add_tweights(ids.ravel(), more_source.ravel(), more_sink.ravel())
    grid.add_grid_tweights(more_source, more_sink)
    assert grid.maxflow(reuse_trees=True) == g.maxflow(reuse_trees=True) == fresh.maxflow()
    assert_same_cut(g, ids, fresh)
    assert_same_cut(g, ids, grid)


def test_a_link_lowered_beyond_what_it_was_given_is_refused():
    """Cell 0 gets 5 from the source, 3 of which reach the sink. Lowering its link by 9 would
    leave it -4, a flow below 0 no cut pays: refused in both classes, nothing changed; by 5 it
    is left with nothing, and the flow with it."""
    g = flowcut.Graph()
    ids = g.grid_nodes((1, 2))
    grid = flowcut.GridGraph((1, 2))
    for h, add in ((g, lambda s: g.add_grid_tweights(ids, s, 0)), (grid, lambda s: grid.add_grid_tweights(s, 0))):
        h.add_grid_tweights(*((ids,) if h is g else ()), [[5, 0]], [[0, 4]])
        h.add_grid_edges(*((ids,) if h is g else ()), 3)
        assert h.maxflow() == 3
        with pytest.raises(ValueError, match="lower the flow so far below 0"):
            add([[-9, 0]])
        assert h.flow == 3 and h.get_trcaps().ravel().tolist() == [2, -1]
        add([[-5, 0]])
        assert h.flow == 0 and h.maxflow(reuse_trees=True) == 0


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_float_links_lowered_to_nothing_leave_no_flow(dtype):
    """Every source link lowered by what it was given: the solve's rounded residuals net to a
    flow a few ulps off 0, most often below, which is 0 and no refusal; the network still
    pickles and solves to 0."""
    for seed in range(10):
        source, sink, weights = np.random.default_rng(seed).random((3, 20, 20)).astype(dtype)
        g, ids = graph_of(dtype, (20, 20), source, sink, weights, [(0, 1)])
        grid = flowcut.GridGraph((20, 20), dtype, [(0, 1)])
        grid.add_grid_tweights(source, sink)
        grid.add_grid_edges(weights)
        for h, lower in ((g, lambda: g.add_tweights(ids.ravel(), -source.ravel(), 0)),
                         (grid, lambda: grid.add_grid_tweights(-source, 0))):
            h.maxflow()
            lower()
            assert h.flow >= 0 and h.maxflow(reuse_trees=True) == h.flow
            assert pickle.loads(pickle.dumps(h)).maxflow() == h.flow


def test_int16_sums_its_flow_in_64_bits_in_both_classes():
    """Terminal capacities of int16 graphs are int32; three cells of 2e9 pass 2**31 together."""
    big = 2 * 10**9
    g = flowcut.Graph(np.int16)
    ids = g.grid_nodes((1, 3))
    g.add_grid_tweights(ids, big, 0)
    g.add_grid_edges(ids, 0)
    g.add_tweights(ids.ravel(), 0, big)
    grid = flowcut.GridGraph((1, 3), np.int16)
    grid.add_grid_tweights(big, 0)
    grid.add_grid_tweights(0, big)
    assert g.flow == grid.flow == 3 * big
    assert g.maxflow() == grid.maxflow() == 3 * big
    assert g.get_trcaps().dtype == grid.get_trcaps().dtype == np.int32


def test_what_segment_and_set_trcaps_refuse_like_graph():
    grid = flowcut.GridGraph((2, 3))
    for call, error, words in [
        (lambda: grid.what_segment(6), IndexError, r"i \(6\) is not a node id in \[0, 6\)"),
        (lambda: grid.what_segment([0, 1]), TypeError, "what_segment takes single values"),
        (lambda: grid.set_trcaps([0, 9], 1), IndexError, r"ids at index 1 \(9\)"),
        (lambda: grid.set_trcaps([0, 1], [1, -2**31]), ValueError, "has no negation in int32"),
        (lambda: grid.set_trcaps([0, 1], [1, 2, 3]), ValueError, "differ in shape"),
    ]:
        with pytest.raises(error, match=words):
            call()
    assert grid.what_segment(5, flowcut.SINK) == flowcut.SINK  # before a solve: in neither tree
    assert not grid.get_trcaps().any() and grid.get_trcaps().shape == (2, 3)


def test_builds_from_the_callers_arrays_without_keeping_copies():
    """The solver's records are the only storage: a copy of the six arrays kept until the solve
    would add three quarters again. The arrays may change after the calls without effect."""
    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    if not os.path.exists("/proc/self/statm"):
        pytest.skip("needs /proc")
    side = 100
    shape = (side,) * 3
    source, sink, weights = draw(np.random.default_rng(8), np.int32, shape, 3)
    expected = flowcut.GridGraph(shape)
    expected.add_grid_tweights(source, sink)
    expected.add_grid_edges(weights)
    flow = expected.maxflow()
    del expected
    before = resident_bytes()
    grid = flowcut.GridGraph(shape)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    # A cell record: int32 residual, time stamp, distance, parent and flags (16 bytes), and six
    # int32 residuals, over the grid widened by one cell each side.
    records = (side + 2) ** 3 * (16 + 6 * 4)
    assert resident_bytes() - before <= 1.1 * records
    source[:], weights[:] = 0, 0
    assert grid.maxflow() == flow
