/*
 * Replaces left-view labels that the right view does not confirm by confirmed labels from the same
 * row or column. A first pass marks the confirmed pixels, column passes carry the nearest
 * confirmed labels down and up, and a last pass over each row picks the fill. Fills come from
 * confirmed labels only, so one filled pixel never feeds another.
 */
#include "occlusions.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The smaller of two labels, -1 standing for none.
int farther(int a, int b)
{
    // A plain minimum would let -1 win: -1 and 7 must give 7, while 12 and 4 give 4.
    return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

}  // namespace

void fill_unconfirmed(std::vector<int>& left_labels, const std::vector<int>& right_labels, int width, int height,
                      int min_disparity)
{
    const std::size_t N = static_cast<std::size_t>(width) * height;
    const std::vector<int> found = left_labels;
    // The confirmed label of every pixel, or -1.
    std::vector<int> confirmed(N, -1);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x;
            // Column 10 with min_disparity 2 and label 3 matches right column 5, whose label must
            // then be 2, 3 or 4.
            const long long match = static_cast<long long>(x) - min_disparity - found[p];
            if (match >= 0 && match < width &&
                std::abs(right_labels[p - x + static_cast<std::size_t>(match)] - found[p]) <= 1)
                confirmed[p] = found[p];
        }
    // The nearest confirmed label above and below every pixel, or -1.
    std::vector<int> above(N, -1), below(N, -1);
    for (int y = 1; y < height; y++)
        for (int x = 0; x < width; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x, q = p - width;
            // Rows run downwards because each takes over what the row above already found.
            above[p] = confirmed[q] >= 0 ? confirmed[q] : above[q];
        }
    for (int y = height - 2; y >= 0; y--)
        for (int x = 0; x < width; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x, q = p + width;
            below[p] = confirmed[q] >= 0 ? confirmed[q] : below[q];
        }
    std::vector<int> nearest_left(width);
    for (int y = 0; y < height; y++) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        int last = -1;
        for (int x = 0; x < width; x++) {
            nearest_left[x] = last;
            if (confirmed[row + x] >= 0) last = confirmed[row + x];
        }
        int next = -1;
        for (int x = width - 1; x >= 0; x--) {
            const std::size_t p = row + x;
            if (confirmed[p] >= 0) {
                next = confirmed[p];
                continue;
            }
            int fill = farther(nearest_left[x], next);
            // In the band at the left border nothing on the row shows the
            // farther surface; the column may.
            if (nearest_left[x] < 0) fill = farther(fill, farther(above[p], below[p]));
            // Still -1 only when neither the row nor the column has a confirmed label; the pixel
            // then keeps its own.
            if (fill >= 0) left_labels[p] = fill;
        }
    }
}
