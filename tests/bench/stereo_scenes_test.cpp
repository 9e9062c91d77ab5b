#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stereo_scenes.h"

namespace {

ValueNoise texture(std::uint64_t seed, double mean, double cell)
{
    ValueNoise t;
    t.seed = seed;
    t.mean = mean;
    t.amplitude = 60;
    t.cell = cell;
    t.octaves = 3;
    return t;
}

Surface plane(double a, double b, double c, ValueNoise t)
{
    Surface s;
    s.a = a;
    s.b = b;
    s.c = c;
    s.texture = t;
    return s;
}

Surface rectangle(double c, cv::Rect2d box, ValueNoise t)
{
    Surface s = plane(0, 0, c, t);
    s.shape = SurfaceShape::rectangle;
    s.box = box;
    return s;
}

// A small noiseless scene; its surfaces are added by each test.
Scene clean_scene()
{
    Scene scene;
    scene.size = {96, 64};
    scene.noise_sigma = 0;
    return scene;
}

int grey(const cv::Mat& image, int x, int y) { return image.at<unsigned char>(y, x); }

// Counts the left pixels (x, y) that `checked(x, y)` selects whose
// right-view match at x - truth differs from `expected(left grey)` by more
// than `tolerance`; the truth must be a whole number there.
template <class Checked, class Expected>
int mismatches(const StereoPair& pair, Checked checked, int tolerance, Expected expected)
{
    int count = 0;
    for (int y = 0; y < pair.left.rows; y++)
        for (int x = 0; x < pair.left.cols; x++) {
            if (!checked(x, y)) continue;
            const int d = static_cast<int>(std::lround(pair.truth.at<float>(y, x)));
            if (std::abs(expected(grey(pair.left, x, y)) - grey(pair.right, x - d, y)) > tolerance) count++;
        }
    return count;
}

int same(int g) { return g; }

TEST(RenderedPair, FrontoParallelPlaneMatchesExactlyAtItsDisparity)
{
    Scene scene = clean_scene();
    scene.surfaces = {plane(0, 0, 7, texture(1, 128, 8))};
    const StereoPair pair = render(scene, "plane");
    EXPECT_EQ(pair.truth.at<float>(10, 40), 7.0f);
    EXPECT_EQ(mismatches(pair, [](int x, int) { return x >= 7; }, 0, same), 0);
}

// A rectangle at disparity 20 in front of a plane at 5 (listed first: the
// nearer surface wins wherever it is in the list). Inside the rectangle and
// on the background both views agree exactly at the truth; in the band of
// background just left of the rectangle, which the rectangle hides from the
// right view, the match shows the rectangle instead. The pixels along the
// rectangle's sides mix the two surfaces and are left out.
TEST(RenderedPair, NearerSurfaceHidesTheFartherInBothViews)
{
    Scene scene = clean_scene();
    const cv::Rect box(40, 16, 30, 30);
    scene.surfaces = {rectangle(20, box, texture(2, 160, 6)), plane(0, 0, 5, texture(1, 100, 8))};
    const StereoPair pair = render(scene, "occlusion");
    EXPECT_EQ(pair.truth.at<float>(30, 50), 20.0f);
    EXPECT_EQ(pair.truth.at<float>(30, 20), 5.0f);
    const int hidden = 20 - 5;
    const cv::Rect inside(box.x + 1, box.y + 1, box.width - 2, box.height - 2);
    const cv::Rect sides(box.x - 1, box.y - 1, box.width + 2, box.height + 2);
    const cv::Rect band(box.x - hidden + 1, box.y + 1, hidden - 2, box.height - 2);
    const cv::Rect band_and_sides(box.x - hidden - 1, box.y - 1, hidden + 2, box.height + 2);
    EXPECT_EQ(mismatches(pair, [&](int x, int y) { return inside.contains({x, y}); }, 0, same), 0);
    EXPECT_EQ(mismatches(pair, [&](int x, int y) {
        return x >= 5 && !sides.contains({x, y}) && !band_and_sides.contains({x, y});
    }, 0, same), 0);
    EXPECT_GT(mismatches(pair, [&](int x, int y) { return band.contains({x, y}); }, 0, same), band.area() * 9 / 10);
}

// A slanted plane's right view is its left view stretched: the left pixel x
// is seen at x - d(x), a fraction, so the right view is read between
// pixels. A smooth texture makes the error of reading between pixels small
// next to what a wrong stretch (say x - d(x - d)) would give.
TEST(RenderedPair, SlantedPlaneIsSeenAtItsDisparityInTheRightView)
{
    Scene scene = clean_scene();
    scene.surfaces = {plane(0.08, 0.03, 4, texture(3, 128, 24))};
    const StereoPair pair = render(scene, "slanted");
    EXPECT_FLOAT_EQ(pair.truth.at<float>(50, 60), 0.08f * 60 + 0.03f * 50 + 4);
    double largest_error = 0;
    for (int y = 0; y < pair.left.rows; y++)
        for (int x = 16; x < pair.left.cols - 1; x++) {
            const double x_r = x - pair.truth.at<float>(y, x);
            const int i = static_cast<int>(std::floor(x_r));
            const double f = x_r - i;
            const double right = (1 - f) * grey(pair.right, i, y) + f * grey(pair.right, i + 1, y);
            largest_error = std::max(largest_error, std::fabs(right - grey(pair.left, x, y)));
        }
    EXPECT_LT(largest_error, 4);
}

TEST(RenderedPair, RightViewIsAtTheSceneGainAndOffset)
{
    Scene scene = clean_scene();
    scene.surfaces = {plane(0, 0, 6, texture(4, 120, 8))};
    scene.right_gain = 0.85;
    scene.right_offset = 12;
    const StereoPair pair = render(scene, "gain");
    // Each view rounds once, so the two may part by one grey level.
    EXPECT_EQ(mismatches(pair, [](int x, int) { return x >= 6; }, 1,
                         [](int g) { return static_cast<int>(std::lround(0.85 * g + 12)); }),
              0);
}

TEST(RenderedPair, BothViewsCarryNoiseOfTheSceneSigma)
{
    Scene scene = clean_scene();
    scene.surfaces = {plane(0, 0, 3, texture(5, 128, 8))};
    scene.noise_sigma = 1;
    scene.noise_seed = 11;
    const StereoPair pair = render(scene, "noise");
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = 0; y < pair.left.rows; y++)
        for (int x = 3; x < pair.left.cols; x++) {
            const double difference = grey(pair.left, x, y) - grey(pair.right, x - 3, y);
            sum += difference;
            squares += difference * difference;
            n++;
        }
    // Two independent noises of sigma 1: sigma √2 for the difference, a
    // little more for the rounding of each view.
    const double mean = sum / n, sigma = std::sqrt(squares / n - mean * mean);
    EXPECT_NEAR(mean, 0, 0.1);
    EXPECT_NEAR(sigma, std::sqrt(2.0), 0.15);
}

