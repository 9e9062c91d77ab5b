#include "occlusions.h"

#include <algorithm>
#include <cstdlib>

void fill_unconfirmed(std::vector<int>& left_labels, const std::vector<int>& right_labels, int width, int height)
{
    std::vector<char> confirmed(width);
    std::vector<int> nearest_left(width);
    for (int y = 0; y < height; y++) {
        int* row = &left_labels[static_cast<std::size_t>(y) * width];
        const int* right_row = &right_labels[static_cast<std::size_t>(y) * width];
        bool any = false;
        for (int x = 0; x < width; x++) {
            const int match = x - row[x];
            confirmed[x] = match >= 0 && std::abs(right_row[match] - row[x]) <= 1;
            any = any || confirmed[x];
        }
        if (!any) continue;
        int last = -1;
        for (int x = 0; x < width; x++) {
            if (confirmed[x]) last = row[x];
            nearest_left[x] = last;
        }
        int next = -1;
        for (int x = width - 1; x >= 0; x--) {
            if (confirmed[x]) {
                next = row[x];
                continue;
            }
            const int before = nearest_left[x];
            row[x] = before < 0 ? next : next < 0 ? before : std::min(before, next);
        }
    }
}
