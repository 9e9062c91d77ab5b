#include "hierarchy.h"

#include <cmath>
#include <cstdlib>

namespace stereo {

namespace {

// Level lv holds the k below 2^(lv/2 - 1). The bound is taken from pow in
// double precision and k compared with it as a double, so that every caller
// (setlabel, Aset, level_size) agrees on a level's size.
bool within_level(int k, int lv)
{
    return static_cast<double>(k) < std::pow(2.0, lv / 2 - 1);
}

}  // namespace

int level_size(int lv)
{
    int k = 0;
    while (within_level(k, lv)) k++;
    return k;
}

int setlabel(int labelsets[][label_count])
{
    labelsets[0][0] = 0;
    labelsets[1][0] = label_count / 2;
    int placed = 2;
    int j = 2;
    for (; j < label_count; j++) {
        const int m = j / 2;
        // Even levels start a quarter of the spacing in, odd ones three quarters.
        const int offset = j % 2 == 0 ? 1 : 3;
        for (int k = 0; within_level(k, j); k++) {
            labelsets[j][k] = static_cast<int>((4 * k + offset) / std::pow(2.0, m + 1) * label_count);
            placed++;
        }
        if (placed == label_count) break;
    }
    return j + 1;
}

int Aset(const int* row, int a, int lv)
{
    int best = row[0];
    for (int i = 1; within_level(i, lv); i++)
        if (std::abs(row[i] - a) < std::abs(best - a)) best = row[i];
    return best;
}

}  // namespace stereo
