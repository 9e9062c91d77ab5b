"""flowcut.expansion, flowcut.swap and flowcut.energy against every labelling of tiny energies,
recomputed in NumPy (labelling_oracle.py), and the arguments they refuse."""
import threading

import numpy as np
import pytest

import flowcut
from labelling_oracle import best_single_move, energies, every_labelling

MOVES = {"expansion": flowcut.expansion, "swap": flowcut.swap}
ENERGY_KEYS = ("unary", "pairwise", "weights", "truncation", "neighbourhood", "edges", "label_costs")


def costs(rng, shape, real, high=12):
    return rng.uniform(0, high, shape) if real else rng.integers(0, high, shape)


def metric_table(rng, labels):
    """A random metric: distances between points on a line, so the triangle inequality holds."""
    x = rng.permutation(labels) * 2 + rng.integers(1, 3, labels)
    return np.abs(x[:, None] - x[None, :])


def make_energy(name):
    """The energy of case `name`, drawn from a seed of its own, and the moves it allows."""
    rng = np.random.default_rng(sum(map(ord, name)))
    both = ("expansion", "swap")
    if name == "grid2x3_potts_scalar_weight":
        return dict(unary=costs(rng, (2, 3, 3), False), pairwise="potts", weights=4), both
    if name == "grid3x2_linear_per_offset_scalars_real":
        return dict(unary=costs(rng, (3, 2, 3), True), pairwise="linear", truncation=2,
                    weights=[1.5, 3.0]), both
    if name == "grid2x3_quadratic_per_offset_arrays":
        return dict(unary=costs(rng, (2, 3, 3), False), pairwise="quadratic", truncation=2,
                    weights=[rng.integers(0, 6, (2, 3)), rng.integers(0, 6, (2, 3))]), both
    if name == "grid2x3_8_neighbours_table_stacked_weights":
        return dict(unary=costs(rng, (2, 3, 3), False), pairwise=metric_table(rng, 3), neighbourhood=8,
                    weights=rng.integers(0, 4, (4, 2, 3))), both
    if name == "grid3x2_offsets_list":
        return dict(unary=costs(rng, (3, 2, 3), False), pairwise="linear", neighbourhood=[(1, 1), (2, 0)],
                    weights=[3, rng.integers(0, 5, (3, 2))]), both
    if name == "grid2x2x2_potts_per_offset_arrays":
        return dict(unary=costs(rng, (2, 2, 2, 3), False), pairwise="potts",
                    weights=list(rng.integers(0, 5, (3, 2, 2, 2)))), both
    if name == "grid2x3_label_costs":
        return dict(unary=costs(rng, (2, 3, 3), False), pairwise="potts", weights=2,
                    label_costs=np.array([9, 4, 7])), both
    if name == "edges_table_weighted":
        return dict(unary=costs(rng, (7, 3), True), pairwise=metric_table(rng, 3) * 0.5,
                    edges=np.array([[0, 1], [1, 2], [2, 3], [3, 0], [4, 5], [5, 6], [6, 4], [1, 5]]),
                    weights=rng.uniform(0, 4, 8)), both
    if name == "edges_label_costs_linear":
        return dict(unary=costs(rng, (6, 3), False), pairwise="linear", weights=3,
                    edges=np.array([[0, 1], [1, 2], [3, 4], [4, 5], [2, 5]]), label_costs=[5, 0, 8]), both
    if name == "grid2x3_untruncated_quadratic":  # a semi-metric only
        return dict(unary=costs(rng, (2, 3, 3), False), pairwise="quadratic", weights=2), ("swap",)
    if name == "edges_asymmetric_triangle_table":  # symmetric, but V(0, 2) > V(0, 1) + V(1, 2)
        return dict(unary=costs(rng, (6, 3), False), pairwise=[[0, 1, 5], [1, 0, 1], [5, 1, 0]],
                    edges=np.array([[0, 1], [1, 2], [2, 3], [3, 4], [4, 5]]), weights=2), ("swap",)
    raise KeyError(name)


