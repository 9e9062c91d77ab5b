"""The grid idioms of both classes against networks built arc by arc: neighbourhood shorthands,
custom offsets, structure arrays, broadcasting, per-offset weights as arrays, reverse weights,
and messages that name only the arguments there are."""
import itertools

import numpy as np
import pytest

import flowcut

DTYPES = [np.int16, np.int32, np.int64, np.float32, np.float64]


def displacements(rank, connectivity):
    """The standard neighbourhood as all unit displacements with at most so many non-zero axes."""
    most = {4: 1, 8: 2, 6: 1, 18: 2, 26: 3}[connectivity]
    return [d for d in itertools.product((-1, 0, 1), repeat=rank) if 0 < sum(map(abs, d)) <= most]


def structure_of(rank, connectivity):
    s = np.zeros((3,) * rank, int)
    for d in displacements(rank, connectivity):
        s[tuple(np.add(d, 1))] = 1
    return s


def arcs_of_structure(structure, weights, shape, symmetric):
    """(p, q, capacity) for every arc a structure means: weight at p times the entry at q - p, and
    the arc back when symmetric."""
    centre = np.array(structure.shape) // 2
    w = np.broadcast_to(weights, shape)
    for index in zip(*np.nonzero(structure)):
        d = np.array(index) - centre
        if not d.any():
            continue
        for x in itertools.product(*map(range, shape)):
            y = tuple(np.add(x, d))
            if all(0 <= c < e for c, e in zip(y, shape)):
                cap = w[x] * structure[index]
                yield x, y, cap
                if symmetric:
                    yield y, x, cap


def oracle(dtype, shape, source, sink, arcs):
    """A Graph built arc by arc: every arc a pair of its own, nothing back."""
    g = flowcut.Graph(dtype)
    g.add_nodes(int(np.prod(shape)))
    for x, y, cap in arcs:
        g.add_edge(int(np.ravel_multi_index(x, shape)), int(np.ravel_multi_index(y, shape)), cap, 0)
    g.add_tweights(np.arange(int(np.prod(shape))), np.broadcast_to(source, shape).ravel(),
                   np.broadcast_to(sink, shape).ravel())
    return g


def pairs_inside(shape, structure):
    """The arc pairs a structure makes: one per displacement and its opposite, per cell pair."""
    centre = np.array(structure.shape) // 2
    count = 0
    for index in zip(*np.nonzero(structure)):
        d = np.array(index) - centre
        if d.any() and (structure[tuple(centre - d)] == 0 or tuple(d) > tuple(-d)):
            count += int(np.prod([max(0, e - abs(c)) for e, c in zip(shape, d)]))
    return count


def solve_both(dtype, shape, source, sink, weights, offsets, symmetric, neighbourhood):
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes(shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights, offsets, symmetric)
    grid = flowcut.GridGraph(shape, dtype, neighbourhood)
    grid.add_grid_edges(weights, offsets, symmetric)
    grid.add_grid_tweights(source, sink)
    return g, ids, grid


@pytest.mark.parametrize("shape,connectivity", [((5, 6), 4), ((5, 6), 8), ((3, 4, 5), 6), ((3, 4, 5), 18),
                                                ((3, 4, 5), 26)])
