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

namespace {

// Standard error sent to /dev/null while it lives. The image decoders
// report damaged files on their own (OpenCV through std::cerr, libjpeg and
// libpng through stderr), so only the file descriptor catches them all.
class StderrSilenced {
public:
    StderrSilenced()
    {
        flush();
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~StderrSilenced()
    {
        flush();
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    static void flush()
    {
        std::cerr.flush();
        std::fflush(stderr);
    }
    int saved_;
};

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

cv::Mat load_grey(const std::string& path)
{
    if (!file_problem(path).empty()) return cv::Mat();
    const StderrSilenced silenced;
    try {
        return cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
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
    } catch (const cv::Exception&) {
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
