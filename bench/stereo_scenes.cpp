#include "stereo_scenes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::uint64_t mix(std::uint64_t h)
{
    h += 0x9e3779b97f4a7c15ULL;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// The random value in [-1, 1] at grid point (i, j) of one octave: a hash,
// so the grid needs no storage and is defined wherever a view looks.
double grid_value(std::uint64_t octave_seed, long long i, long long j)
{
    const std::uint64_t h = mix(mix(octave_seed ^ static_cast<std::uint64_t>(i)) ^ static_cast<std::uint64_t>(j));
    return static_cast<double>(h >> 11) * 0x1.0p-52 - 1.0;
}

double interpolated(std::uint64_t octave_seed, double u, double v)
{
    const double i = std::floor(u), j = std::floor(v);
    const double fu = u - i, fv = v - j;
    const auto at = [&](double di, double dj) {
        return grid_value(octave_seed, static_cast<long long>(i + di), static_cast<long long>(j + dj));
    };
    return (1 - fv) * ((1 - fu) * at(0, 0) + fu * at(1, 0)) + fv * ((1 - fu) * at(0, 1) + fu * at(1, 1));
}

// The surface in front at left-view point (x, y); the largest disparity is
// the nearest surface.
const Surface* front_at_left(const Scene& scene, double x, double y)
{
    const Surface* front = nullptr;
    for (const Surface& s : scene.surfaces)
        if (s.covers(x, y) && (!front || s.disparity(x, y) > front->disparity(x, y))) front = &s;
    return front;
}

// The surface in front at right-view point (x_r, y), and in `x` the
// left-view column of the point it shows there.
const Surface* front_at_right(const Scene& scene, double x_r, double y, double& x)
{
    const Surface* front = nullptr;
    double front_disparity = 0;
    for (const Surface& s : scene.surfaces) {
        const double seen = (x_r + s.b * y + s.c) / (1 - s.a);
        if (!s.covers(seen, y)) continue;
        const double d = seen - x_r;
        if (!front || d > front_disparity) {
            front = &s;
            front_disparity = d;
            x = seen;
        }
    }
    return front;
}

enum class View { left, right };

// The scene's grey value averaged over pixel (px, py) of a view, before
// exposure and noise; a point no surface covers is black.
double pixel_grey(const Scene& scene, View view, int px, int py)
{
    const int n = scene.supersampling;
    double sum = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const double sx = px + (i + 0.5) / n - 0.5, y = py + (j + 0.5) / n - 0.5;
            double x = sx;
            const Surface* s = view == View::left ? front_at_left(scene, sx, y) : front_at_right(scene, sx, y, x);
            if (s) sum += s->texture.value(x, y);
        }
    return sum / (n * n);
}

cv::Mat record_view(const Scene& scene, View view, std::uint64_t noise_seed)
{
    const double gain = view == View::right ? scene.right_gain : 1.0;
    const double offset = view == View::right ? scene.right_offset : 0.0;
    std::mt19937_64 rng(noise_seed);
    const auto uniform = [&rng] { return (static_cast<double>(rng() >> 11) + 0.5) * 0x1.0p-53; };
    cv::Mat image(scene.size, CV_8UC1);
    for (int y = 0; y < image.rows; y++)
        for (int x = 0; x < image.cols; x++) {
            // Box-Muller: the standard library's normal distribution differs between implementations.
            const double noise = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * CV_PI * uniform());
            const double grey = gain * pixel_grey(scene, view, x, y) + offset + scene.noise_sigma * noise;
            image.at<unsigned char>(y, x) = static_cast<unsigned char>(std::clamp(std::lround(grey), 0L, 255L));
        }
    return image;
}

// Uniform draws from a seed; mt19937_64's sequence is fixed by the
// standard, the library's distributions are not.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : rng_(seed) {}
    double uniform(double low, double high) { return low + (high - low) * static_cast<double>(rng_() >> 11) * 0x1.0p-53; }
    bool coin() { return (rng_() >> 63) != 0; }
    std::uint64_t seed() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

// A plane with disparity `centre_disparity` at point `centre` and slopes
// drawn up to `slope` per pixel along each axis.
Surface plane_through(Draws& draw, cv::Point2d centre, double centre_disparity, double slope)
{
    Surface s;
    s.a = draw.uniform(-slope, slope);
    s.b = draw.uniform(-slope, slope);
    s.c = centre_disparity - s.a * centre.x - s.b * centre.y;
    return s;
}

struct TextureRange {
    double amplitude_low, amplitude_high, cell_low, cell_high;
    int octaves;
};

