"""Multi-label energies recomputed in NumPy, apart from flowcut, and every labelling of a tiny one.

An energy here is the keyword arguments of flowcut.expansion (unary, pairwise, weights, ...);
the oracle reads them as the issue defines them: a grid's pairs (p, p + offset) with the weight
of offset k at p, or the rows of an edge list, V from its name or table, label costs paid once
per label in use.
"""
import itertools

import numpy as np

STANDARD_OFFSETS = {
    (2, 4): [(0, 1), (1, 0)],
    (2, 8): [(0, 1), (1, 0), (1, 1), (1, -1)],
    (3, 6): [(0, 0, 1), (0, 1, 0), (1, 0, 0)],
}


def pairwise_table(pairwise, labels, truncation=None):
    if not isinstance(pairwise, str):
        return np.asarray(pairwise)
    a = np.arange(labels)
    d = a[:, None] - a[None, :]
    table = {"potts": (d != 0).astype(np.int64), "linear": np.abs(d), "quadratic": d * d}[pairwise]
    return table if truncation is None else np.minimum(table, truncation)


def pairs(energy):
    """(p, q, w) for every pair, p and q flat cell numbers."""
    unary, weights = np.asarray(energy["unary"]), energy.get("weights", 1)
    if energy.get("edges") is not None:
        edges = np.asarray(energy["edges"])
        w = np.broadcast_to(np.asarray(weights), (len(edges),))
        return [(int(p), int(q), w[k]) for k, (p, q) in enumerate(edges)]
    shape = unary.shape[:-1]
    neighbourhood = energy.get("neighbourhood")
    if neighbourhood is None:
        neighbourhood = 4 if len(shape) == 2 else 6
    offsets = STANDARD_OFFSETS[(len(shape), neighbourhood)] if np.isscalar(neighbourhood) else neighbourhood
    if isinstance(weights, (list, tuple)):
        per_offset = weights
    else:
        w = np.asarray(weights)
        per_offset = list(w) if w.shape == (len(offsets),) + shape else [w] * len(offsets)
    cells = np.arange(int(np.prod(shape))).reshape(shape)
    result = []
    for offset, w in zip(offsets, per_offset):
        w = np.broadcast_to(np.asarray(w), shape)
        for p in np.ndindex(*shape):
            q = tuple(np.add(p, offset))
            if all(0 <= x < n for x, n in zip(q, shape)):
                result.append((int(cells[p]), int(cells[q]), w[p]))
    return result


def energies(energy, labellings):
    """The energy of each row of `labellings` (one flat label per cell), in float64."""
    unary = np.asarray(energy["unary"])
    labels = unary.shape[-1]
    D = unary.reshape(-1, labels)
    kind = np.float64  # exact for the small integers of the tests
    F = np.atleast_2d(labellings)
    V = pairwise_table(energy["pairwise"], labels, energy.get("truncation")).astype(kind)
    total = D.astype(kind)[np.arange(F.shape[1]), F].sum(axis=1)
    for p, q, w in pairs(energy):
        total = total + kind(w) * V[F[:, p], F[:, q]]
    if energy.get("label_costs") is not None:
        for l, h in enumerate(np.asarray(energy["label_costs"]).astype(kind)):
            total = total + h * (F == l).any(axis=1)
    return total


def every_labelling(cells, labels):
    return np.array(list(itertools.product(range(labels), repeat=cells)), dtype=np.int64)


def best_single_move(energy, labelling, move):
    """The lowest energy one expansion (move "expansion") or swap reaches from `labelling`."""
    unary = np.asarray(energy["unary"])
    labels = unary.shape[-1]
    f = np.asarray(labelling).reshape(-1)
    F = every_labelling(f.size, labels)
    E = energies(energy, F)
    best = E[np.all(F == f, axis=1)][0]
    if move == "expansion":
        for a in range(labels):
            best = min(best, E[np.all((F == f) | (F == a), axis=1)].min())
    else:
        for a, b in itertools.combinations(range(labels), 2):
            moving = np.isin(f, [a, b])
            reachable = np.all(np.where(moving, np.isin(F, [a, b]), F == f), axis=1)
            best = min(best, E[reachable].min())
    return best
