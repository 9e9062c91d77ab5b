// Reading the stereo pair and writing the disparity map.
#ifndef STEREO_IMAGE_IO_H
#define STEREO_IMAGE_IO_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "whole_file.h"

namespace stereo::app {

/// Silences OpenCV's own log for the rest of the run: its warnings would
/// otherwise mix with the program's output on standard error.
void quiet_opencv_log();

/// Whether OpenCV's `failure` reports an allocation it could not make
/// ("Insufficient memory"): the run's lack of memory, not the file's fault.
inline bool out_of_memory(const cv::Exception& failure)
{
    return failure.code == cv::Error::StsNoMem;
}

/// Why `path` cannot be read as a file: the system's reason when it cannot
/// be reached, "not a regular file" for a FIFO, a device or a folder (a
/// FIFO or a device may never end, and reading it would hang the run), or
/// an empty string when it is a regular file (or a link to one).
std::string file_problem(const std::string& path);

/// What the decoders made of an image file: the image (empty when they
/// failed), and what they reported on the way, which they print rather
/// than return (libjpeg decodes a truncated file in part and says
/// "Premature end of JPEG file"); empty when they said nothing.
struct Decoded {
    cv::Mat image;
    std::string report;
};

/// The image in `path` as 8-bit grey (colour converted); an empty image
/// when the file is missing, is not a regular file (a FIFO, a device, a
/// folder) or cannot be decoded. The decoders' reports are kept off
/// standard error and returned. OpenCV's cv::Exception for an allocation
/// it could not make passes through: no file is at fault then.
Decoded read_grey(const std::string& path);

/// read_grey's image alone, the reports dropped.
cv::Mat load_grey(const std::string& path);

/// cv::imdecode of `bytes` with `flags`, the decoders' reports captured as
/// read_grey captures them.
Decoded decode_image(const std::vector<unsigned char>& bytes, int flags);

/// The grey value that shows `label` (0 to 31): label * 255 / 32, rounded down.
inline unsigned char label_grey(int label)
{
    return static_cast<unsigned char>((label * 255) >> 5);
}

/// A W x H 8-bit grey image of the labelling, pixel (x, y) from labels[y * W + x].
void draw_labels(cv::Mat& image, const std::vector<int>& labels);

/// `image` encoded in the format that the extension of `path` names (.bmp,
/// .png, .jpg, ...) into `bytes`; false when no encoder takes the extension
/// or this image's type (OpenCV may know an extension whose encoder is
/// switched off, such as .exr). An allocation that fails passes through as
/// it does in read_grey.
bool encode_image(const cv::Mat& image, const std::string& path, std::vector<unsigned char>& bytes);

/// Writes `image` as encode_image encodes it, whole or not at all as
/// write_file_whole does; false, with errno set, on failure (EINVAL: no
/// encoder for the extension or the image).
bool save_image(const cv::Mat& image, const std::string& path);

}  // namespace stereo::app

#endif
