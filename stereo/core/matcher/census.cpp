/*
 * Turns 8-bit grey images into per-pixel census bit strings, and smooths them with a box mean.
 * Both functions work row by row and repeat the nearest border pixel by clamping coordinates, so
 * every pixel gets a full window. They share no state; a caller wanting smoothed signatures passes
 * the mean image to the census.
 */
#include "census.h"

#include <algorithm>

namespace stereo {

std::vector<std::uint64_t> census_signatures(const cv::Mat& grey, int radius)
{
    CV_Assert(grey.type() == CV_8UC1 && radius >= 1 && radius <= max_census_radius);
    const int W = grey.cols, H = grey.rows;
    const int side = 2 * radius + 1, neighbours = side * side - 1;
    std::vector<std::uint64_t> signatures(static_cast<std::size_t>(W) * H, 0);
    // The bits are gathered eight at a time in a byte per pixel, whose
    // comparisons the compiler runs many pixels at once, and each byte is
    // then placed in the signatures.
    std::vector<std::uint8_t> byte(static_cast<std::size_t>(W));
    for (int y = 0; y < H; y++) {
        const unsigned char* centre_row = grey.ptr<unsigned char>(y);
        std::uint64_t* out = &signatures[static_cast<std::size_t>(y) * W];
        int bit = 0;
        for (int dy = -radius; dy <= radius; dy++) {
            const unsigned char* row = grey.ptr<unsigned char>(std::clamp(y + dy, 0, H - 1));
            for (int dx = -radius; dx <= radius; dx++) {
                if (dx == 0 && dy == 0) continue;
                const int shift = bit % 8;
                if (shift == 0) std::fill(byte.begin(), byte.end(), std::uint8_t{0});
                // Inside the columns where x + dx stays in the row, without a clamp per pixel.
                const int first = std::min(W, std::max(0, -dx)), last = std::max(first, std::min(W, W - dx));
                // The comparison is strict, so an equal neighbour, including a border pixel
                // repeated onto itself, leaves its bit 0.
                const auto darker = [&](int x, int from) {
                    byte[static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>((row[from] < centre_row[x]) << shift);
                };
                // With W = 5 and dx = -2, first is 2 and last 5, so only columns 0 and 1 clamp;
                // with dx = 2, columns 3 and 4 do.
                for (int x = 0; x < first; x++) darker(x, std::clamp(x + dx, 0, W - 1));
                for (int x = first; x < last; x++) darker(x, x + dx);
                for (int x = last; x < W; x++) darker(x, std::clamp(x + dx, 0, W - 1));
                // A full byte goes in at its group's lowest bit: at bit 23, shift is 7 and the
                // byte lands at bits 16 to 23.
                if (shift == 7 || bit == neighbours - 1)
                    for (int x = 0; x < W; x++)
                        out[x] |= std::uint64_t{byte[static_cast<std::size_t>(x)]} << (bit - shift);
                bit++;
            }
        }
    }
    return signatures;
}

// Sums each column over the window's rows first, then adds 2r + 1 neighbouring column sums per
// pixel.
cv::Mat box_mean(const cv::Mat& grey, int radius)
{
    CV_Assert(grey.type() == CV_8UC1 && radius >= 0);
    if (radius == 0) return grey.clone();
    const int W = grey.cols, H = grey.rows, side = 2 * radius + 1, area = side * side;
    std::vector<int> column_sum(W, 0);
    cv::Mat mean(H, W, CV_8UC1);
    for (int y = 0; y < H; y++) {
        std::fill(column_sum.begin(), column_sum.end(), 0);
        for (int dy = -radius; dy <= radius; dy++) {
            const unsigned char* row = grey.ptr<unsigned char>(std::clamp(y + dy, 0, H - 1));
            for (int x = 0; x < W; x++) column_sum[x] += row[x];
        }
        unsigned char* out = mean.ptr<unsigned char>(y);
        for (int x = 0; x < W; x++) {
            int sum = 0;
            for (int dx = -radius; dx <= radius; dx++) sum += column_sum[std::clamp(x + dx, 0, W - 1)];
            // Adding half the area rounds to nearest: at radius 1, a sum of 50 gives 54 / 9 = 6.
            out[x] = static_cast<unsigned char>((sum + area / 2) / area);
        }
    }
    return mean;
}

}  // namespace stereo
