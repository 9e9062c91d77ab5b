// Occlusion handling by a left-right consistency check: a left pixel's
// disparity is trusted when the right view's labelling leads back to it.
#ifndef STEREO_MATCHER_OCCLUSIONS_H
#define STEREO_MATCHER_OCCLUSIONS_H

#include <vector>

namespace stereo {

/// Labels of the left view whose match (x - d in the right view, d =
/// `min_disparity` + the label) carries a label more than one off, or lies
/// outside the right view, are replaced by the smallest of the nearest
/// confirmed labels to their left and right on the same row: an occluded
/// pixel shows the farther of the surfaces beside it. A match beyond the
/// right view's border is kept where its label continues a confirmed one
/// beside it towards the view (a surface running on past the border). Where
/// no confirmed label lies to the left (the band at the left border that
/// the right view does not see), the column counts too: the nearest
/// confirmed labels above and below, interpolated when they lie on one
/// surface. A pixel with none of these keeps its label. Both labellings
/// are width x height, row by row.
void fill_unconfirmed(std::vector<int>& left_labels, const std::vector<int>& right_labels, int width, int height,
                      int min_disparity = 0);

}  // namespace stereo

#endif