CASES = ["grid2x3_potts_scalar_weight", "grid3x2_linear_per_offset_scalars_real",
         "grid2x3_quadratic_per_offset_arrays", "grid2x3_8_neighbours_table_stacked_weights",
         "grid3x2_offsets_list", "grid2x2x2_potts_per_offset_arrays", "grid2x3_label_costs",
         "edges_table_weighted", "edges_label_costs_linear", "grid2x3_untruncated_quadratic",
         "edges_asymmetric_triangle_table"]
MOVE_CASES = [(case, move, options) for case in CASES for move in make_energy(case)[1]
              for options in ({}, {"seed": 3}, {"order": [2, 0, 1]}, {"threads": 2})]


def cells_shape(energy):
    return np.asarray(energy["unary"]).shape[:-1]


@pytest.mark.parametrize("case, move, options", MOVE_CASES)
def test_moves_end_where_no_single_move_lowers_the_energy(case, move, options):
    energy, _ = make_energy(case)
    labels, value = MOVES[move](**energy, **options)
    assert labels.dtype == np.int32 and labels.shape == cells_shape(energy)
    assert value == pytest.approx(energies(energy, labels.reshape(1, -1))[0], rel=1e-12)
    assert value == flowcut.energy(labels, **energy)
    assert best_single_move(energy, labels, move) >= value - 1e-9


@pytest.mark.parametrize("case", CASES)
def test_energy_of_any_labelling(case):
    energy, _ = make_energy(case)
    rng = np.random.default_rng(5)
    L = np.asarray(energy["unary"]).shape[-1]
    for f in rng.integers(0, L, (20,) + cells_shape(energy)):
        assert flowcut.energy(f, **energy) == pytest.approx(energies(energy, f.reshape(1, -1))[0], rel=1e-12)


def two_labels(case):
    energy, _ = make_energy(case)
    unary = np.asarray(energy["unary"])[..., :2]
    energy = dict(energy, unary=unary)
    if energy.get("label_costs") is not None:
        energy["label_costs"] = np.asarray(energy["label_costs"])[:2]
    if not isinstance(energy["pairwise"], str):
        energy["pairwise"] = np.asarray(energy["pairwise"])[:2, :2]
    return energy


@pytest.mark.parametrize("case", ["grid2x3_potts_scalar_weight", "grid2x3_quadratic_per_offset_arrays",
                                  "grid2x2x2_potts_per_offset_arrays", "grid2x3_label_costs",
                                  "edges_table_weighted", "edges_label_costs_linear"])
def test_two_labels_reach_the_global_minimum(case):
    """One swap, or one expansion from a start where all cells agree, can reach any labelling."""
    energy = two_labels(case)
    shape = cells_shape(energy)
    lowest = energies(energy, every_labelling(int(np.prod(shape)), 2)).min()
    assert flowcut.swap(**energy)[1] == pytest.approx(lowest, rel=1e-12)
    assert flowcut.expansion(**energy, labels=np.zeros(shape, int))[1] == pytest.approx(lowest, rel=1e-12)


def test_a_start_that_no_move_lowers_is_kept():
    """From a local optimum above the global minimum a run changes nothing: the start is the
    caller's, and a move is taken only when it lowers the energy."""
    energy = dict(unary=[[[8, 10, 1], [1, 5, 6], [9, 4, 0]], [[2, 5, 4], [10, 5, 7], [7, 1, 8]]],
                  pairwise="potts", weights=2)
    start = np.array([[2, 2, 2], [2, 2, 1]])
    E = energies(energy, every_labelling(6, 3))
    assert best_single_move(energy, start, "expansion") == energies(energy, start.reshape(1, -1))[0] > E.min()
    labels, value = flowcut.expansion(**energy, labels=start)
    assert (labels == start).all() and value == 23
    assert flowcut.expansion(**energy)[1] == E.min() == 22  # the default start ends elsewhere


