/*
 * Handles one window offset at a time across a whole row, so a bit's position depends only on the
 * offset and means the same neighbour for every pixel.
 */
#include "census.h"

#include <algorithm>

std::vector<std::uint64_t> census_signatures(const cv::Mat& grey, int radius)
{
    CV_Assert(grey.type() == CV_8UC1 && radius >= 1 && radius <= max_census_radius);
    const int W = grey.cols, H = grey.rows;
    std::vector<std::uint64_t> signatures(static_cast<std::size_t>(W) * H, 0);
    for (int y = 0; y < H; y++) {
        const unsigned char* centre_row = grey.ptr<unsigned char>(y);
        std::uint64_t* out = &signatures[static_cast<std::size_t>(y) * W];
        int bit = 0;
        for (int dy = -radius; dy <= radius; dy++) {
            const unsigned char* row = grey.ptr<unsigned char>(std::clamp(y + dy, 0, H - 1));
            for (int dx = -radius; dx <= radius; dx++) {
                if (dx == 0 && dy == 0) continue;
                // The skipped centre uses up no bit: at radius 3 the positions run from 0 to 47.
                const std::uint64_t mask = std::uint64_t{1} << bit++;
                for (int x = 0; x < W; x++)
                    if (row[std::clamp(x + dx, 0, W - 1)] < centre_row[x]) out[x] |= mask;
            }
        }
    }
    return signatures;
}
