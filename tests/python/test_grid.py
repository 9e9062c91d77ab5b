"""The grid helpers against the same network built edge by edge, in every order of calls."""
import itertools

import numpy as np
import pytest

import flowcut

OFFSETS_2D = [(0, 1), (1, 0)]
OFFSETS_3D = [(0, 0, 1), (0, 1, 0), (1, 0, 0)]


def grid_pairs(shape, offsets):
    """(p, q, k): cells in row-major order, then offsets in order, as the grid builder orders arcs."""
    for p, x in enumerate(itertools.product(*map(range, shape))):
        for k, o in enumerate(offsets):
            y = tuple(a + b for a, b in zip(x, o))
            if all(0 <= c < e for c, e in zip(y, shape)):
                yield p, int(np.ravel_multi_index(y, shape)), k


def edge_by_edge(dtype, ids, source, sink, weights, offsets, symmetric, offset_by_offset=False):
    """The network of the grid helpers through add_edge and add_tweights alone."""
    g = flowcut.Graph(dtype)
    g.add_nodes(ids.size)
    flat = ids.ravel()
    pairs = list(grid_pairs(ids.shape, offsets))
    if offset_by_offset:
        pairs.sort(key=lambda pair: pair[2])
    for p, q, k in pairs:
        w = weights[k].ravel()[p]
        g.add_edge(flat[p], flat[q], w, w if symmetric else 0)
    g.add_tweights(flat, source.ravel(), sink.ravel())
    return g


def problem(rng, dtype, shape, count):
    source = rng.integers(0, 30, shape).astype(dtype)
    sink = rng.integers(0, 30, shape).astype(dtype)
    weights = rng.integers(0, 12, (count,) + shape).astype(dtype)
    return source, sink, weights


def assert_same_network(g, h):
    assert g.node_count == h.node_count and g.edge_count == h.edge_count
    np.testing.assert_array_equal(g.get_trcaps(), h.get_trcaps())
    np.testing.assert_array_equal(g.get_rcaps(), h.get_rcaps())
    for a, b in zip(g.arc_ends(), h.arc_ends()):
        np.testing.assert_array_equal(a, b)
    assert g.flow == h.flow


# Each order of calls: how the grid's nodes, terminal capacities and edges reach the graph.
def tweights_then_edges(g, ids, source, sink, weights, offsets, symmetric):
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights, offsets, symmetric)


def edges_then_tweights(g, ids, source, sink, weights, offsets, symmetric):
    g.add_grid_edges(ids, weights, offsets, symmetric)
    g.add_grid_tweights(ids, source, sink)


def tweights_in_two_calls(g, ids, source, sink, weights, offsets, symmetric):
    half = source // 2
    g.add_grid_tweights(ids, half, 0)
    g.add_grid_tweights(ids, source - half, sink)
    g.add_grid_edges(ids, weights, offsets, symmetric)


def edges_one_offset_per_call(g, ids, source, sink, weights, offsets, symmetric):
    g.add_grid_tweights(ids, source, sink)
    for k, offset in enumerate(offsets or (OFFSETS_2D if ids.ndim == 2 else OFFSETS_3D)):
        g.add_grid_edges(ids, weights[k], [offset], symmetric)


def node_count_read_in_between(g, ids, source, sink, weights, offsets, symmetric):
    g.add_grid_tweights(ids, source, sink)
    assert g.node_count == ids.size
    assert g.get_trcaps().shape == (ids.size,)  # makes the nodes real before the edges
    g.add_grid_edges(ids, list(weights), offsets, symmetric)


ORDERS = [tweights_then_edges, edges_then_tweights, tweights_in_two_calls, edges_one_offset_per_call,
          node_count_read_in_between]