@pytest.mark.parametrize("move", MOVES)
def test_order_is_the_order_of_the_moves(move):
    """Potts treats the labels alike: moves in the reverse order are the increasing order's moves
    on the energy with its labels reversed."""
    rng = np.random.default_rng(13)
    energy = dict(unary=rng.integers(0, 30, (9, 8, 5)), pairwise="potts", weights=6)
    start = rng.integers(0, 5, (9, 8))
    labels, value = MOVES[move](**energy, labels=start, order=[4, 3, 2, 1, 0])
    reversed_energy = dict(energy, unary=energy["unary"][..., ::-1])
    reversed_labels, reversed_value = MOVES[move](**reversed_energy, labels=4 - start)
    assert (labels == 4 - reversed_labels).all() and value == reversed_value


@pytest.mark.parametrize("move", MOVES)
def test_max_cycles_stops_early(move):
    """A random start on a grid that needs more than one cycle: the first lowers the energy,
    the run to the end lowers it further."""
    rng = np.random.default_rng(11)
    energy = dict(unary=rng.integers(0, 30, (12, 10, 6)), pairwise="linear", truncation=3, weights=5)
    start = rng.integers(0, 6, (12, 10))
    one_cycle = MOVES[move](**energy, labels=start, max_cycles=1)[1]
    assert MOVES[move](**energy, labels=start)[1] < one_cycle < flowcut.energy(start, **energy)


@pytest.mark.parametrize("move", MOVES)
def test_two_threads_end_at_a_local_optimum_of_a_large_grid(move):
    """Stripes of the grid move at once on two threads; the result is still one no single move
    lowers, as the one-thread run from it shows by changing nothing. (Tiny energies with two
    threads are checked against every labelling above.)"""
    rng = np.random.default_rng(12)
    energy = dict(unary=rng.integers(0, 40, (48, 20, 5)), pairwise="linear", truncation=2, weights=9)
    labels, value = MOVES[move](**energy, threads=2)
    assert value == pytest.approx(energies(energy, labels.reshape(1, -1))[0])
    again, same = MOVES[move](**energy, labels=labels)
    assert (again == labels).all() and same == value


# The energy's type follows its arguments: int64 when every number is an integer or bool.
@pytest.mark.parametrize("unary_dtype, extra, result_type", [
    (np.int64, {}, int),
    (np.int8, {}, int),
    (np.uint16, {}, int),
    (np.bool_, {}, int),
    (np.float32, {}, float),
    (np.float64, {}, float),
    (np.int32, {"weights": 1.5}, float),
    (np.int32, {"weights": [1, np.ones((3, 4))]}, float),
    (np.int32, {"pairwise": "linear", "truncation": 2.0}, float),
    (np.int32, {"pairwise": np.array([[0, 1.0], [1.0, 0]])}, float),
    (np.int32, {"label_costs": [0.5, 1]}, float),
    (np.int32, {"pairwise": np.array([[0, 1], [1, 0]], np.uint8)}, int),
])
def test_energy_type(unary_dtype, extra, result_type):
    rng = np.random.default_rng(2)
    energy = dict(dict(unary=rng.integers(0, 2, (3, 4, 2)).astype(unary_dtype), pairwise="potts"), **extra)
    labels, value = flowcut.expansion(**energy)
    assert type(value) is result_type and type(flowcut.energy(labels, **energy)) is result_type
    assert value == pytest.approx(energies(energy, labels.reshape(1, -1))[0])


@pytest.mark.parametrize("layout", ["fortran", "strided", "big_endian", "list"])
def test_any_layout_gives_the_same_result(layout):
    rng = np.random.default_rng(4)
    unary = rng.integers(0, 20, (4, 5, 3))
    weights = rng.integers(0, 6, (2, 4, 5))
    given = {"fortran": lambda a: np.asfortranarray(a), "strided": lambda a: np.repeat(a, 2, axis=0)[::2],
             "big_endian": lambda a: a.astype(">i4"), "list": lambda a: a.tolist()}[layout]
    expected = flowcut.swap(unary, "linear", weights=weights)
    labels, value = flowcut.swap(given(unary), "linear", weights=given(weights))
    assert (labels == expected[0]).all() and value == expected[1]


