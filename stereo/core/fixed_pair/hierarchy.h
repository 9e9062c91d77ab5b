// The coarse-to-fine hierarchy of the 32 disparity labels: level 0 holds
// label 0, level 1 label 16, and every further pair of levels halves the
// spacing, so that each label belongs to exactly one of the 10 levels.
#ifndef STEREO_FIXED_PAIR_HIERARCHY_H
#define STEREO_FIXED_PAIR_HIERARCHY_H

namespace stereo {

/// The number of disparity labels, 0 to label_count - 1.
constexpr int label_count = 32;

/// The number of labels of level `lv`: the integers k >= 0 below
/// 2^(lv/2 - 1), the bound computed with pow.
int level_size(int lv);

/// Fills rows 0 to 9 of `labelsets` (only their first level_size entries)
/// with each level's labels in increasing order; returns the number of
/// filled levels, 10.
int setlabel(int labelsets[][label_count]);

/// The label of level `lv` nearest to label `a`; `row` is level lv's row of
/// `labelsets` as setlabel fills it. A tie goes to the earlier, smaller label.
int Aset(const int* row, int a, int lv);

}  // namespace stereo

#endif