@pytest.mark.parametrize("order", ORDERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("shape,offsets", [
    ((6, 7), None),
    ((3, 4, 5), None),
    ((5, 6), [(0, 1), (1, 0), (1, 1), (1, -1)]),
    ((5, 6), [(0, 2), (2, -1)]),
])
@pytest.mark.parametrize("symmetric", [True, False])
@pytest.mark.parametrize("dtype", [np.int16, np.int32, np.int64, np.float32, np.float64])
def test_grid_helpers_equal_the_edge_by_edge_network(order, shape, offsets, symmetric, dtype):
    explicit = offsets or (OFFSETS_2D if len(shape) == 2 else OFFSETS_3D)
    source, sink, weights = problem(np.random.default_rng(len(shape)), dtype, shape, len(explicit))
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes(shape)
    assert ids.shape == shape and ids.ravel().tolist() == list(range(ids.size))
    order(g, ids, source, sink, weights, offsets, symmetric)
    h = edge_by_edge(dtype, ids, source, sink, weights, explicit, symmetric,
                     offset_by_offset=order is edges_one_offset_per_call)
    assert_same_network(g, h)
    assert g.maxflow() == h.maxflow()
    np.testing.assert_array_equal(g.grid_segments(ids), h.segments().reshape(shape))


@pytest.mark.parametrize("make_ids", [
    lambda g, shape: g.grid_nodes(shape[::-1]).T,                      # transposed: not row-major
    lambda g, shape: g.add_nodes(3) + g.grid_nodes(shape) * 0 + np.arange(np.prod(shape)).reshape(shape),
    lambda g, shape: np.random.default_rng(0).permutation(g.add_nodes(int(np.prod(shape))) +
                                                         np.arange(np.prod(shape))).reshape(shape).astype(np.int64),
], ids=["transposed", "after_other_nodes", "permuted_int64"])
def test_general_ids_arrays_follow_the_same_network(make_ids):
    shape = (4, 5)
    source, sink, weights = problem(np.random.default_rng(1), np.int32, shape, 2)
    g = flowcut.Graph()
    ids = make_ids(g, shape)
    g.add_grid_edges(ids, weights)
    g.add_grid_tweights(ids, source, sink)
    h = flowcut.Graph()
    h.add_nodes(g.node_count)
    for p, q, k in grid_pairs(shape, OFFSETS_2D):
        h.add_edge(ids.ravel()[p], ids.ravel()[q], weights[k].ravel()[p], weights[k].ravel()[p])
    h.add_tweights(ids.ravel(), source.ravel(), sink.ravel())
    assert_same_network(g, h)
    assert g.maxflow() == h.maxflow()
    np.testing.assert_array_equal(g.grid_segments(ids), h.segments()[ids])


def test_a_grid_and_other_nodes_in_one_graph():
    g = flowcut.Graph()
    ids = g.grid_nodes((3, 3))
    g.add_grid_tweights(ids, 4, 0)
    extra = g.add_nodes(1)  # makes the grid real; the extra node follows it
    assert extra == 9
    g.add_grid_edges(ids, 1)
    g.add_edges(ids.ravel(), extra, 1, 0)
    g.add_tweights(extra, 0, 100)
    assert g.maxflow() == 9
    assert g.grid_segments(ids).sum() == 0 and g.what_segment(extra) == flowcut.SINK


def test_one_dimensional_grid_with_explicit_offsets():
    g = flowcut.Graph()
    ids = g.grid_nodes(5)
    g.add_grid_edges(ids, [np.array([1, 2, 3, 4, 0])], offsets=[(1,)])
    g.add_grid_tweights(ids, [9, 0, 0, 0, 0], [0, 0, 0, 0, 9])
    assert g.maxflow() == 1  # the chain's weakest link, between cells 0 and 1
    assert g.grid_segments(ids).tolist() == [False, True, True, True, True]


def test_weights_per_offset_as_a_stacked_array_need_no_copy_of_each_slice():
    shape = (4, 4)
    source, sink, weights = problem(np.random.default_rng(3), np.float32, shape, 2)
    g = flowcut.Graph(np.float32)
    ids = g.grid_nodes(shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights)
    h = edge_by_edge(np.float32, ids, source, sink, weights, OFFSETS_2D, True)
    assert_same_network(g, h)


def test_a_deferred_grid_keeps_the_values_of_the_call():
    g = flowcut.Graph()
    ids = g.grid_nodes((2, 2))
    source = np.full((2, 2), 5, np.int32)
    g.add_grid_tweights(ids, source, 0)
    source[:] = 0  # after the call: must not reach the graph
    g.add_grid_edges(ids, 1)
    assert g.get_trcaps().tolist() == [5, 5, 5, 5]
