// maxflow_grid: the maximum flow and a minimum cut of a 2-D or 3-D grid
// network whose capacities come as NumPy .npy files, cut in this process.
#include "grid_command.h"

int main(int argc, char** argv)
{
    return grid_command_main(argc, argv, run_grid_command);
}