@pytest.mark.parametrize("form", ["number", "structure"])
def test_standard_neighbourhoods(shape, connectivity, form):
    rng = np.random.default_rng(connectivity)
    source, sink = rng.integers(0, 30, (2,) + shape)
    weights = rng.integers(0, 12, shape)
    structure = structure_of(len(shape), connectivity)
    offsets = connectivity if form == "number" else structure
    g, ids, grid = solve_both(np.int32, shape, source, sink, weights, offsets, True, offsets)
    # A number names each pair once, by its later offset; a structure has an entry at both ends.
    later_half = np.where(np.arange(structure.size).reshape(structure.shape) > structure.size // 2, structure, 0)
    meant = later_half if form == "number" else structure
    h = oracle(np.int32, shape, source, sink, arcs_of_structure(meant, weights, shape, True))
    assert g.edge_count == pairs_inside(shape, structure)
    assert g.maxflow() == grid.maxflow() == h.maxflow()
    np.testing.assert_array_equal(g.grid_segments(ids), h.segments().reshape(shape))
    np.testing.assert_array_equal(grid.grid_segments(), h.segments().reshape(shape))


STRUCTURES = {
    # weighted, with entries at both a displacement and its opposite, and some without
    "3x3": np.array([[1, 2, 0], [3, 0, 1], [0, 4, 2]]),
    "3x3_float": np.array([[0.5, 0, 0], [1.5, 9, 0], [0, 2.0, 0.25]]),  # the centre is ignored
    "5x5_knight": np.array([[0, 1, 0, 2, 0], [3, 0, 0, 0, 1], [0, 0, 0, 0, 0], [0, 0, 0, 0, 2], [0, 1, 0, 0, 0]]),
    "3x3x3": np.random.default_rng(2).integers(0, 3, (3, 3, 3)),
}


@pytest.mark.parametrize("name", STRUCTURES)
@pytest.mark.parametrize("symmetric", [True, False])
@pytest.mark.parametrize("weights_form", ["scalar", "array", "row"])
def test_structure_arrays(name, symmetric, weights_form):
    structure = STRUCTURES[name]
    dtype = np.float64 if structure.dtype.kind == "f" else np.int64
    shape = (4, 6, 5)[:structure.ndim] if structure.ndim == 3 else (6, 7)
    rng = np.random.default_rng(len(name))
    source, sink = rng.integers(0, 40, (2,) + shape)
    weights = {"scalar": 3, "array": rng.integers(0, 9, shape), "row": rng.integers(0, 9, (1,) + shape[1:])}[weights_form]
    g, ids, grid = solve_both(dtype, shape, source, sink, weights, structure, symmetric, structure)
    h = oracle(dtype, shape, source, sink, arcs_of_structure(structure, weights, shape, symmetric))
    assert g.edge_count == pairs_inside(shape, structure)  # opposite entries share one pair
    assert g.maxflow() == pytest.approx(h.maxflow()) == pytest.approx(grid.maxflow())
    np.testing.assert_array_equal(g.grid_segments(ids), h.segments().reshape(shape))
    np.testing.assert_array_equal(grid.grid_segments(), h.segments().reshape(shape))


@pytest.mark.parametrize("dtype", DTYPES)
def test_custom_offsets_and_reverse_weights(dtype):
    """A neighbourhood of its own, each direction of a pair with its own capacities: both classes
    against add_edge(p, p + o, weights at p, reverse_weights at p), on a graph whose grid waits for
    the builder and on one whose nodes exist already."""
    shape, offsets = (6, 7), [(0, 2), (2, 0), (1, -1)]
    rng = np.random.default_rng(9)
    source, sink = rng.integers(0, 30, (2,) + shape).astype(dtype)
    weights, reverse = rng.integers(0, 12, (2, 3) + shape).astype(dtype)
    h = flowcut.Graph(dtype)
    h.add_nodes(int(np.prod(shape)))
    for k, o in enumerate(offsets):
        for x in itertools.product(*map(range, shape)):
            y = tuple(np.add(x, o))
            if all(0 <= c < e for c, e in zip(y, shape)):
                h.add_edge(int(np.ravel_multi_index(x, shape)), int(np.ravel_multi_index(y, shape)),
                           weights[k][x], reverse[k][x])
    h.add_tweights(np.arange(h.node_count), source.ravel(), sink.ravel())
    flow = h.maxflow()
    for waiting in (True, False):
        g = flowcut.Graph(dtype)
        ids = g.grid_nodes(shape)
        if not waiting:
            assert g.node_count == ids.size and g.get_trcaps().size == ids.size  # the nodes exist now
        g.add_grid_edges(ids, weights, offsets, reverse_weights=list(reverse))
        g.add_grid_tweights(ids, source, sink)
        assert g.edge_count == h.edge_count and g.maxflow() == flow
        np.testing.assert_array_equal(g.grid_segments(ids), h.segments().reshape(shape))
    grid = flowcut.GridGraph(shape, dtype, offsets)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights, reverse_weights=reverse)
    assert grid.maxflow() == flow
    np.testing.assert_array_equal(grid.grid_segments(), h.segments().reshape(shape))


@pytest.mark.parametrize("dtype", DTYPES)
def test_reverse_weights_through_negated_offsets_of_the_neighbourhood(dtype):
    """GridGraph given a pair through the negation of its offset: the arc from p to p - o carries
    the weights, the arc back the reverse weights."""
    shape = (5, 6)
    rng = np.random.default_rng(4)
    source, sink = rng.integers(0, 30, (2,) + shape).astype(dtype)
    weights, reverse = rng.integers(0, 12, (2, 2) + shape).astype(dtype)
    negated = [(0, -1), (-1, 0)]
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes(shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights, negated, reverse_weights=reverse)
    grid = flowcut.GridGraph(shape, dtype)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights, negated, reverse_weights=reverse)
    assert grid.maxflow() == g.maxflow()
    np.testing.assert_array_equal(grid.grid_segments(), g.grid_segments(ids))


# Broadcast forms and the full arrays they stand for.
BROADCASTS = [
    ("terminals_as_a_row", dict(source=lambda r, s: r.integers(0, 30, (1, s[1]))), {}),
    ("terminals_as_a_column", dict(sink=lambda r, s: r.integers(0, 30, (s[0], 1))), {}),
    ("terminals_as_a_one_value_array", dict(source=lambda r, s: np.array([[7]])), {}),
    ("weights_as_a_row", dict(weights=lambda r, s: r.integers(0, 9, (s[1],))), {}),
    ("weights_per_offset_as_a_1d_array", dict(weights=lambda r, s: np.array([2, 5])), dict(per_offset=True)),
    ("weights_per_offset_broadcast", dict(weights=lambda r, s: r.integers(0, 9, (2, 1, s[1]))),
     dict(per_offset=True)),
]


