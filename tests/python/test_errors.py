"""Every argument the library would stop the process on raises a Python exception instead,
before the library is called: the graph is unchanged and stays usable."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import flowcut

INT16_MAX, INT32_MAX, INT64_MAX = 2**15 - 1, 2**31 - 1, 2**63 - 1


def base(dtype):
    """Three nodes, two edges: a network each case starts from."""
    g = flowcut.Graph(dtype)
    g.add_nodes(3)
    g.add_edges([0, 1], [1, 2], [3, 2], [1, 0])
    g.add_tweights([0, 2], [5, 0], [0, 4])
    return g


def state(g):
    return (g.node_count, g.edge_count, g.flow, g.get_trcaps().tolist(), g.get_rcaps().tolist())


CASES = [
    # ids
    ("edge_to_missing_node", None, lambda g: g.add_edge(0, 3, 1, 1), IndexError),
    ("edge_from_negative_id", None, lambda g: g.add_edge(-1, 0, 1, 1), IndexError),
    ("huge_uint64_id", None, lambda g: g.add_edges(np.array([2**63], np.uint64), 0, 1, 1), IndexError),
    ("self_loop_in_array", None, lambda g: g.add_edges([0, 1], [1, 1], 1, 1), ValueError),
    ("float_ids", None, lambda g: g.add_edges(np.array([0.0]), 1, 1, 1), TypeError),
    ("bool_ids", None, lambda g: g.mark_nodes(np.array([True])), TypeError),
    ("tweights_missing_node", None, lambda g: g.add_tweights([0, 7], 1, 1), IndexError),
    ("what_segment_missing_node", None, lambda g: g.what_segment(3), IndexError),
    ("mark_missing_node", None, lambda g: g.mark_node(5), IndexError),
    ("set_trcaps_missing_node", None, lambda g: g.set_trcaps([3], [1]), IndexError),
    ("set_rcaps_missing_arc", None, lambda g: g.set_rcaps([4], [1]), IndexError),
    ("grid_segments_missing_node", None, lambda g: g.grid_segments(np.array([[0, 9]])), IndexError),
    ("default_segment_not_a_terminal", None, lambda g: g.what_segment(0, 2), ValueError),
    # capacities
    ("negative_cap", None, lambda g: g.add_edge(0, 1, -1, 0), ValueError),
    ("negative_rev_cap_in_array", None, lambda g: g.add_edges([0, 1], [1, 2], 1, [0, -2]), ValueError),
    ("negative_tweight", None, lambda g: g.add_tweights(0, -1, 0), ValueError),
    ("negative_rcap", None, lambda g: g.set_rcaps([0], [-1]), ValueError),
    ("nan_cap", np.float64, lambda g: g.add_edge(0, 1, np.nan, 0), ValueError),
    ("infinite_cap", np.float32, lambda g: g.add_edge(0, 1, np.inf, 0), ValueError),
    ("infinite_tweight", np.float64, lambda g: g.add_tweights(0, 1, np.inf), ValueError),
    ("nan_trcap", np.float64, lambda g: g.set_trcaps([0, 1], [1.0, np.nan]), ValueError),
    ("trcap_without_negation_int16", np.int16, lambda g: g.set_trcaps([0, 1], [5, -2**31]), ValueError),
    ("trcap_without_negation_int32", np.int32, lambda g: g.set_trcaps([0, 1], [5, -2**31]), ValueError),
    ("trcap_without_negation_int64", np.int64, lambda g: g.set_trcaps(1, -2**63), ValueError),
    ("infinite_rcap", np.float64, lambda g: g.set_rcaps([0], np.inf), ValueError),
    # casting (tests/python/test_casting.py has the whole table)
    ("fraction_into_int", None, lambda g: g.add_edge(0, 1, 1.5, 0), ValueError),
    ("int32_beyond_int16", np.int16, lambda g: g.add_edge(0, 1, 40000, 0), ValueError),
    ("float64_beyond_float32", np.float32, lambda g: g.add_edge(0, 1, 1e300, 0), ValueError),
    ("python_int_beyond_int64", None, lambda g: g.add_edge(0, 1, 2**70, 0), TypeError),
    ("strings", None, lambda g: g.add_edges([0], [1], ["1"], 0), TypeError),
    ("complex", np.float64, lambda g: g.add_edge(0, 1, 1j, 0), TypeError),
    # sums that must fit the dtype
    ("int16_pair_sum", np.int16, lambda g: g.add_edge(0, 1, 20000, 20000), ValueError),
    ("int32_pair_sum", np.int32, lambda g: g.add_edge(0, 1, INT32_MAX, 1), ValueError),
    ("float32_pair_sum", np.float32, lambda g: g.add_edge(0, 1, 3e38, 3e38), ValueError),
    ("rcap_against_its_sister", np.int32, lambda g: g.set_rcaps([0], INT32_MAX), ValueError),
    ("rcaps_summed_in_one_call", np.int16, lambda g: g.set_rcaps([2, 3], [INT16_MAX, 1]), ValueError),
    ("int64_tweights_accumulated", np.int64, lambda g: g.add_tweights([0, 0], [INT64_MAX - 5, 1], 0), ValueError),
    ("tweights_accumulated", np.int32, lambda g: g.add_tweights([0, 0], [INT32_MAX - 5, 1], 0), ValueError),
    ("tweights_residual_sink_side", np.int32, lambda g: g.add_tweights(2, 0, INT32_MAX - 3), ValueError),
    ("tweights_settled_flow", np.int64, lambda g: g.add_tweights([0, 1, 2], INT64_MAX // 2, INT64_MAX // 2), ValueError),
    ("symmetric_grid_weight", np.int16, lambda g: g.add_grid_edges(np.array([[0, 1]]), INT16_MAX), ValueError),
    # shapes and arguments
    ("arrays_of_two_lengths", None, lambda g: g.add_edges([0, 1], [1, 2, 0], 1, 1), ValueError),
    ("add_edge_given_arrays", None, lambda g: g.add_edge([0], [1], 1, 1), TypeError),
    ("grid_field_of_another_shape", None, lambda g: g.add_grid_tweights(np.array([[0, 1]]), [1, 2, 3], 0), ValueError),
    ("grid_weights_of_another_shape", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), np.ones((2, 2))), ValueError),
    ("grid_weights_list_too_short", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), [1]), ValueError),
    ("grid_zero_offset", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), 1, [(0, 0)]), ValueError),
    ("grid_offset_repeated", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), 1, [(0, 1), (0, 1)]), ValueError),
    ("grid_offset_negated", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), 1, [(0, 1), (0, -1)]), ValueError),
    ("grid_offset_wrong_length", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), 1, [(1,)]), ValueError),
    ("grid_offsets_empty", None, lambda g: g.add_grid_edges(np.array([[0, 1]]), np.ones((0, 1, 2)), []), ValueError),
    ("grid_ids_repeat_a_node", None, lambda g: g.add_grid_edges(np.array([[0, 0]]), 1), ValueError),
    ("grid_without_default_offsets", None, lambda g: g.add_grid_edges(np.array([0, 1]), 1), ValueError),
    ("grid_nodes_empty_extent", None, lambda g: g.grid_nodes((3, 0)), ValueError),
    ("grid_nodes_too_many", None, lambda g: g.grid_nodes((2**16, 2**16)), ValueError),
    ("add_nodes_zero", None, lambda g: g.add_nodes(0), ValueError),
    ("add_nodes_beyond_int", None, lambda g: g.add_nodes(2**31), ValueError),
    ("add_nodes_not_an_int", None, lambda g: g.add_nodes(2.0), TypeError),
]


@pytest.mark.parametrize("name,dtype,call,error", CASES, ids=[c[0] for c in CASES])
def test_refused_call_leaves_the_graph_usable(name, dtype, call, error):
    g = base(dtype or np.int32)
    before = state(g)
    with pytest.raises(error):
        call(g)
    assert state(g) == before
    assert g.maxflow() == base(dtype or np.int32).maxflow()


@pytest.mark.parametrize("dtype,message", [("int8", "int16, int32"), ("uint32", "int16"), ("complex128", ""),
                                           ("str", "")])
def test_dtypes_without_an_instantiation(dtype, message):
    with pytest.raises(TypeError, match=message):
        flowcut.Graph(dtype)


@pytest.mark.parametrize("nodes,edges,error", [(-1, 0, ValueError), (0, 2**31, ValueError), (1.5, 0, TypeError)])
def test_size_hints_out_of_range(nodes, edges, error):
    with pytest.raises(error):
        flowcut.Graph(np.int32, nodes, edges)


def test_reuse_before_a_first_solve():
    g = base(np.int32)
    with pytest.raises(ValueError, match="solve once"):
        g.maxflow(reuse_trees=True)
    assert g.maxflow() == 2
    assert g.maxflow(reuse_trees=True) == 2


def two_paths(dtype, terminal, arc):
    """Two disjoint paths source -> 0 -> 1 -> sink and source -> 2 -> 3 -> sink."""
    g = flowcut.Graph(dtype)
    g.add_nodes(4)
    g.add_tweights([0, 1, 2, 3], [terminal, 0, terminal, 0], [0, terminal, 0, terminal])
    g.add_edges([0, 2], [1, 3], arc, 0)
    return g


@pytest.mark.parametrize("dtype,terminal,arc", [
    (np.int64, INT64_MAX, INT64_MAX),
    (np.float64, 1e308, 1e308),
])
def test_solve_whose_flow_could_overflow(dtype, terminal, arc):
    g = two_paths(dtype, terminal, arc)
    with pytest.raises(OverflowError):
        g.maxflow()
    g.set_trcaps([0, 2], 1000)
    assert g.maxflow() == 2000


@pytest.mark.parametrize("dtype,big", [(np.int32, INT32_MAX), (np.float32, 3e38)])
def test_32_bit_capacities_sum_in_a_64_bit_flow(dtype, big):
    flow = two_paths(dtype, dtype(big), dtype(big)).maxflow()
    assert flow == 2 * dtype(big).item() and flow > np.iinfo(np.int32).max


def test_arrays_of_other_dtypes_and_layouts_convert():
    g = flowcut.Graph(np.float32)
    g.add_nodes(3)
    g.add_edges(np.array([0, 1], np.uint8), np.array([1, 2], np.int64), np.array([2, 3], np.int64),
                np.array([0.5, 0.25]))
    g.add_tweights(np.array([0, 2], np.int16), np.array([4.0, 0.0]), [0, 4])
    assert g.get_rcaps().dtype == np.float32 and g.get_rcaps().tolist() == [2, 0.5, 3, 0.25]
    # strided and byte-swapped arrays read as their values
    h = flowcut.Graph(np.int32)
    h.add_nodes(4)
    h.add_edges(np.arange(8)[::2] % 3, np.array([1, 3, 2, 1], np.int8), np.arange(4, dtype=">i8"), 0)
    assert h.get_rcaps().tolist() == [0, 0, 1, 0, 2, 0, 3, 0]
    assert g.maxflow() == 2.0


def test_out_of_memory_is_a_memory_error():
    # Under an address-space limit: the allocations fail rather than overcommit.
    script = textwrap.dedent("""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        import numpy as np
        import flowcut
        try:
            flowcut.Graph(np.float64, 2**31 - 1, 2**30 - 1)
        except MemoryError:
            print("constructor")
        g = flowcut.Graph(np.float64)
        g.add_nodes(2)
        try:
            g.add_nodes(2**31 - 3)
        except MemoryError:
            print("add_nodes")
        grid = flowcut.Graph(np.float64)
        ids = grid.grid_nodes((2**13, 2**13))
        try:
            grid.add_grid_edges(ids, 1.0)
        except MemoryError:
            print("grid")
        g.add_edge(0, 1, 1.0, 0.0)
        g.add_tweights([0, 1], [1.0, 0.0], [0.0, 1.0])
        print("flow", g.maxflow())
    """)
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["constructor", "add_nodes", "grid"]
    assert "flow 1.0" in result.stdout


# The same checks where a fresh grid waits for the grid builder (grid_nodes first).
GRID_CASES = [
    ("negative_source_cap", np.int32, lambda g, ids: g.add_grid_tweights(ids, [[1, -1]], 0), ValueError),
    ("nan_sink_cap", np.float32, lambda g, ids: g.add_grid_tweights(ids, 0, [[1, np.nan]]), ValueError),
    ("settled_flow", np.int64, lambda g, ids: g.add_grid_tweights(ids, 2**62, 2**62), ValueError),
    ("settled_flow_float64", np.float64, lambda g, ids: g.add_grid_tweights(ids, 1.5e308, 1.5e308), ValueError),
    ("negative_weight", np.int32, lambda g, ids: g.add_grid_edges(ids, [[0, -3]]), ValueError),
    ("infinite_weight", np.float64, lambda g, ids: g.add_grid_edges(ids, np.inf), ValueError),
    ("symmetric_pair", np.int16, lambda g, ids: g.add_grid_edges(ids, [[0, 20000]]), ValueError),
    ("offset_beyond_int", np.int32, lambda g, ids: g.add_grid_edges(ids, 1, [(0, 2**31)]), ValueError),
    ("offsets_empty", np.int32, lambda g, ids: g.add_grid_edges(ids, 1, []), ValueError),
    ("ids_out_of_range", np.int32, lambda g, ids: g.add_grid_edges(ids + 1, 1), IndexError),
]


@pytest.mark.parametrize("name,dtype,call,error", GRID_CASES, ids=[c[0] for c in GRID_CASES])
def test_refused_call_on_a_waiting_grid(name, dtype, call, error):
    g = flowcut.Graph(dtype)
    ids = g.grid_nodes((1, 2))
    with pytest.raises(error):
        call(g, ids)
    g.add_grid_tweights(ids, [[3, 0]], [[0, 3]])
    g.add_grid_edges(ids, 2)
    assert g.edge_count == 1 and g.maxflow() == 2


def test_call_beyond_the_memory_left_changes_nothing():
    # Under an address-space limit 512 MB above what is in use, 2**24 edges
    # (1 GB of arcs) cannot fit: refused before the first is added, not
    # midway. Nodes alike.
    script = textwrap.dedent("""
        import resource
        import numpy as np
        import flowcut
        g = flowcut.Graph(np.int32)
        g.add_nodes(2)
        tails, heads = np.zeros(2**24, np.int32), np.ones(2**24, np.int32)
        with open("/proc/self/statm") as statm:
            in_use = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + (512 << 20), resource.RLIM_INFINITY))
        for name, call in [("edges", lambda: g.add_edges(tails, heads, 1, 0)), ("nodes", lambda: g.add_nodes(2**30))]:
            try:
                call()
                print(name, "added")
            except MemoryError as error:
                print(name, "refused", g.node_count, g.edge_count, "would take" in str(error))
        g.add_edge(0, 1, 1, 0)
        g.add_tweights([0, 1], [1, 0], [0, 1])
        print("flow", g.maxflow())
    """)
    if sys.platform != "linux":
        pytest.skip("reads /proc")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:3] == ["edges refused 2 0 True", "nodes refused 2 0 True", "flow 1"]


def test_a_copy_that_memory_cannot_hold_is_a_memory_error():
    """A strided view reads as few bytes as its buffer, but the contiguous copy a call makes of
    it needs them all: 2**31 int64 values (16 GiB) under an address-space limit 1 GiB above what
    is in use. NumPy's MemoryError on the copy reaches the caller, not a TypeError about the
    argument, and at once, nothing written."""
    script = textwrap.dedent("""
        import resource
        import numpy as np
        import flowcut
        huge = np.lib.stride_tricks.as_strided(np.zeros(1, np.int64), shape=(2**31,), strides=(0,))
        with open("/proc/self/statm") as statm:
            in_use = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (in_use + (1 << 30), resource.RLIM_INFINITY))
        g = flowcut.Graph(np.int32)
        g.add_nodes(2)
        grid = flowcut.GridGraph((2**15, 2**15))
        for name, call in [("add_edges", lambda: g.add_edges(0, 1, huge, 0)),
                           ("add_grid_tweights", lambda: grid.add_grid_tweights(huge[:2**30].reshape(2**15, 2**15), 0)),
                           ("energy", lambda: flowcut.energy([0, 0], huge.reshape(2**30, 2), "potts", edges=[[0, 1]]))]:
            try:
                call()
                print(name, "accepted")
            except MemoryError:
                print(name, "MemoryError")
            except Exception as error:
                print(name, type(error).__name__, error)
        print("edges", g.edge_count)
    """)
    if sys.platform != "linux":
        pytest.skip("reads /proc")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:4] == ["add_edges MemoryError", "add_grid_tweights MemoryError",
                                             "energy MemoryError", "edges 0"]