def base():
    rng = np.random.default_rng(9)
    return dict(unary=rng.integers(0, 9, (2, 3, 3)), pairwise="potts")


def edge_base():
    return dict(unary=np.ones((4, 3), int), pairwise="potts", edges=[[0, 1], [1, 2], [2, 3]])


def changed(energy=None, **changes):
    return dict(energy or base(), **changes)


# Each refused argument: the exception and a phrase of its message. Raised before any work, so
# a bad argument never reaches the engine, which would stop the interpreter.
REFUSALS = [
    ("nan_cost", changed(unary=np.full((2, 3, 3), np.nan)), ValueError, "is not finite"),
    ("infinite_cost", changed(unary=np.where(np.arange(18).reshape(2, 3, 3) == 4, np.inf, 1.0)), ValueError,
     "the data cost of cell 1 at label 1 is not finite"),
    ("negative_weight", changed(weights=-1), ValueError, "negative"),
    ("negative_weight_in_array", changed(weights=[np.full((2, 3), -2), 1]), ValueError, "negative"),
    ("negative_edge_weight", changed(edge_base(), weights=[1, -1, 1]), ValueError, "negative"),
    ("nan_weight", changed(weights=np.nan), ValueError, "not finite"),
    ("negative_table", changed(pairwise=[[0, -1, 1], [-1, 0, 1], [1, 1, 0]]), ValueError, "negative"),
    ("table_of_wrong_shape", changed(pairwise=np.zeros((3, 2))), ValueError, "a table has shape (3, 3)"),
    ("unknown_pairwise_name", changed(pairwise="cubic"), ValueError, "pairwise must be 'potts'"),
    ("truncation_of_potts", changed(truncation=2), ValueError, "truncation applies"),
    ("truncation_not_positive", changed(pairwise="linear", truncation=0), ValueError, "truncation must be positive"),
    ("truncation_an_array", changed(pairwise="linear", truncation=[1, 2]), TypeError, "truncation must be a number"),
    ("unary_of_one_axis_too_few", changed(unary=np.zeros((3, 3))), ValueError, "grid's 2 or 3 axes"),
    ("unary_of_four_grid_axes", changed(unary=np.zeros((2, 2, 2, 2, 2))), ValueError, "grid's 2 or 3 axes"),
    ("no_labels", changed(unary=np.zeros((2, 3, 0))), ValueError, "at least one label"),
    ("unary_of_strings", changed(unary=np.full((2, 3, 3), "a")), TypeError, "real numbers"),
    ("integer_energy_beyond_its_bound", changed(unary=np.full((2, 3, 3), 2**60)), ValueError, "2^61"),
    ("uint64_beyond_int64", changed(unary=np.full((2, 3, 3), 2**64 - 1, np.uint64)), ValueError,
     "beyond the range of int64"),
    ("weights_for_too_many_offsets", changed(weights=[1, 2, 3]), ValueError, "3 entries for 2 offsets"),
    ("weights_of_wrong_shape", changed(weights=np.ones((3, 2))), ValueError, "weights has shape (3, 2)"),
    ("neighbourhood_5", changed(neighbourhood=5), ValueError, "neighbourhood must be 4 or 8"),
    ("neighbourhood_6_in_2d", changed(neighbourhood=6), ValueError, "neighbourhood must be 4 or 8"),
    ("neighbourhood_8_in_3d", changed(unary=np.zeros((2, 2, 2, 2)), neighbourhood=8), ValueError,
     "neighbourhood must be 6, 18 or 26"),
    ("no_offsets", changed(neighbourhood=[], weights=np.ones((0, 2, 3))), ValueError,
     "neighbourhood is an empty list"),
    ("offset_and_its_negation", changed(neighbourhood=[(0, 1), (0, -1)]), ValueError, "is the negation of"),
    ("offset_of_wrong_rank", changed(neighbourhood=[(0, 0, 1)]), ValueError, "entries for a grid of 2 axes"),
    ("neighbourhood_with_edges", changed(edge_base(), neighbourhood=4), ValueError, "with edges, the edges are"),
    ("edge_to_missing_node", changed(edge_base(), edges=[[0, 1], [1, 4]]), IndexError, "not a node id in [0, 4)"),
    ("edge_from_negative_node", changed(edge_base(), edges=[[-1, 1]]), IndexError, "not a node id"),
    ("edge_to_itself", changed(edge_base(), edges=[[0, 1], [2, 2]]), ValueError, "joins node 2 to itself"),
    ("edges_of_three_columns", changed(edge_base(), edges=[[0, 1, 2]]), ValueError, "shape (M, 2)"),
    ("edges_of_floats", changed(edge_base(), edges=np.array([[0.0, 1.0]])), TypeError, "must hold integers"),
    ("edge_weights_of_wrong_length", changed(edge_base(), weights=[1, 2]), ValueError, "with 3 edges"),
    ("edge_unary_of_grid_shape", changed(edge_base(), unary=np.zeros((2, 2, 3))), ValueError,
     "(nodes, labels)"),
    ("label_costs_of_wrong_length", changed(label_costs=[1, 2]), ValueError, "label_costs has shape (2,)"),
    ("negative_label_cost", changed(label_costs=[1, -2, 0]), ValueError, "the cost of label 1 is negative"),
    ("nan_label_cost", changed(label_costs=[1, np.nan, 0]), ValueError, "not finite"),
]