@pytest.mark.parametrize("name,given,how", BROADCASTS, ids=[b[0] for b in BROADCASTS])
@pytest.mark.parametrize("cls", ["Graph", "GridGraph"])
def test_arguments_broadcast_against_the_grid(name, given, how, cls):
    shape = (5, 8)
    rng = np.random.default_rng(1)
    args = dict(source=rng.integers(0, 30, shape), sink=rng.integers(0, 30, shape),
                weights=rng.integers(0, 9, (2,) + shape))
    args.update({key: make(rng, shape) for key, make in given.items()})
    full = dict(args)
    full["source"], full["sink"] = (np.broadcast_to(args[k], shape).copy() for k in ("source", "sink"))
    if how.get("per_offset"):
        w = args["weights"].reshape(args["weights"].shape + (1,) * (3 - args["weights"].ndim))
        full["weights"] = np.broadcast_to(w, (2,) + shape).copy()
    elif "weights" in given:
        full["weights"] = np.broadcast_to(args["weights"], (2,) + shape).copy()

    def build(a):
        if cls == "Graph":
            g = flowcut.Graph()
            ids = g.grid_nodes(shape)
            g.add_grid_tweights(ids, a["source"], a["sink"])
            g.add_grid_edges(ids, a["weights"])
            return g.maxflow(), g.grid_segments(ids)
        grid = flowcut.GridGraph(shape)
        grid.add_grid_tweights(a["source"], a["sink"])
        grid.add_grid_edges(a["weights"])
        return grid.maxflow(), grid.grid_segments()

    (flow, cut), (full_flow, full_cut) = build(args), build(full)
    assert flow == full_flow
    np.testing.assert_array_equal(cut, full_cut)


def grid_ids():
    g = flowcut.Graph()
    return g, g.grid_nodes((4, 5))


@pytest.mark.parametrize("call,error,words,absent", [
    (lambda: (lambda g, ids: g.add_grid_edges(ids, 1, [(0, 1), (0, -1)]))(*grid_ids()), ValueError,
     "negation of neighbour 0: give each pair once, the arcs back through reverse_weights or symmetric", None),
    (lambda: flowcut.GridGraph((4, 5)).add_grid_edges(1, [(0, 1), (0, -1)]), ValueError, "through reverse_weights",
     None),
    (lambda: flowcut.GridGraph((4, 5), neighbourhood=[(0, 1), (0, -1)]), ValueError, "give each pair once$",
     "reverse"),
    (lambda: flowcut.expansion(np.zeros((4, 5, 2)), "potts", neighbourhood=[(0, 1), (0, -1)]), ValueError,
     "give each pair once$", "reverse"),
    (lambda: (lambda g, ids: g.add_grid_edges(ids, 1, 6))(*grid_ids()), ValueError,
     "offsets must be 4 or 8 for a grid of 2 axes, not 6", "neighbourhood"),
    (lambda: flowcut.GridGraph((4, 5), neighbourhood=6), ValueError, "neighbourhood must be 4 or 8", "offsets"),
    (lambda: flowcut.GridGraph((4, 5), neighbourhood="8"), TypeError, "neighbourhood must be", "offsets must"),
    (lambda: flowcut.GridGraph((4, 5), neighbourhood=np.zeros((3, 3))), ValueError, "no entry but its centre",
     None),
    (lambda: (lambda g, ids: g.add_grid_edges(ids, np.ones(3)))(*grid_ids()), ValueError,
     r"weights has shape \(3,\), which does not broadcast to the grid's \(4, 5\)", None),
    (lambda: (lambda g, ids: g.add_grid_tweights(ids, np.ones((2, 5)), 0))(*grid_ids()), ValueError,
     r"source_caps has shape \(2, 5\), which does not broadcast", None),
    (lambda: (lambda g, ids: g.add_grid_edges(ids, 1, np.ones((3, 3)), reverse_weights=1))(*grid_ids()),
     ValueError, "reverse_weights go with a list of offsets", None),
    (lambda: (lambda g, ids: g.add_grid_edges(ids, 1, np.array([[0, 0, 0], [0, 0, -1], [0, 0, 0]])))(*grid_ids()),
     ValueError, "the structure at index 5 is negative", None),
    (lambda: (lambda g, ids: g.add_grid_edges(ids, [1, 2], np.ones((3, 3))))(*grid_ids()), ValueError,
     "does not broadcast", None),
    (lambda: flowcut.GridGraph((4, 5), np.int16).add_grid_edges(200, np.full((3, 3), 200)), ValueError,
     "the capacities of the structure at (.*) lie beyond int16", None),
    (lambda: flowcut.GridGraph((4, 5)).add_grid_edges(1, np.ones((5, 5))), ValueError,
     r"offset \(0, 2\) is not in the grid's neighbourhood", None),
])
def test_messages_name_the_arguments_there_are(call, error, words, absent):
    with pytest.raises(error, match=words) as raised:
        call()
    if absent:
        assert absent not in str(raised.value)
