// The matcher's memory estimate against the peak of what a run allocates,
// on a table of shapes: thin, tall and square views, few and many
// disparities. The estimate is what the program checks --memory-limit
// against, so it must never fall below the peak.
//
// This program replaces the C library's allocation functions with ones that
// count the bytes live (each block's usable size), on every thread: the
// matcher's own arrays, OpenCV's images and the labelling engine's networks
// all come through them. AddressSanitizer keeps an allocator of its own, so
// under it the replacements are left out and the test is skipped.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "address_sanitizer.h"
#include "matcher/matcher.h"
#include "stereogram.h"

using namespace stereo;

namespace {

std::atomic<long long> live{0}, peak{0};

}  // namespace

#ifndef UNDER_ADDRESS_SANITIZER
namespace {

void counted(void* p)
{
    if (!p) return;
    const long long now = live += static_cast<long long>(malloc_usable_size(p));
    for (long long seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
}

void uncounted(void* p)
{
    if (p) live -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size)
{
    void* p = __libc_malloc(size);
    counted(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size)
{
    void* p = __libc_calloc(count, size);
    counted(p);
    return p;
}

void* realloc(void* p, std::size_t size)
{
    uncounted(p);
    void* moved = __libc_realloc(p, size);
    // A failed realloc keeps the old block.
    counted(moved || size == 0 ? moved : p);
    return moved;
}

void free(void* p)
{
    uncounted(p);
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    void* p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace {

// The most bytes live at once while `run` runs, above what was live before.
template <class Run> long long peak_of(Run run)
{
    const long long before = live.load();
    peak = before;
    run();
    return peak.load() - before;
}

struct Shape {
    const char* name;
    int width, height, disparities, min_disparity, downscale;
};

// Small enough to run fast, each the shape of a family: the views' thin
// and tall extremes, where coarser levels stop early and the coarsest keeps
// every cost of a long row, many disparities on few pixels, few on many,
// and the program's options that change the levels (a scale, a range below 0).
const Shape shapes[] = {
    {"ThinWithManyDisparities", 2000, 1, 1024, 0, 0},
    {"ThinFewRowsManyDisparities", 1000, 4, 1024, 0, 0},
    {"ShortRowsManyDisparities", 600, 16, 512, 0, 0},
    {"TallAndNarrow", 4, 1500, 4, 0, 0},
    {"TallWithSomeDisparities", 40, 600, 32, 0, 0},
    {"SquareFewDisparities", 96, 96, 4, 0, 0},
    {"SquareSomeDisparities", 96, 96, 64, 0, 0},
    {"SquareManyDisparities", 64, 64, 512, 0, 0},
    {"OnePixel", 1, 1, 1, 0, 0},
    {"OnePixelManyDisparities", 1, 1, 1024, 0, 0},
    {"WideWithAGuidedLevel", 400, 100, 96, 0, 0},
    {"AtHalfSize", 200, 120, 64, 0, 1},
    {"ARangeBelowZero", 120, 80, 48, -24, 0},
};

class MemoryEstimate : public ::testing::TestWithParam<Shape> {};

TEST_P(MemoryEstimate, IsAtLeastThePeakOfARun)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer keeps its own allocator, which this test replaces";
    const Shape& s = GetParam();
    const Stereogram pair = random_dot_stereogram(s.width, s.height, std::min(3, s.disparities - 1), {}, 7);
    MatcherParams params;
    params.disparities = s.disparities;
    params.min_disparity = s.min_disparity;
    params.downscale = s.downscale;
    const StereoMatcher matcher(params);
    const long long measured = peak_of([&] { matcher.compute(pair.left, pair.right); });
    const double estimate = matcher.memory_estimate(pair.left.size());
    EXPECT_GE(estimate, static_cast<double>(measured)) << "estimate " << estimate << ", measured " << measured;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MemoryEstimate, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