# Refused by the moves only: an energy is defined for any non-negative V.
MOVE_REFUSALS = [
    ("table_not_zero_on_diagonal", dict(pairwise=[[1, 1, 1], [1, 0, 1], [1, 1, 0]]), ValueError, "is not zero"),
    ("asymmetric_table", dict(pairwise=[[0, 1, 1], [2, 0, 1], [1, 1, 0]]), ValueError, "differs from"),
    ("start_label_out_of_range", dict(labels=np.full((2, 3), 3)), ValueError, "is not one of the 3 labels"),
    ("negative_start_label", dict(labels=np.full((2, 3), -1)), ValueError, "is not one of the 3 labels"),
    ("start_of_wrong_shape", dict(labels=np.zeros((3, 2), int)), ValueError, "labels has shape (3, 2)"),
    ("start_of_floats", dict(labels=np.zeros((2, 3))), TypeError, "labels must hold integers"),
    ("start_beyond_int32", dict(labels=np.full((2, 3), 2**40)), ValueError, "beyond the range of int32"),
    ("no_cycles", dict(max_cycles=0), ValueError, "max_cycles must be at least 1"),
    ("fractional_cycles", dict(max_cycles=1.5), TypeError, "max_cycles must be an integer"),
    ("no_threads", dict(threads=0), ValueError, "threads must be at least 1"),
    ("too_many_threads", dict(threads=10**6), ValueError, "threads must be at most 256"),
    ("threads_as_text", dict(threads="2"), TypeError, "threads must be an integer"),
    ("negative_seed", dict(seed=-1), ValueError, "seed must be in"),
    ("seed_beyond_64_bits", dict(seed=2**70), ValueError, "seed must be in"),
    ("order_missing_a_label", dict(order=[2, 0]), ValueError, "must list each of the 3 labels once"),
    ("order_repeating_a_label", dict(order=[2, 0, 2]), ValueError, "lists 2 twice"),
    ("order_beyond_the_labels", dict(order=[0, 1, 3]), ValueError, "lists 3, which is not one of"),
    ("order_of_floats", dict(order=[0.0, 1.0, 2.0]), TypeError, "order must hold integers"),
    ("order_of_two_axes", dict(order=[[0, 1, 2]]), ValueError, "order has shape (1, 3)"),
    ("order_with_seed", dict(order=[2, 1, 0], seed=1), ValueError, "exclude each other"),
]


