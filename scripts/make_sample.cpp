// Makes a stereo pair and its ground truth from the full-size Middlebury
// 'Aloe' images: crops to a multiple of the scale, averages each
// scale x scale block of the grey images, and scales the ground truth with
// them. Usage: make_sample <source folder> <output folder> <scale> <bundled|png16>
//
// The full-size ground truth stores the disparity in pixels as its grey
// value (0 = unknown). The two output forms:
// - bundled (what data/ holds): leftb.bmp, rightb.bmp and an 8-bit
//   truth.png whose grey value is scale x the disparity in pixels of the
//   scaled pair, 0 = unknown;
// - png16 (the disparity files of the stereo program and the rendered
//   pairs): left.png, right.png and a 16-bit truth.png holding 256 x the
//   disparity, 0 = unknown.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

cv::Mat crop_to_scale(const cv::Mat& image, int scale)
{
    return image(cv::Rect(0, 0, image.cols / scale * scale, image.rows / scale * scale));
}

cv::Mat average_blocks(const cv::Mat& grey, int scale)
{
    cv::Mat small;
    cv::resize(crop_to_scale(grey, scale), small, cv::Size(grey.cols / scale, grey.rows / scale), 0, 0,
               cv::INTER_AREA);
    return small;
}

// A block's truth, in full-size disparities, is the mean of its known values
// when at least half of them are known and they differ by at most one
// disparity of the scaled pair; a block that straddles a depth edge has no
// single true disparity and stays unknown (0).
cv::Mat scale_truth(const cv::Mat& truth, int scale)
{
    const cv::Mat full = crop_to_scale(truth, scale);
    cv::Mat small(full.rows / scale, full.cols / scale, CV_64FC1);
    for (int by = 0; by < small.rows; by++)
        for (int bx = 0; bx < small.cols; bx++) {
            int known = 0, sum = 0, low = 255, high = 0;
            for (int y = by * scale; y < (by + 1) * scale; y++)
                for (int x = bx * scale; x < (bx + 1) * scale; x++) {
                    const int v = full.at<unsigned char>(y, x);
                    if (v == 0) continue;
                    known++;
                    sum += v;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            const bool usable = 2 * known >= scale * scale && high - low <= scale;
            small.at<double>(by, bx) = usable ? static_cast<double>(sum) / known : 0.0;
        }
    return small;
}

// The grey value is the full-size disparity, scale times the scaled one,
// rounded half up.
cv::Mat bundled_truth(const cv::Mat& mean_truth)
{
    cv::Mat grey(mean_truth.size(), CV_8UC1);
    for (int y = 0; y < grey.rows; y++)
        for (int x = 0; x < grey.cols; x++)
            grey.at<unsigned char>(y, x) = static_cast<unsigned char>(std::floor(mean_truth.at<double>(y, x) + 0.5));
    return grey;
}

cv::Mat png16_truth(const cv::Mat& mean_truth, int scale)
{
    cv::Mat fixed_point;
    mean_truth.convertTo(fixed_point, CV_16UC1, 256.0 / scale);
    return fixed_point;
}

bool write(const std::string& path, const cv::Mat& image)
{
    if (cv::imwrite(path, image)) return true;
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string form = argc == 5 ? argv[4] : "";
    if (form != "bundled" && form != "png16") {
        std::fprintf(stderr, "usage: make_sample <source folder> <output folder> <scale> <bundled|png16>\n");
        return 2;
    }
    const std::string source = argv[1], output = argv[2];
    const int scale = std::stoi(argv[3]);
    const cv::Mat left = cv::imread(source + "/aloeL.jpg", cv::IMREAD_GRAYSCALE);
    const cv::Mat right = cv::imread(source + "/aloeR.jpg", cv::IMREAD_GRAYSCALE);
    const cv::Mat truth = cv::imread(source + "/aloeGT.png", cv::IMREAD_GRAYSCALE);
    if (left.empty() || right.empty() || truth.empty() || left.size() != right.size() ||
        left.size() != truth.size()) {
        std::fprintf(stderr, "make_sample: cannot read the Aloe pair and its truth in %s\n", source.c_str());
        return 1;
    }
    double max_truth = 0;
    cv::minMaxLoc(truth, nullptr, &max_truth);
    std::printf("full size %dx%d, largest true disparity %.0f; scaled 1/%d: %dx%d, largest %.1f\n",
                left.cols, left.rows, max_truth, scale, left.cols / scale, left.rows / scale,
                max_truth / scale);
    const cv::Mat mean_truth = scale_truth(truth, scale);
    const bool bundled = form == "bundled";
    const bool ok = write(output + (bundled ? "/leftb.bmp" : "/left.png"), average_blocks(left, scale)) &&
                    write(output + (bundled ? "/rightb.bmp" : "/right.png"), average_blocks(right, scale)) &&
                    write(output + "/truth.png", bundled ? bundled_truth(mean_truth) : png16_truth(mean_truth, scale));
    return ok ? 0 : 1;
}
