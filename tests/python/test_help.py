"""What a user reads and keeps: typed signatures and docstrings in help(), a stub that matches
the module, repr, dtype messages, and pickling and deepcopy that restore a graph which solves to the
same flow."""
import ast
import copy
import os
import pickle
import re

import numpy as np
import pytest

import flowcut

STUB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../python/flowcut.pyi")
DTYPES = [np.int16, np.int32, np.int64, np.float32, np.float64]
CLASSES = [flowcut.Graph, flowcut.GridGraph]


def members(cls):
    return {name: member for name, member in vars(cls).items() if not name.startswith("_") or name == "__init__"}


def parameters_in_signature(doc, name):
    """The parameter names of the first pybind11 signature line of `doc`."""
    line = re.search(rf"^{name}\((.*)\) ->", doc, re.M).group(1)
    return [p.split(":")[0].split("=")[0].strip() for p in re.split(r",\s*(?![^\[]*\])", line) if p]


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_every_method_is_documented_with_types(cls):
    assert cls.__doc__ and len(cls.__doc__) > 100
    for name, member in members(cls).items():
        doc = member.__doc__ if not isinstance(member, property) else member.fget.__doc__
        assert doc and len(doc.strip()) > 10, name
        assert "handle" not in doc, name  # pybind11's name for an untyped argument
    for thing in (flowcut, flowcut.Error, flowcut.expansion, flowcut.swap, flowcut.energy):
        assert thing.__doc__ and len(thing.__doc__) > 20


def stub_classes():
    tree = ast.parse(open(STUB).read())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    functions = {node.name for node in tree.body if isinstance(node, ast.FunctionDef)}
    names = {target.id for node in tree.body if isinstance(node, ast.AnnAssign) for target in [node.target]}
    return classes, functions, names


def test_the_stub_lists_what_the_module_has():
    classes, functions, names = stub_classes()
    public = {name for name in dir(flowcut) if not name.startswith("_")} | {"__version__"}
    assert public == set(classes) | functions | (names - {"Offsets"})
    for cls in CLASSES:
        stubbed = {node.name: node for node in classes[cls.__name__].body if isinstance(node, ast.FunctionDef)}
        assert set(stubbed) == set(members(cls)), cls.__name__
        for name, member in members(cls).items():
            if isinstance(member, property):
                continue
            given = [arg.arg for arg in stubbed[name].args.args][1:]
            assert given == parameters_in_signature(member.__doc__, name)[1:], (cls.__name__, name)


@pytest.mark.parametrize("make,words", [
    (lambda: flowcut.Graph(), ["nodes=0", "edges=0"]),
    (lambda: solved_graph(np.int64), ["dtype=int64", "nodes=3", "edges=2", "flow=3"]),
    (lambda: solved_grid(np.float32), ["shape=(3, 4)", "dtype=float32", "neighbours=4", "flow="]),
])
def test_repr_shows_size_and_the_flow_once_solved(make, words):
    text = repr(make())
    assert all(w in text for w in words), text
    assert ("flow=" in text) == ("flow=" in words[-1])


@pytest.mark.parametrize("dtype,words", [
    ("U1", "not 'U1'"), (str, "not <class 'str'>"), (np.uint8, "not uint8"), (np.complex64, "not complex64"),
    (object, "not <class 'object'>"),
])
def test_dtype_errors_name_what_was_given(dtype, words):
    for cls in (lambda d: flowcut.Graph(d), lambda d: flowcut.GridGraph((2, 2), d)):
        with pytest.raises(TypeError, match=re.escape(words)):
            cls(dtype)


def solved_graph(dtype):
    g = flowcut.Graph(dtype)
    g.add_nodes(3)
    g.add_edges([0, 1], [1, 2], [2, 4], [1, 0])
    g.add_tweights([0, 1, 2], [5, 1, 0], [0, 0, 4])
    g.maxflow()
    return g


def solved_grid(dtype):
    grid = flowcut.GridGraph((3, 4), dtype)
    grid.add_grid_tweights(np.arange(12).reshape(3, 4), 5)
    grid.add_grid_edges([1, 2])
    grid.maxflow()
    return grid


def grid_pair(dtype, seed):
    """The same random grid problem as a Graph and a GridGraph (on two threads), unsolved."""
    rng = np.random.default_rng(seed)
    shape = (6, 7)
    source, sink = rng.integers(0, 40, (2,) + shape).astype(dtype)
    weights = rng.integers(0, 15, (4,) + shape).astype(dtype)
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes(shape)
    g.add_grid_tweights(ids, source, sink)
    g.add_grid_edges(ids, weights, 8)
    grid = flowcut.GridGraph(shape, dtype, 8, threads=2)
    grid.add_grid_tweights(source, sink)
    grid.add_grid_edges(weights)
    return g, grid, rng


