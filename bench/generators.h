// Deterministic generators of the benchmark families. The same arguments
// give the same network on every machine: randomness comes from std::mt19937
// (fully specified by the standard) through the helpers here, never through
// the library's distributions, whose output may differ between vendors.
#ifndef BENCH_GENERATORS_H
#define BENCH_GENERATORS_H

#include "network.h"

/// Segmentation of a noisy two-region image (a bright disc on a dark
/// background, Gaussian noise): data terms are the negative log-likelihoods
/// of two Gaussians, smoothness falls with the contrast between neighbours.
/// `connectivity` is 4 or 8 (diagonals weighted by 1/sqrt 2).
Network segmentation_grid_2d(int width, int height, int connectivity, unsigned seed);

/// The same in a volume: a bright ball in a dark cube, 6-connected.
Network segmentation_grid_3d(int side, unsigned seed);

/// The volume of segmentation_grid_3d as arrays only (`grid` and the
/// terminal capacities, no edges), for volumes whose edge list would not
/// fit in memory beside a solver.
Network segmentation_volume(int side, unsigned seed);

/// A long thin random mesh in the manner of the RMF generator: `frames`
/// frames of side x side 4-connected grids whose arcs have the large
/// capacity c2 * side * side, consecutive frames joined by a random
/// permutation of arcs with capacities drawn from [c1, c2]. The source feeds
/// every node of the first frame and every node of the last frame feeds the
/// sink, with the large capacity.
Network random_mesh(int side, int frames, unsigned seed);

#endif
