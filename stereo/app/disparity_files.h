// Disparity maps as files, the format chosen by the extension:
// - .pfm: 32-bit float disparities (non-finite: unknown);
// - .png: 16-bit, the disparity times 256, 0 = unknown (so a disparity of
//   exactly 0 reads back as unknown, as in the usual benchmark files);
// - .bmp, .jpg, .jpeg: 8-bit, the disparities of the run's range scaled to
//   0 to 255.
#ifndef STEREO_DISPARITY_FILES_H
#define STEREO_DISPARITY_FILES_H

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace stereo::app {

enum class DisparityFormat { pfm, png16, eight_bit, unknown };

/// The disparities a run tries: min to min + count - 1.
struct DisparityRange {
    int min;
    int count;
};

/// The largest disparity a 16-bit PNG map holds (65535 / 256).
constexpr double png16_max_disparity = 65535.0 / 256;

/// The format the extension of `path` names (case-insensitive).
DisparityFormat disparity_format(const std::string& path);

/// `disparity` (CV_32FC1) as the bytes of a PFM file.
std::vector<unsigned char> encode_pfm(const cv::Mat& disparity);

/// `disparity` (CV_32FC1, disparities in `range`) encoded into
/// `bytes` in the format of `path`'s extension; false when the extension
/// names none or its encoder is missing.
bool encode_disparity(const cv::Mat& disparity, DisparityRange range, const std::string& path,
                      std::vector<unsigned char>& bytes);

/// A disparity map read from `path` (CV_32FC1, NaN = unknown), or an empty
/// image with `reason` set. PFM and 16-bit PNG files state their scale by
/// their format (floats; 256 per disparity, as KITTI's and this program's
/// maps); an 8-bit file holds `scale` times the disparity, 0 = unknown, and
/// is refused when `scale` is 0. JPEG files (lossy) and files the decoders
/// report as damaged are refused.
cv::Mat load_disparity(const std::string& path, double scale, std::string& reason);

/// The map colour-coded for people (BGR, 8-bit): near (large disparities)
/// red through far blue over `range`.
cv::Mat colour_view(const cv::Mat& disparity, DisparityRange range);

}  // namespace stereo::app

#endif
