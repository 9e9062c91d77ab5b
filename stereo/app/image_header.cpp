#include "image_header.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>

#include "image_io.h"

namespace stereo::app {

namespace {

// Bytes of a stream as numbers; false at the end of the stream.
bool read(std::istream& in, unsigned char* bytes, std::size_t n)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n)));
}

std::uint32_t big_endian(const unsigned char* b, int n)
{
    std::uint32_t v = 0;
    for (int k = 0; k < n; k++) v = v << 8 | b[k];
    return v;
}

std::int64_t little_endian_signed32(const unsigned char* b)
{
    const std::uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return static_cast<std::int32_t>(v);
}

std::optional<cv::Size> size_of(std::int64_t width, std::int64_t height)
{
    if (width < 0) width = -width;
    if (height < 0) height = -height;  // a BMP stored top-down
    if (width < 1 || height < 1 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        return std::nullopt;
    return cv::Size(static_cast<int>(width), static_cast<int>(height));
}

// PNG: the signature, then the IHDR chunk with the width and height.
std::optional<cv::Size> png_size(std::istream& in)
{
    unsigned char b[24];
    if (!read(in, b, 24) || big_endian(b + 12, 4) != 0x49484452) return std::nullopt;  // "IHDR"
    return size_of(big_endian(b + 16, 4), big_endian(b + 20, 4));
}

// JPEG: segments after the start marker, up to the first start of frame
// (SOF0 to SOF15 but DHT, JPG and DAC), whose height and width it holds.
std::optional<cv::Size> jpeg_size(std::istream& in)
{
    in.seekg(2);
    for (;;) {
        unsigned char marker[2];
        if (!read(in, marker, 2) || marker[0] != 0xff) return std::nullopt;
        if (marker[1] == 0xff) {  // fill byte
            in.seekg(-1, std::ios::cur);
            continue;
        }
        if (marker[1] == 0xd8 || (marker[1] >= 0xd0 && marker[1] <= 0xd7) || marker[1] == 0x01) continue;
        unsigned char length[2];
        if (!read(in, length, 2)) return std::nullopt;
        const std::uint32_t n = big_endian(length, 2);
        if (n < 2) return std::nullopt;
        if (marker[1] >= 0xc0 && marker[1] <= 0xcf && marker[1] != 0xc4 && marker[1] != 0xc8 && marker[1] != 0xcc) {
            unsigned char frame[5];
            if (!read(in, frame, 5)) return std::nullopt;
            return size_of(big_endian(frame + 3, 2), big_endian(frame + 1, 2));
        }
        in.seekg(n - 2, std::ios::cur);
    }
}

// BMP: the file header, then the info header's width and height.
std::optional<cv::Size> bmp_size(std::istream& in)
{
    unsigned char b[26];
    if (!read(in, b, 26)) return std::nullopt;
    if (little_endian_signed32(b + 14) == 12)  // the old core header: 16-bit sizes
        return size_of(b[18] | b[19] << 8, b[20] | b[21] << 8);
    return size_of(little_endian_signed32(b + 18), little_endian_signed32(b + 22));
}

// PNM and PFM: the magic, then the width and height as text, comments
// (from # to the end of the line) between the words.
std::optional<cv::Size> text_header_size(std::istream& in)
{
    in.seekg(2);
    std::int64_t numbers[2];
    for (std::int64_t& number : numbers) {
        int c = in.get();
        while (c != EOF && (std::isspace(c) || c == '#')) {
            if (c == '#')
                while (c != EOF && c != '\n') c = in.get();
            c = in.get();
        }
        if (c == EOF || !std::isdigit(c)) return std::nullopt;
        number = 0;
        for (int digits = 0; c != EOF && std::isdigit(c); c = in.get())
            if (++digits > 10) return std::nullopt;
            else number = number * 10 + (c - '0');
    }
    return size_of(numbers[0], numbers[1]);
}

}  // namespace

std::optional<cv::Size> header_size(const std::string& path)
{
    if (!file_problem(path).empty()) return std::nullopt;  // a FIFO would block the open
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[2];
    if (!read(in, magic, 2)) return std::nullopt;
    in.seekg(0);
    if (magic[0] == 0x89 && magic[1] == 'P') return png_size(in);
    if (magic[0] == 0xff && magic[1] == 0xd8) return jpeg_size(in);
    if (magic[0] == 'B' && magic[1] == 'M') return bmp_size(in);
    if (magic[0] == 'P' && ((magic[1] >= '1' && magic[1] <= '6') || magic[1] == 'f' || magic[1] == 'F'))
        return text_header_size(in);
    return std::nullopt;
}

}  // namespace stereo::app