@pytest.mark.parametrize("move", MOVES)
@pytest.mark.parametrize("name, energy, error, phrase", REFUSALS + [
    (name, changed(**args), error, phrase) for name, args, error, phrase in MOVE_REFUSALS])
def test_refused_arguments(move, name, energy, error, phrase):
    with pytest.raises(error) as raised:
        MOVES[move](**energy)
    assert phrase in str(raised.value)


@pytest.mark.parametrize("name, energy, error, phrase", REFUSALS)
def test_energy_refuses_what_the_moves_refuse(name, energy, error, phrase):
    with pytest.raises(error) as raised:
        flowcut.energy(np.zeros(cells_shape(energy), int), **energy)
    assert phrase in str(raised.value)


@pytest.mark.parametrize("labels, error, phrase", [
    (np.full((2, 3), 5), ValueError, "the label 5 of cell 0 is not one of the 3 labels"),
    (np.zeros(6, int), ValueError, "labels has shape (6,), the cells (2, 3)"),
    (None, TypeError, "labels must"),
])
def test_energy_refuses_labellings(labels, error, phrase):
    with pytest.raises(error) as raised:
        flowcut.energy(labels, **base())
    assert phrase in str(raised.value)


@pytest.mark.parametrize("pairwise, truncation, triple", [
    ("quadratic", 4, "(a, b, c) = (0, 1, 2)"),
    ("quadratic", None, "(a, b, c) = (0, 1, 2)"),
    ([[0, 1, 5], [1, 0, 1], [5, 1, 0]], None, "V(0, 2) = 5 exceeds V(0, 1) + V(1, 2) = 2"),
])
def test_expansion_refuses_a_V_that_is_not_a_metric(pairwise, truncation, triple):
    energy = changed(pairwise=pairwise, truncation=truncation)
    with pytest.raises(ValueError, match="expansion moves need V to be a metric") as raised:
        flowcut.expansion(**energy)
    assert triple in str(raised.value)
    flowcut.swap(**energy)  # a semi-metric is enough for swaps


@pytest.mark.parametrize("pairwise, truncation", [("potts", None), ("linear", 3)])
def test_many_labels_on_one_cell_are_checked_without_a_walk_over_their_pairs(pairwise, truncation):
    """2**17 labels: a check over every label pair would not end; the formulas need none, and the
    description is checked once. The one cell takes its cheapest label."""
    unary = np.random.default_rng(14).integers(0, 1000, (1, 1, 2**17))
    labels, value = flowcut.expansion(unary, pairwise, truncation=truncation)
    assert labels[0, 0] == unary.argmin() and value == unary.min()


@pytest.mark.parametrize("table", [0.1 * np.abs(np.subtract.outer(np.arange(12), np.arange(12))),
                                   np.abs(np.subtract.outer(np.arange(12), np.arange(12))) / 10])
def test_a_table_of_tenths_is_a_metric_up_to_rounding(table):
    """0.1 * 6 rounds above 0.1 * 1 + 0.1 * 5: a metric up to rounding, which expansion takes."""
    energy = dict(unary=np.random.default_rng(15).uniform(0, 2, (4, 5, 12)), pairwise=table, weights=3)
    labels, value = flowcut.expansion(**energy)
    assert value == pytest.approx(energies(energy, labels.reshape(1, -1))[0])


def test_moves_let_other_threads_run():
    """The moves release the GIL: the main thread keeps running while another one labels a grid."""
    rng = np.random.default_rng(13)
    energy = dict(unary=rng.integers(0, 40, (96, 96, 8)), pairwise="potts", weights=12)
    worker = threading.Thread(target=flowcut.expansion, kwargs=energy)
    steps = 0
    worker.start()
    while worker.is_alive():
        steps += 1
    worker.join()
    assert steps > 1000  # a held GIL would let the loop run only between the run's Python steps
