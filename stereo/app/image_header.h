// The size an image file states in its header, read before the file is
// decoded: a small file can claim a size whose pixels would not fit in
// memory, and the decoder would allocate them before finding it short.
#ifndef STEREO_IMAGE_HEADER_H
#define STEREO_IMAGE_HEADER_H

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace stereo::app {

/// The width and height in the header of the PNG, JPEG, BMP, PNM (PGM,
/// PPM, PBM) or PFM file at `path`, told by its first bytes whatever its
/// name; nothing for another format or a header too damaged to tell, which
/// the decoder then judges.
std::optional<cv::Size> header_size(const std::string& path);

}  // namespace stereo::app

#endif
