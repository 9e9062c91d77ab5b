#include "image_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

namespace stereo::app {

namespace {

// Standard error sent to a temporary file while it lives, and what was
// written there. The image decoders report damaged files on their own
// (OpenCV through std::cerr, libjpeg and libpng through stderr), so only
// the file descriptor catches them all. Without a temporary file the
// reports go to /dev/null.
class StderrCaptured {
public:
    StderrCaptured()
    {
        flush();
        saved_ = dup(STDERR_FILENO);
        capture_ = std::tmpfile();
        const int target = capture_ ? dup(fileno(capture_)) : open("/dev/null", O_WRONLY);
        if (target >= 0) {
            dup2(target, STDERR_FILENO);
            close(target);
        }
    }
    ~StderrCaptured()
    {
        restore();
        if (capture_) std::fclose(capture_);
    }
    StderrCaptured(const StderrCaptured&) = delete;
    StderrCaptured& operator=(const StderrCaptured&) = delete;

    /// Puts standard error back and returns what was written meanwhile,
    /// the line breaks between reports turned into "; ".
    std::string captured()
    {
        restore();
        std::string text;
        if (!capture_ || std::fseek(capture_, 0, SEEK_SET) != 0) return text;
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0 && text.size() < 4096;)
            text.append(buffer, n);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
        return text;
    }

private:
    static void flush()
    {
        std::cerr.flush();
        std::fflush(stderr);
    }
    void restore()
    {
        if (saved_ < 0) return;
        flush();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int saved_;
    std::FILE* capture_;
};

// Runs `decode` (which returns a cv::Mat) with the decoders' reports captured.
template <class Decode> Decoded decode_capturing(Decode decode)
{
    StderrCaptured capture;
    Decoded result;
    try {
        result.image = decode();
    } catch (const cv::Exception& failure) {
        if (out_of_memory(failure)) throw;
        result.image = cv::Mat();
    }
    result.report = capture.captured();
    return result;
}

}  // namespace

void quiet_opencv_log()
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
}

std::string file_problem(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    return std::string();
}

Decoded read_grey(const std::string& path)
{
    if (!file_problem(path).empty()) return Decoded();
    return decode_capturing([&] { return cv::imread(path, cv::IMREAD_GRAYSCALE); });
}

cv::Mat load_grey(const std::string& path)
{
    return read_grey(path).image;
}

Decoded decode_image(const std::vector<unsigned char>& bytes, int flags)
{
    return decode_capturing([&] { return cv::imdecode(bytes, flags); });
}

void draw_labels(cv::Mat& image, const std::vector<int>& labels)
{
    for (int y = 0; y < image.rows; y++) {
        unsigned char* row = image.ptr<unsigned char>(y);
        for (int x = 0; x < image.cols; x++) row[x] = label_grey(labels[static_cast<std::size_t>(y) * image.cols + x]);
    }
}

bool encode_image(const cv::Mat& image, const std::string& path, std::vector<unsigned char>& bytes)
{
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    try {
        return cv::imencode(path.substr(dot), image, bytes);
    } catch (const cv::Exception& failure) {
        if (out_of_memory(failure)) throw;
        return false;
    }
}

// Encoded in memory and written by write_file_whole, because imwrite does
// not notice a failed write: it reports success on a full disk.
bool save_image(const cv::Mat& image, const std::string& path)
{
    std::vector<unsigned char> bytes;
    if (!encode_image(image, path, bytes)) {
        errno = EINVAL;
        return false;
    }
    return write_file_whole(path, bytes);
}

}  // namespace stereo::app