// What the benchmark relies on, over several seeds: a truth at every pixel,
// more than 32 disparities on the slanted kinds and fewer on the weak one
// (so that the 32-label method runs there), and the gain pair the slanted
// geometry with another exposure.
struct Kind {
    const char* name;
    Scene (*scene)(std::uint64_t);
    double largest_low, largest_high;
};

class RenderedKind : public ::testing::TestWithParam<Kind> {};

TEST_P(RenderedKind, HasTruthEverywhereInItsDisparityRange)
{
    for (std::uint64_t seed = 1; seed <= 4; seed++) {
        Scene scene = GetParam().scene(seed);
        scene.supersampling = 1;
        const StereoPair pair = render(scene, GetParam().name);
        double smallest = 0, largest = 0;
        cv::minMaxLoc(pair.truth, &smallest, &largest);
        EXPECT_GT(smallest, 0) << "seed " << seed;
        EXPECT_GT(largest, GetParam().largest_low) << "seed " << seed;
        EXPECT_LT(largest, GetParam().largest_high) << "seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenderedKind,
                         ::testing::Values(Kind{"slanted", slanted_scene, 32, 60}, Kind{"gain", gain_scene, 32, 60},
                                           Kind{"weak", weak_scene, 12, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RenderedKind, GainPairIsTheSlantedSceneDarker)
{
    Scene slanted = slanted_scene(9), gain = gain_scene(9);
    slanted.supersampling = gain.supersampling = 1;
    const StereoPair a = render(slanted, "slanted"), b = render(gain, "gain");
    EXPECT_EQ(cv::norm(a.truth, b.truth, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(a.left, b.left, cv::NORM_INF), 0);
    EXPECT_LT(cv::mean(b.right)[0], cv::mean(a.right)[0]);
}

TEST(RenderedKind, SameSeedSamePairAnotherSeedAnother)
{
    Scene first = slanted_scene(5), again = slanted_scene(5), other = slanted_scene(6);
    first.supersampling = again.supersampling = other.supersampling = 1;
    const StereoPair a = render(first, "a"), b = render(again, "b"), c = render(other, "c");
    EXPECT_EQ(cv::norm(a.left, b.left, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(a.right, b.right, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(a.truth, c.truth, cv::NORM_INF), 0);
}

}  // namespace
