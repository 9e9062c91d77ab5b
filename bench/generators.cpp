#include "generators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>

#include "maxflow/grid.h"

namespace {

// Uniform in (0, 1).
double uniform(std::mt19937& rng)
{
    return (static_cast<double>(rng()) + 0.5) / 4294967296.0;
}

// Standard normal by Box-Muller.
double normal(std::mt19937& rng)
{
    const double u = uniform(rng), v = uniform(rng);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

const double dark = 80, bright = 170, noise = 35;
const double data_scale = 10;        // integer units per unit of negative log-likelihood
const double smoothness_scale = 60;  // weight of a pair of equal grey values
const double contrast = 30;          // grey difference at which the weight falls by e^(-1/2)

// Grey value of a pixel inside (true) or outside the region, with noise.
double grey(bool inside, std::mt19937& rng)
{
    const double g = (inside ? bright : dark) + noise * normal(rng);
    return std::min(255.0, std::max(0.0, g));
}

// Negative log-likelihood of grey value g under a Gaussian around `mean`,
// up to the constant both labels share.
int data_cost(double g, double mean)
{
    const double z = (g - mean) / noise;
    return static_cast<int>(std::lround(data_scale * 0.5 * z * z));
}

void set_data_terms(Network& net, const std::vector<double>& image)
{
    // Object pixels sit on the source side: a pixel pays the background
    // cost when cut to the sink side and the object cost on the source side.
    for (int i = 0; i < net.node_count; i++) {
        net.source_cap[i] = data_cost(image[i], dark);
        net.sink_cap[i] = data_cost(image[i], bright);
    }
}

// The weight of the pair (p, q) at `distance` apart.
int smoothness(const std::vector<double>& image, std::size_t p, std::size_t q, double distance)
{
    const double d = image[p] - image[q];
    return static_cast<int>(std::lround(smoothness_scale * std::exp(-d * d / (2 * contrast * contrast)) / distance));
}

// The weights of every pair inside the grid, per offset, from the image.
void set_smoothness(Network& net, const std::vector<double>& image)
{
    GridLayout& g = net.grid;
    const bool flat = g.shape.size() == 2;
    const long long depth = flat ? 1 : g.shape[0], height = g.shape[flat ? 0 : 1], width = g.shape.back();
    g.weights.assign(g.offsets.size(), std::vector<int>(static_cast<std::size_t>(net.node_count), 0));
    for (std::size_t k = 0; k < g.offsets.size(); k++) {
        const std::vector<int>& o = g.offsets[k];
        const long long dz = flat ? 0 : o[0], dy = o[flat ? 0 : 1], dx = o.back();
        const double distance = std::sqrt(static_cast<double>(dz * dz + dy * dy + dx * dx));
        for (long long z = 0; z < depth; z++)
            for (long long y = 0; y < height; y++)
                for (long long x = 0; x < width; x++) {
                    if (z + dz >= depth || y + dy >= height || x + dx < 0 || x + dx >= width) continue;
                    const std::size_t p = static_cast<std::size_t>((z * height + y) * width + x);
                    const std::size_t q = static_cast<std::size_t>(((z + dz) * height + y + dy) * width + x + dx);
                    g.weights[k][p] = smoothness(image, p, q, distance);
                }
    }
}

// The grid's pairs as edges: cell by cell, and for each cell the offsets
// in order.
void add_grid_edges(Network& net)
{
    const GridLayout& g = net.grid;
    const bool flat = g.shape.size() == 2;
    const int depth = flat ? 1 : g.shape[0], height = g.shape[flat ? 0 : 1], width = g.shape.back();
    std::size_t pairs = 0;
    for (const std::vector<int>& o : g.offsets) {
        const int dz = flat ? 0 : o[0], dy = o[flat ? 0 : 1], dx = o.back();
        pairs += static_cast<std::size_t>(depth - dz) * static_cast<std::size_t>(height - dy) *
                 static_cast<std::size_t>(width - std::abs(dx));
    }
    net.edges.reserve(pairs);
    for (int z = 0; z < depth; z++)
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int p = (z * height + y) * width + x;
                for (std::size_t k = 0; k < g.offsets.size(); k++) {
                    const std::vector<int>& o = g.offsets[k];
                    const int dz = flat ? 0 : o[0], dy = o[flat ? 0 : 1], dx = o.back();
                    if (z + dz >= depth || y + dy >= height || x + dx < 0 || x + dx >= width) continue;
                    const int w = g.weights[k][static_cast<std::size_t>(p)];
                    net.edges.push_back({p, ((z + dz) * height + y + dy) * width + x + dx, w, w});
                }
            }
}

}  // namespace

Network segmentation_grid_2d(int width, int height, int connectivity, unsigned seed)
{
    std::mt19937 rng(seed);
    Network net;
    net.resize(width * height);
    std::vector<double> image(net.node_count);
    const double cx = 0.5 * width, cy = 0.5 * height, r = 0.3 * std::min(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image[y * width + x] = grey((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r, rng);
    set_data_terms(net, image);
    net.grid.shape = {height, width};
    net.grid.offsets = maxflow::grid_offsets(2, connectivity);
    set_smoothness(net, image);
    add_grid_edges(net);
    return net;
}

Network segmentation_volume(int side, unsigned seed)
{
    std::mt19937 rng(seed);
    Network net;
    net.resize(side * side * side);
    std::vector<double> image(static_cast<std::size_t>(net.node_count));
    const double c = 0.5 * side, r = 0.3 * side;
    for (int z = 0; z < side; z++)
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                image[(static_cast<std::size_t>(z) * side + y) * side + x] = grey(d2 < r * r, rng);
            }
    set_data_terms(net, image);
    net.grid.shape = {side, side, side};
    net.grid.offsets = maxflow::grid_offsets(3, 6);
    set_smoothness(net, image);
    return net;
}

Network segmentation_grid_3d(int side, unsigned seed)
{
    Network net = segmentation_volume(side, seed);
    add_grid_edges(net);
    return net;
}

Network random_mesh(int side, int frames, unsigned seed)
{
    const int c1 = 1, c2 = 100;
    const int frame_cap = c2 * side * side;
    std::mt19937 rng(seed);
    Network net;
    const int frame_size = side * side;
    net.resize(frame_size * frames);
    for (int k = 0; k < frame_size; k++) {
        net.source_cap[k] = frame_cap;
        net.sink_cap[(frames - 1) * frame_size + k] = frame_cap;
    }

    std::vector<int> permutation(frame_size);
    for (int f = 0; f < frames; f++) {
        const int base = f * frame_size;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const int p = base + y * side + x;
                if (x + 1 < side) net.edges.push_back({p, p + 1, frame_cap, frame_cap});
                if (y + 1 < side) net.edges.push_back({p, p + side, frame_cap, frame_cap});
            }
        if (f + 1 == frames) break;
        // Fisher-Yates with the generator's raw output, for portability.
        std::iota(permutation.begin(), permutation.end(), 0);
        for (int k = frame_size - 1; k > 0; k--) std::swap(permutation[k], permutation[rng() % (k + 1)]);
        for (int k = 0; k < frame_size; k++) {
            const int cap = c1 + static_cast<int>(rng() % (c2 - c1 + 1));
            net.edges.push_back({base + k, base + frame_size + permutation[k], cap, 0});
        }
    }
    return net;
}