@pytest.mark.parametrize("restore", [lambda x: pickle.loads(pickle.dumps(x)), copy.deepcopy],
                         ids=["pickle", "deepcopy"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_round_trips_solve_to_the_same_flow(restore, dtype):
    """Unsolved, a copy is the same network; solved, and edited after the solve, a copy holds the
    residual network and the flow so far, and its fresh solve ends at the original's flow."""
    g, grid, rng = grid_pair(dtype, 3)
    for original in (g, grid):
        fresh = restore(original)
        assert type(fresh) is type(original) and fresh.dtype == original.dtype
        assert original is g or fresh.threads == 2
        np.testing.assert_array_equal(fresh.get_trcaps(), original.get_trcaps())
        assert fresh.flow == original.flow
        assert fresh.maxflow() == original.maxflow()
    cells = rng.choice(42, 6, replace=False)
    for original in (g, grid):
        original.set_trcaps(cells, np.full(6, -7))
        copied = restore(original)
        with pytest.raises(ValueError, match="solve once without it first"):
            copied.maxflow(reuse_trees=True)  # the trees are not kept
        assert copied.flow == original.flow
        assert copied.maxflow() == original.maxflow(reuse_trees=True)
        segments = (lambda h: h.segments()) if original is g else (lambda h: h.grid_segments().ravel())
        np.testing.assert_array_equal(segments(copied), segments(original))
    assert g.get_rcaps().shape == restore(g).get_rcaps().shape


def with_item(key, value):
    return lambda state: state.update({key: value})


def without(key):
    return lambda state: state.pop(key)


# A state edited in one item, and a phrase of its refusal: the pickles a file or a hand could
# hold, which a network of the state's kind cannot be or whose flow it cannot carry.
EITHER_STATE = [
    ("empty_flow", with_item("flow", np.array([])), "flow has shape (0,), not ()"),
    ("two_flows", with_item("flow", [3.0, 4.0]), "flow has shape (2,), not ()"),
    ("negative_flow", with_item("flow", -100.0), "flow is negative (-100.0)"),
    ("nan_flow", with_item("flow", np.nan), "flow is not a number"),
    ("infinite_flow", with_item("flow", np.inf), "flow is infinite"),
    ("no_flow", without("flow"), "it has no 'flow'"),
    ("trcaps_a_scalar", with_item("trcaps", 0.0), "trcaps has shape (), not"),
    ("trcaps_one_short", lambda state: state.update(trcaps=state["trcaps"].ravel()[:-1]), "trcaps has shape"),
    ("nan_trcap", lambda state: state["trcaps"].flat.__setitem__(0, np.nan), "is not finite"),
    ("dtype_without_a_graph", with_item("dtype", "uint8"), "dtype must be int16"),
]
GRAPH_STATE = [
    ("cap_one_short", lambda state: state.update(cap=state["cap"][:-1]), "cap has shape (1,), not (2,)"),
    ("rev_cap_a_scalar", with_item("rev_cap", 0.0), "rev_cap has shape (), not (2,)"),
    ("negative_cap", lambda state: state["cap"].__setitem__(0, -1.0), "cap at index 0 is negative"),
    ("edge_to_a_missing_node", with_item("j", np.array([1, 3])), "j at index 1 (3) is not a node id in [0, 3)"),
    ("negative_nodes", with_item("nodes", -1), "nodes is negative (-1)"),
    ("no_edges", without("i"), "it has no 'i'"),
]
GRID_STATE = [
    ("weights_a_scalar", with_item("weights", 1.0), "weights has shape (), not (2, 3, 4)"),
    ("reverse_weights_of_one_offset", lambda state: state.update(reverse_weights=state["reverse_weights"][:1]),
     "reverse_weights has shape (1, 3, 4)"),
    ("no_neighbourhood", with_item("neighbourhood", []), "neighbourhood is an empty list"),
    ("shape_of_one_axis", with_item("shape", (12,)), "2 or 3 axes"),
]


@pytest.mark.parametrize("cls,edit,phrase", [
    pytest.param(cls, edit, phrase, id=f"{cls.__name__}-{name}")
    for cls, own in ((flowcut.Graph, GRAPH_STATE), (flowcut.GridGraph, GRID_STATE))
    for name, edit, phrase in EITHER_STATE + own])
def test_unpickling_refuses_a_state_no_network_has(cls, edit, phrase):
    original = (solved_graph if cls is flowcut.Graph else solved_grid)(np.float64)
    state = original.__getstate__()
    edit(state)
    with pytest.raises(ValueError) as raised:
        cls.__new__(cls).__setstate__(state)
    assert str(raised.value).startswith(f"not a state of a flowcut.{cls.__name__}: ")
    assert phrase in str(raised.value)


def test_a_copy_is_independent():
    g, grid, _ = grid_pair(np.int32, 5)
    ids = np.arange(42).reshape(6, 7)
    for original, add in ((g, lambda h: h.add_grid_tweights(ids, 1000, 0)),
                          (grid, lambda h: h.add_grid_tweights(1000, 0))):
        twin = copy.deepcopy(original)
        add(twin)
        assert twin.maxflow() > original.maxflow()
