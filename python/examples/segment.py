"""Separates a bright rectangle from a dark ground in a noisy image."""
import numpy as np
import flowcut

rng = np.random.default_rng(7)
truth = np.zeros((10, 36), bool)
truth[2:8, 10:26] = True
image = np.where(truth, 150.0, 100.0) + rng.normal(0, 30, truth.shape)

graph = flowcut.Graph(np.float64)
ids = graph.grid_nodes(image.shape)
# The cost of each label, paid by the terminal link the cut crosses: a
# node on the sink side is "bright", so its source link carries that cost.
graph.add_grid_tweights(ids, (image - 150) ** 2 / 1800, (image - 100) ** 2 / 1800)
graph.add_grid_edges(ids, 1.2)  # a 4-neighbour smoothness term
print(f"energy {graph.maxflow():.2f}, wrong pixels: {(graph.grid_segments(ids) != truth).sum()}")
for row in graph.grid_segments(ids):
    print("".join("#" if bright else "." for bright in row))
