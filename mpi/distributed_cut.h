// maxflow_grid as several processes started by mpirun: each reads and cuts
// one slab of the grid's first axis by region discharge (GridRegion::solve,
// in the library), MPI carrying the slabs' boundary flow and labels.
#ifndef MPI_DISTRIBUTED_CUT_H
#define MPI_DISTRIBUTED_CUT_H

/// Whether this process was started by an MPI launcher (mpirun, srun), so
/// that MPI must be initialised; a program run alone never touches MPI.
bool started_by_mpi_launcher();

/// The program under the launcher: parses the command line on every
/// process, cuts the grid in slabs when there is more than one process (one
/// process runs as the program alone), prints the result once (rank 0).
/// Every process returns the same status; a refusal is one line, printed once.
int distributed_main(int argc, char** argv);

#endif
