// bad_pixels: the share of pixels whose label is more than one disparity
// off the truth. Usage: bad_pixels <result.bmp> <truth.png> [truth scale]
//
// The labels are read back from the program's grey values (label * 255 / 32,
// rounded down). The truth's grey value is `scale` times the disparity
// (default 8, as data/truth.png stores it), 0 = unknown; which pixels are
// scored is told in bad_pixels.h.
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "bad_pixels.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bad_pixels <result.bmp> <truth.png> [truth scale]\n");
        return 2;
    }
    const cv::Mat result = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
    const cv::Mat truth = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
    const double scale = argc == 4 ? std::atof(argv[3]) : bundled_truth_scale;
    if (result.empty() || truth.empty() || result.size() != truth.size() || !(scale > 0)) {
        std::fprintf(stderr, "bad_pixels: need two readable images of one size and a positive scale\n");
        return 1;
    }

    int label_of_grey[256];
    for (int g = 0; g < 256; g++) label_of_grey[g] = -1;
    for (int label = 0; label < 32; label++) label_of_grey[(label * 255) >> 5] = label;

    long counted = 0, bad = 0;
    bool all_labels = true;
    for_each_scored_pixel(truth, scale, [&](int x, int y, double true_disparity) {
        if (!all_labels) return;
        const int grey = result.at<unsigned char>(y, x);
        const int label = label_of_grey[grey];
        if (label < 0) {
            std::fprintf(stderr, "bad_pixels: grey %d at (%d, %d) is no label's\n", grey, x, y);
            all_labels = false;
            return;
        }
        counted++;
        if (is_bad_pixel(label, true_disparity)) bad++;
    });
    if (!all_labels) return 1;
    std::printf("bad pixels: %ld of %ld (%.2f%%)\n", bad, counted, counted ? 100.0 * bad / counted : 0.0);
    return 0;
}
