/*
 * Turns disparity maps into file bytes and files back into maps, working on CV_32FC1 matrices in
 * memory. Writing picks the encoder from the path's extension, while reading uses the extension
 * only to single out PFM and lets the content decide the rest. Both directions of PFM are coded by
 * hand here; the other formats go through the image encoder and decoder, with a scale factor
 * applied on the way. Failed reads return an empty matrix and leave the explanation in `reason`.
 * The 8-bit scaling is shared by the 8-bit files and the colour view.
 */
#include "disparity_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "image_io.h"

namespace stereo::app {

namespace {

std::string lower_extension(const std::string& path)
{
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: "maps.v2/out" has no extension,
    // "maps.v2/out.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

const float unknown = std::numeric_limits<float>::quiet_NaN();

// A PFM file: "Pf", the width and height, a scale whose sign gives the byte
// order (negative: little-endian), then the rows from the bottom up.
cv::Mat decode_pfm(const std::vector<unsigned char>& bytes, std::string& reason)
{
    std::string header;
    std::size_t at = 0;
    int fields = 0;
    std::string words[4];
    // Four words separated by white space, the last followed by one white-space byte.
    while (at < bytes.size() && at < 256 && fields < 4) {
        // `at` moves past each byte as it is read, so after the white space that ends the fourth
        // word it points at the first data byte. A header not complete within 256 bytes leaves
        // `fields` below 4.
        const char c = static_cast<char>(bytes[at++]);
        if (std::isspace(static_cast<unsigned char>(c))) {
            // An empty word does not advance the count, so a run of white space separates like a
            // single one.
            if (!words[fields].empty()) fields++;
        } else {
            words[fields] += c;
        }
    }
    if (fields < 4 || words[0] != "Pf") {
        reason = words[0] == "PF" ? "a colour PFM file, not a disparity map" : "not a PFM file";
        return cv::Mat();
    }
    // Each number must use up its whole word: "12x" leaves `end` on the x and is refused.
    char* end = nullptr;
    const long width = std::strtol(words[1].c_str(), &end, 10);
    const bool width_ok = *end == '\0';
    const long height = std::strtol(words[2].c_str(), &end, 10);
    const bool height_ok = *end == '\0';
    const double scale = std::strtod(words[3].c_str(), &end);
    if (!width_ok || !height_ok || *end != '\0' || width < 1 || height < 1 || width > 100000 || height > 100000 ||
        scale == 0 || !std::isfinite(scale)) {
        reason = "a PFM file with a damaged header";
        return cv::Mat();
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // `at` never exceeds the size, so the subtraction cannot wrap. Missing and surplus bytes are
    // both refused, which keeps every index in the loops below in bounds.
    if (bytes.size() - at != count * 4) {
        reason = "a PFM file whose size does not match its header";
        return cv::Mat();
    }
    // Only the sign of the scale is used; its magnitude does not change the values.
    const bool little_endian = scale < 0;
    cv::Mat disparity(static_cast<int>(height), static_cast<int>(width), CV_32FC1);
    for (long y = 0; y < height; y++) {
        // The first row in the file is the bottom one: with height 3, y = 0 fills row 2.
        float* row = disparity.ptr<float>(static_cast<int>(height - 1 - y));
        for (long x = 0; x < width; x++, at += 4) {
            std::uint32_t word = 0;
            // Builds the word from its lowest byte up, whatever the machine's own byte order.
            // Little-endian bytes 00 00 80 3f give 0x3f800000, the float 1.0.
            for (int k = 0; k < 4; k++)
                word |= static_cast<std::uint32_t>(bytes[at + (little_endian ? k : 3 - k)]) << (8 * k);
            std::memcpy(&row[x], &word, 4);
        }
    }
    return disparity;
}

bool read_bytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& reason)
{
    reason = file_problem(path);
    if (!reason.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The map as 8-bit grey, `range` over 0 to 255 (a range of one disparity
// at 0).
cv::Mat eight_bit(const cv::Mat& disparity, DisparityRange range)
{
    // Maps range.min to 0 and the last disparity to 255. With min 10 and count 16 the scale is 17,
    // so disparity 12 becomes 34. A count of 1 would divide by zero, hence the separate case.
    const double scale = range.count > 1 ? 255.0 / (range.count - 1) : 0.0;
    cv::Mat grey;
    disparity.convertTo(grey, CV_8UC1, scale, -scale * range.min);
    return grey;
}

}  // namespace

DisparityFormat disparity_format(const std::string& path)
{
    const std::string extension = lower_extension(path);
    if (extension == ".pfm") return DisparityFormat::pfm;
    if (extension == ".png") return DisparityFormat::png16;
    if (extension == ".bmp" || extension == ".jpg" || extension == ".jpeg") return DisparityFormat::eight_bit;
    return DisparityFormat::unknown;
}

// The scale of -1 announces little-endian data, so the shifts emit the low byte first and the rows
// run bottom up, as decode_pfm expects them.
std::vector<unsigned char> encode_pfm(const cv::Mat& disparity)
{
    CV_Assert(disparity.type() == CV_32FC1);
    std::ostringstream header;
    header << "Pf\n" << disparity.cols << ' ' << disparity.rows << "\n-1\n";
    const std::string text = header.str();
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.reserve(bytes.size() + disparity.total() * 4);
    for (int y = disparity.rows - 1; y >= 0; y--) {
        const float* row = disparity.ptr<float>(y);
        for (int x = 0; x < disparity.cols; x++) {
            std::uint32_t word;
            std::memcpy(&word, &row[x], 4);
            for (int k = 0; k < 4; k++) bytes.push_back(static_cast<unsigned char>(word >> (8 * k)));
        }
    }
    return bytes;
}

bool encode_disparity(const cv::Mat& disparity, DisparityRange range, const std::string& path,
                      std::vector<unsigned char>& bytes)
{
    CV_Assert(disparity.type() == CV_32FC1);
    switch (disparity_format(path)) {
    case DisparityFormat::pfm:
        bytes = encode_pfm(disparity);
        return true;
    case DisparityFormat::png16: {
        cv::Mat fixed_point;
        // 2.5 is stored as 640. convertTo rounds and saturates, so a negative disparity becomes 0,
        // which reads back as unknown.
        disparity.convertTo(fixed_point, CV_16UC1, 256.0);
        return encode_image(fixed_point, path, bytes);
    }
    case DisparityFormat::eight_bit:
        return encode_image(eight_bit(disparity, range), path, bytes);
    case DisparityFormat::unknown:
        break;
    }
    return false;
}

cv::Mat load_disparity(const std::string& path, double scale, std::string& reason)
{
    std::vector<unsigned char> bytes;
    if (!read_bytes(path, bytes, reason)) return cv::Mat();
    if (disparity_format(path) == DisparityFormat::pfm) return decode_pfm(bytes, reason);
    // Known by its first bytes, whatever its name: JPEG's lossy compression
    // moves the values most at depth edges, where the errors are measured.
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
        reason = "a JPEG file, whose lossy compression changes the disparities at edges; use .png or .pfm";
        return cv::Mat();
    }
    // IMREAD_UNCHANGED keeps the stored depth and channel count, which the checks below and the
    // choice of scale depend on.
    const Decoded decoded = decode_image(bytes, cv::IMREAD_UNCHANGED);
    const cv::Mat& image = decoded.image;
    if (image.empty()) {
        reason = "not an image";
        return cv::Mat();
    }
    if (!decoded.report.empty()) {
        reason = "damaged (" + decoded.report + ")";
        return cv::Mat();
    }
    if (image.channels() != 1 || (image.depth() != CV_8U && image.depth() != CV_16U)) {
        reason = "not a one-channel 8-bit or 16-bit disparity image";
        return cv::Mat();
    }
    // Written as a negation so that a NaN scale is refused too. A 16-bit map ignores `scale`.
    if (image.depth() == CV_8U && !(scale > 0)) {
        reason = "an 8-bit map does not say how many grey levels make one disparity; give --truth-scale";
        return cv::Mat();
    }
    cv::Mat disparity;
    image.convertTo(disparity, CV_32FC1, image.depth() == CV_16U ? 1.0 / 256 : 1.0 / scale);
    // The mask comes from the stored integers, where 0 is exact. Elsewhere 640 in a 16-bit map
    // gives 2.5, as does 10 in an 8-bit map of scale 4.
    disparity.setTo(unknown, image == 0);
    return disparity;
}

cv::Mat colour_view(const cv::Mat& disparity, DisparityRange range)
{
    cv::Mat colour;
    cv::applyColorMap(eight_bit(disparity, range), colour, cv::COLORMAP_TURBO);
    return colour;
}

}  // namespace stereo::app