ValueNoise draw_texture(Draws& draw, double mean, const TextureRange& range)
{
    ValueNoise t;
    t.seed = draw.seed();
    t.mean = mean;
    t.amplitude = draw.uniform(range.amplitude_low, range.amplitude_high);
    t.cell = draw.uniform(range.cell_low, range.cell_high);
    t.octaves = range.octaves;
    return t;
}

// A rectangle or a disc of a size drawn from [min_size, max_size] at a
// random place inside the view.
Surface foreground(Draws& draw, const Scene& scene, cv::Size2d min_size, cv::Size2d max_size,
                   double centre_disparity, double slope)
{
    const double w = draw.uniform(min_size.width, max_size.width);
    const double h = draw.uniform(min_size.height, max_size.height);
    const cv::Rect2d box(draw.uniform(10, scene.size.width - 10 - w), draw.uniform(10, scene.size.height - 10 - h), w, h);
    Surface s = plane_through(draw, (box.tl() + box.br()) * 0.5, centre_disparity, draw.coin() ? slope : 0.0);
    s.shape = draw.coin() ? SurfaceShape::rectangle : SurfaceShape::disc;
    s.box = box;
    return s;
}

// Background and foreground disparities at the views' centre; the
// foreground's first entry is the nearest.
struct Depths {
    double background_low, background_high, background_slope;
    std::vector<std::pair<double, double>> foreground;
    double foreground_slope;
};

Scene planes_scene(std::uint64_t seed, const Depths& depths, const TextureRange& texture, cv::Size2d min_size,
                   cv::Size2d max_size)
{
    Draws draw(seed);
    Scene scene;
    scene.noise_seed = draw.seed();
    const cv::Point2d centre(scene.size.width / 2.0, scene.size.height / 2.0);
    Surface background = plane_through(draw, centre, draw.uniform(depths.background_low, depths.background_high),
                                       depths.background_slope);
    background.texture = draw_texture(draw, draw.uniform(80, 170), texture);
    scene.surfaces.push_back(background);
    const std::size_t count = draw.coin() ? depths.foreground.size() : depths.foreground.size() - 1;
    for (std::size_t k = 0; k < count; k++) {
        const auto [low, high] = depths.foreground[k];
        Surface s = foreground(draw, scene, min_size, max_size, draw.uniform(low, high), depths.foreground_slope);
        s.texture = draw_texture(draw, draw.uniform(50, 205), texture);
        scene.surfaces.push_back(s);
    }
    return scene;
}

}  // namespace

double ValueNoise::value(double x, double y) const
{
    double sum = mean, spacing = cell, weight = amplitude;
    for (int k = 0; k < octaves; k++) {
        sum += weight * interpolated(mix(seed + static_cast<std::uint64_t>(k)), x / spacing, y / spacing);
        spacing /= 2;
        weight /= 2;
    }
    return sum;
}

bool Surface::covers(double x, double y) const
{
    switch (shape) {
    case SurfaceShape::everywhere:
        return true;
    case SurfaceShape::rectangle:
        return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
    case SurfaceShape::disc: {
        const double u = (x - box.x) / box.width * 2 - 1, v = (y - box.y) / box.height * 2 - 1;
        return u * u + v * v < 1;
    }
    }
    return false;
}

StereoPair render(const Scene& scene, const std::string& name)
{
    StereoPair pair;
    pair.name = name;
    pair.left = record_view(scene, View::left, scene.noise_seed);
    pair.right = record_view(scene, View::right, mix(scene.noise_seed));
    pair.truth.create(scene.size, CV_32FC1);
    for (int y = 0; y < scene.size.height; y++)
        for (int x = 0; x < scene.size.width; x++) {
            const Surface* s = front_at_left(scene, x, y);
            pair.truth.at<float>(y, x) = s ? static_cast<float>(s->disparity(x, y)) : 0.0f;
        }
    return pair;
}

Scene slanted_scene(std::uint64_t seed)
{
    const Depths depths{10, 16, 0.02, {{42, 50}, {32, 40}, {24, 30}}, 0.06};
    const TextureRange texture{35, 60, 8, 16, 4};
    return planes_scene(seed, depths, texture, {50, 45}, {110, 100});
}

Scene gain_scene(std::uint64_t seed)
{
    Scene scene = slanted_scene(seed);
    scene.right_gain = 0.85;
    scene.right_offset = 12;
    return scene;
}

Scene weak_scene(std::uint64_t seed)
{
    const Depths depths{6, 10, 0.015, {{23, 27}, {17, 21}, {12, 15}}, 0.03};
    const TextureRange texture{3, 5, 8, 16, 3};
    return planes_scene(seed, depths, texture, {80, 70}, {140, 120});
}

std::vector<std::pair<std::string, Scene>> benchmark_scenes()
{
    return {{"slanted", slanted_scene(1)}, {"gain", gain_scene(2)}, {"weak", weak_scene(3)}};
}
