#include "instances.h"

#include "generators.h"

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

}  // namespace

const std::vector<Instance>& all_instances()
{
    static const std::vector<Instance> instances = {
        {"grid2d_4conn_512x512", grid_2d<512, 4>, 512 * 512, 5},
        {"grid2d_4conn_1024x1024", grid_2d<1024, 4>, 1024 * 1024, 3},
        {"grid2d_8conn_512x512", grid_2d<512, 8>, 512 * 512, 5},
        {"grid2d_8conn_1024x1024", grid_2d<1024, 8>, 1024 * 1024, 3},
        {"grid3d_6conn_64x64x64", grid_3d<64>, 64 * 64 * 64, 5},
        {"grid3d_6conn_128x128x128", grid_3d<128>, 128 * 128 * 128, 3},
        {"rmf_long_8x8x256", mesh<8, 256>, 8 * 8 * 256, 5},
        {"rmf_long_8x8x1024", mesh<8, 1024>, 8 * 8 * 1024, 2},
    };
    return instances;
}

const Instance* find_instance(const std::string& name)
{
    for (const Instance& instance : all_instances())
        if (instance.name == name) return &instance;
    return nullptr;
}
