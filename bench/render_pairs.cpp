// maxflow_render_pairs OUTDIR: writes the benchmark's rendered pairs as
// OUTDIR/<name>/left.png and right.png (8-bit grey) and truth.png (16-bit,
// 256 times the disparity, rounded; 0 = unknown), the disparity files the
// stereo program reads and writes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

#include "stereo_scenes.h"

namespace {

// OpenCV reports a failed write either by returning false or by throwing, so both end as a message
// and a false result.
bool write(const std::filesystem::path& path, const cv::Mat& image)
{
    bool written = false;
    try {
        written = cv::imwrite(path.string(), image);
    } catch (const cv::Exception&) {
    }
    if (!written) std::fprintf(stderr, "maxflow_render_pairs: cannot write %s\n", path.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: maxflow_render_pairs OUTDIR\n");
        return 2;
    }
    for (const auto& [name, scene] : benchmark_scenes()) {
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
        std::error_code error;
        // The error_code overload reports failure without throwing, and a directory that exists
        // already is no error, so a rerun overwrites the earlier images.
        std::filesystem::create_directories(dir, error);
        if (error) {
            std::fprintf(stderr, "maxflow_render_pairs: cannot make %s: %s\n", dir.c_str(), error.message().c_str());
            return 1;
        }
        const StereoPair pair = render(scene, name);
        cv::Mat truth;
        // A disparity of 12.5 is stored as 3200 and 0 stays 0, the mark for unknown. Values must
        // stay below 256 to fit 16 bits, as convertTo clamps at 65535.
        pair.truth.convertTo(truth, CV_16UC1, 256.0);
        // The first failed write ends the program with status 1, leaving the files written before
        // it in place.
        if (!write(dir / "left.png", pair.left) || !write(dir / "right.png", pair.right) ||
            !write(dir / "truth.png", truth))
            return 1;
        double largest = 0;
        cv::minMaxLoc(pair.truth, nullptr, &largest);
        std::printf("%s: %dx%d, largest disparity %.1f\n", name.c_str(), pair.left.cols, pair.left.rows, largest);
    }
    return 0;
}
