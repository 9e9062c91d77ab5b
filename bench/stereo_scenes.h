// Rendered rectified stereo pairs whose true disparity is known exactly at
// every pixel: textured planes, the front-most seen at each pixel of each
// view, so that occlusions arise as in a real scene.
//
// Geometry: every surface is described in left-view pixel coordinates
// (x, y), pixel centres at integers. A surface point seen at left column x
// on row y has disparity d(x, y) = a x + b y + c and is seen in the right
// view at column x - d(x, y) of the same row. The texture is a function of
// (x, y), so both views see the same surface texture; the right view's
// column x_r shows the point x = (x_r + b y + c) / (1 - a) of a plane.
//
// Everything is deterministic from the scene's seeds: the same scene gives
// the same pair, bit for bit, on every run.
#ifndef BENCH_STEREO_SCENES_H
#define BENCH_STEREO_SCENES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

/// Smooth random texture: value noise of a few octaves, each a grid of
/// random values bilinearly interpolated, the grid halving (and the
/// amplitude halving) from one octave to the next.
struct ValueNoise {
    std::uint64_t seed = 0;
    double mean = 128;       // the texture's mean grey value
    double amplitude = 60;   // the first octave's values lie in mean ± amplitude
    double cell = 16;        // the first octave's grid spacing, in pixels
    int octaves = 4;

    /// The grey value at surface point (x, y).
    double value(double x, double y) const;
};

/// The outline of a surface in left-view coordinates.
enum class SurfaceShape {
    everywhere,  // a background that fills both views
    rectangle,   // `box`
    disc,        // the disc inscribed in `box` (an ellipse if it is not square)
};

/// A textured plane in front of the camera pair.
struct Surface {
    double a = 0, b = 0, c = 0;  // disparity a x + b y + c at left-view point (x, y); a < 1
    SurfaceShape shape = SurfaceShape::everywhere;
    cv::Rect2d box;              // the outline's bounds, unused for `everywhere`
    ValueNoise texture;

    /// The disparity of the surface point seen at left-view point (x, y).
    double disparity(double x, double y) const { return a * x + b * y + c; }
    /// True when left-view point (x, y) lies inside the outline.
    bool covers(double x, double y) const;
};

/// A scene and how its two views are exposed and recorded. The nearest
/// surface at a point is seen there, whatever the order of the list; a
/// point no surface covers is black, so one surface should be `everywhere`.
struct Scene {
    cv::Size size{320, 240};
    std::vector<Surface> surfaces;
    double right_gain = 1;       // right grey = gain * scene grey + offset, before noise
    double right_offset = 0;
    double noise_sigma = 1;      // Gaussian sensor noise added to both views, grey levels
    std::uint64_t noise_seed = 0;
    int supersampling = 4;       // samples per pixel along each axis, for anti-aliased edges
};

/// A rectified grey pair and its exact truth.
struct StereoPair {
    std::string name;
    cv::Mat left, right;  // CV_8UC1
    cv::Mat truth;        // CV_32FC1: the left view's disparity at every pixel, occluded ones too
};

/// Both views and the truth of `scene`.
StereoPair render(const Scene& scene, const std::string& name);

/// Textured planes with occlusions: a slanted background and two or three
/// foreground rectangles and discs, some slanted, at disparities up to
/// about 56.
Scene slanted_scene(std::uint64_t seed);
/// A scene like `slanted_scene` whose right view is darker and lower in
/// contrast than the left (gain 0.85, offset 12), as an exposure difference
/// between two cameras gives.
Scene gain_scene(std::uint64_t seed);
/// Large weakly textured regions: fine texture of a few grey levels, near
/// the noise, on distinct plain greys; disparities up to about 30, so that
/// 32 labels reach them.
Scene weak_scene(std::uint64_t seed);

/// The benchmark's rendered pairs, "slanted", "gain" and "weak", with fixed seeds.
std::vector<std::pair<std::string, Scene>> benchmark_scenes();

#endif
