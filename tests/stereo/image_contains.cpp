// image_contains: exit status 0 when the grey image <part> appears, pixel
// for pixel, somewhere in the screenshot <whole> (each pixel as an RGB grey
// of the same value), 1 when it does not, 2 when an image cannot be read.
// Usage: image_contains <whole> <part>
#include <cstdio>

#include <opencv2/imgcodecs.hpp>

namespace {

bool matches_at(const cv::Mat& whole, const cv::Mat& part, int left, int top)
{
    for (int y = 0; y < part.rows; y++)
        for (int x = 0; x < part.cols; x++) {
            const cv::Vec3b shown = whole.at<cv::Vec3b>(top + y, left + x);
            const unsigned char grey = part.at<unsigned char>(y, x);
            if (shown[0] != grey || shown[1] != grey || shown[2] != grey) return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: image_contains <whole> <part>\n");
        return 2;
    }
    const cv::Mat whole = cv::imread(argv[1], cv::IMREAD_COLOR);
    const cv::Mat part = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
    if (whole.empty() || part.empty()) return 2;
    for (int top = 0; top + part.rows <= whole.rows; top++)
        for (int left = 0; left + part.cols <= whole.cols; left++)
            if (matches_at(whole, part, left, top)) {
                std::printf("found at %d,%d\n", left, top);
                return 0;
            }
    return 1;
}
