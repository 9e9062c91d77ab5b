// maxflow_grid built with MPI: run alone it is the program of npy/, under
// mpirun -np K each of the K processes cuts one slab of the grid.
#include "distributed_cut.h"
#include "grid_command.h"

int main(int argc, char** argv)
{
    if (!started_by_mpi_launcher()) return grid_command_main(argc, argv, run_grid_command);
    return distributed_main(argc, argv);
}
