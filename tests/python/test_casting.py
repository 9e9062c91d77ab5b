"""Capacities of every real dtype into every graph dtype, by NumPy's same_kind rule: into a float
graph values round to nearest, into an integer graph only integers pass, and nothing beyond the
graph's range passes either way."""
import numpy as np
import pytest

import flowcut

SOURCES = [np.bool_, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
           np.float16, np.float32, np.float64]
GRAPHS = [np.int16, np.int32, np.int64, np.float32, np.float64]
FLOAT32_MAX = float(np.finfo(np.float32).max)


def values_of(source):
    """Exact and inexact, in range and out, for any target: the source's extremes and small values,
    and for floats fractions, a value that rounds down to float32's largest, and beyond it."""
    if source is np.bool_:
        return [False, True]
    if np.issubdtype(source, np.integer):
        info = np.iinfo(source)
        return [0, 1, info.max // 3, info.max - 1, info.max]
    values = [0.0, 1.0, 0.1, 2.5, 1000.0, float(np.finfo(source).max), float(np.finfo(source).tiny)]
    if source is np.float64:
        values += [2.0**53 + 1, 2.0**62, 2.0**63, FLOAT32_MAX * (1 + 2.0**-26), FLOAT32_MAX * 1.01]
    return values


def expected(value, source, graph):
    """The value a graph of dtype `graph` stores, or None when it refuses the value."""
    given = np.array(value, source)
    if np.issubdtype(graph, np.floating):
        with np.errstate(over="ignore"):
            cast = given.astype(graph)
        return cast.item() if np.isfinite(cast) else None
    exact = float(given) if given.dtype.kind == "f" else int(given)
    info = np.iinfo(graph)
    if exact != int(exact) or not info.min <= int(exact) <= info.max:
        return None
    return int(exact)


@pytest.mark.parametrize("graph", GRAPHS, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("source", SOURCES, ids=lambda d: np.dtype(d).name)
def test_arc_capacities_cast_by_the_same_kind_rule(source, graph):
    for value in values_of(source):
        g = flowcut.Graph(graph)
        g.add_nodes(2)
        want = expected(value, source, graph)
        if want is None:
            with pytest.raises(ValueError, match="beyond the range|not an integer"):
                g.add_edges([0], [1], np.array([value], source), 0)
            assert g.edge_count == 0
        else:
            g.add_edges([0], [1], np.array([value], source), 0)
            assert g.get_rcaps()[0] == want, (value, source, graph)


@pytest.mark.parametrize("graph,value,stored", [
    (np.float32, 0.1, np.float32(0.1)),                    # a Python float rounds like a float64 array
    (np.float64, 2**53 + 1, float(2**53)),                 # a Python int too
    (np.float32, np.float64(FLOAT32_MAX) * (1 + 2.0**-26), np.float32(FLOAT32_MAX)),
    (np.int64, 3.0, 3),                                     # an integral float passes into an integer graph
])
def test_scalars_follow_the_arrays_rule(graph, value, stored):
    g = flowcut.Graph(graph)
    g.add_nodes(2)
    g.add_edge(0, 1, value, 0)
    assert g.get_rcaps()[0] == stored


@pytest.mark.parametrize("graph,value,words", [
    (np.int32, 1.5, "not an integer, which int32 needs; round the values or cast them"),
    (np.int16, 40000, r"\(40000\) lies beyond the range of int16"),
    (np.float32, 1e300, "beyond the range of float32"),
    (np.int64, np.nan, "not an integer"),
    (np.float32, np.nan, "is not a number"),                # a float graph refuses it as a capacity
    (np.float64, np.inf, "is infinite"),
])
def test_refusals_say_why(graph, value, words):
    g = flowcut.Graph(graph)
    g.add_nodes(2)
    with pytest.raises(ValueError, match=words):
        g.add_edge(0, 1, value, 0)


def test_float64_terminal_arrays_round_into_a_float32_graph():
    rng = np.random.default_rng(0)
    source, sink = rng.random((2, 50))
    g = flowcut.Graph(np.float32)
    g.add_nodes(50)
    g.add_tweights(np.arange(50), source, sink)
    np.testing.assert_array_equal(g.get_trcaps(), source.astype(np.float32) - sink.astype(np.float32))
