#include "occlusions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace stereo {

namespace {

// The smaller of two labels, -1 standing for none.
int farther(int a, int b)
{
    return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

}  // namespace

void fill_unconfirmed(std::vector<int>& left_labels, const std::vector<int>& right_labels, int width, int height,
                      int min_disparity)
{
    const std::size_t N = static_cast<std::size_t>(width) * height;
    // The labels as found: only unconfirmed pixels change, after every
    // pixel has been checked.
    const std::vector<int>& found = left_labels;
    // The confirmed label of every pixel, or -1.
    std::vector<int> confirmed(N, -1);
    for (int y = 0; y < height; y++) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        const auto match = [&](int x) { return static_cast<long long>(x) - min_disparity - found[row + x]; };
        for (int x = 0; x < width; x++) {
            const long long m = match(x);
            if (m >= 0 && m < width && std::abs(right_labels[row + static_cast<std::size_t>(m)] - found[row + x]) <= 1)
                confirmed[row + x] = found[row + x];
        }
        // A match beyond the border of the right view can be neither
        // confirmed nor refuted. Where the label continues, within one, a
        // confirmed surface beside it towards the view, the surface runs on
        // past the border: the label stands.
        const auto continues = [&](int x, int beside) {
            return confirmed[row + beside] >= 0 && std::abs(found[row + x] - confirmed[row + beside]) <= 1;
        };
        for (int x = width - 2; x >= 0; x--)
            if (confirmed[row + x] < 0 && match(x) < 0 && continues(x, x + 1)) confirmed[row + x] = found[row + x];
        for (int x = 1; x < width; x++)
            if (confirmed[row + x] < 0 && match(x) >= width && continues(x, x - 1))
                confirmed[row + x] = found[row + x];
    }
    // The row of the nearest confirmed label above and below every pixel, or -1.
    std::vector<int> above(N, -1), below(N, -1);
    for (int y = 1; y < height; y++)
        for (int x = 0; x < width; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x, q = p - width;
            above[p] = confirmed[q] >= 0 ? y - 1 : above[q];
        }
    for (int y = height - 2; y >= 0; y--)
        for (int x = 0; x < width; x++) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x, q = p + width;
            below[p] = confirmed[q] >= 0 ? y + 1 : below[q];
        }
    // The column's estimate at (x, y) from the nearest confirmed labels
    // above and below it: where they lie on one surface (they differ by at
    // most one label, and one more for every 16 rows between them), the
    // label between them by distance, which follows a slanted surface;
    // else the farther of them; one of them alone; or -1.
    const auto column = [&](int x, int y) {
        const std::size_t p = static_cast<std::size_t>(y) * width + x;
        const int top = above[p], bottom = below[p];
        if (top < 0 || bottom < 0) {
            const int row = top < 0 ? bottom : top;
            return row < 0 ? -1 : confirmed[static_cast<std::size_t>(row) * width + x];
        }
        const int a = confirmed[static_cast<std::size_t>(top) * width + x];
        const int b = confirmed[static_cast<std::size_t>(bottom) * width + x];
        if (std::abs(b - a) > 1 + (bottom - top) / 16) return farther(a, b);
        return a + static_cast<int>(std::lround(static_cast<double>(b - a) * (y - top) / (bottom - top)));
    };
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
            // In the band at the left border nothing on the row shows the
            // farther surface; the column may.
            const int fill = nearest_left[x] >= 0 ? farther(nearest_left[x], next) : farther(next, column(x, y));
            if (fill >= 0) left_labels[p] = fill;
        }
    }
}

}  // namespace stereo
