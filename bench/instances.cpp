/*
 * Holds the fixed table of benchmark instances, pairing a name with a plain function pointer that
 * generates the network when called. Sizes are template arguments because such a pointer carries
 * no state of its own. The table is built on the first call to all_instances(), and
 * find_instance() searches that same table by exact name, so the pointers it returns stay valid
 * while the program runs.
 */
#include "instances.h"

#include <utility>

#include "generators.h"
#include "stereo_moves.h"

namespace {

const unsigned seed = 20261215;

template <int side, int connectivity> Network grid_2d()
{
    return segmentation_grid_2d(side, side, connectivity, seed);
}

template <int side> Network grid_3d()
{
    return segmentation_grid_3d(side, seed);
}

template <int side, int frames> Network mesh()
{
    return random_mesh(side, frames, seed);
}

template <int level> Network stereo_move()
{
    return stereo_move_network(level);
}

// The level numbers are deduced from the sequence argument, and the comma fold pushes one instance
// per level in ascending order. A 4 x 3 pair has 36 - 4 - 3 = 29 nodes: 12 pixels, 9 horizontal
// pairs and 8 vertical ones.
template <int... levels>
void add_stereo_moves(std::vector<Instance>& instances, std::integer_sequence<int, levels...>)
{
    int W = 0, H = 0;
    stereo_pair_size(W, H);
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    // 3N - W - H nodes: one per pixel and one per neighbour pair.
    const int nodes = 3 * W * H - W - H;
    (instances.push_back({"stereo_move_level" + std::to_string(levels) + "_" + size, stereo_move<levels>, nodes, 20}),
     ...);
}

std::vector<Instance> catalogue()
{
    std::vector<Instance> instances = {
        {"grid2d_4conn_512x512", grid_2d<512, 4>, 512 * 512, 5, true},
        {"grid2d_4conn_1024x1024", grid_2d<1024, 4>, 1024 * 1024, 3, true},
        {"grid2d_8conn_512x512", grid_2d<512, 8>, 512 * 512, 5, true},
        {"grid2d_8conn_1024x1024", grid_2d<1024, 8>, 1024 * 1024, 3, true},
        {"grid3d_6conn_64x64x64", grid_3d<64>, 64 * 64 * 64, 5, true},
        {"grid3d_6conn_128x128x128", grid_3d<128>, 128 * 128 * 128, 3, true},
        {"rmf_long_8x8x256", mesh<8, 256>, 8 * 8 * 256, 5},
        {"rmf_long_8x8x1024", mesh<8, 1024>, 8 * 8 * 1024, 2},
    };
    add_stereo_moves(instances, std::make_integer_sequence<int, stereo_levels>());
    return instances;
}

}  // namespace

const std::vector<Instance>& all_instances()
{
    static const std::vector<Instance> instances = catalogue();
    return instances;
}

const Instance* find_instance(const std::string& name)
{
    for (const Instance& instance : all_instances())
        if (instance.name == name) return &instance;
    return nullptr;
}
