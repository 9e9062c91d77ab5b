// bad_pixels: the share of pixels whose label is more than one disparity
// off the truth. Usage: bad_pixels <result.bmp> <truth.png> [truth scale]
//
// The labels are read back from the program's grey values (see
// stereo::app::label_grey). The truth's grey value is `scale` times the
// disparity (default: the bundled truth's), 0 = unknown. A pixel is scored
// when its truth is known and its matching window at the true disparity
// lies inside both views (stereo::window_in_both_views), so that the match
// could be seen at all.
#include <cstdio>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "bundled_pair.h"
#include "fixed_pair/costs.h"
#include "fixed_pair/hierarchy.h"
#include "image_io.h"
#include "metrics/bad_pixels.h"

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bad_pixels <result.bmp> <truth.png> [truth scale]\n");
        return 2;
    }
    const cv::Mat result = cv::imread(argv[1], cv::IMREAD_GRAYSCALE);
    const cv::Mat truth = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
    const double scale = argc == 4 ? std::atof(argv[3]) : stereo::bundled_truth_scale;
    if (result.empty() || truth.empty() || result.size() != truth.size() || !(scale > 0)) {
        std::fprintf(stderr, "bad_pixels: need two readable images of one size and a positive scale\n");
        return 1;
    }

    int label_of_grey[256];
    for (int g = 0; g < 256; g++) label_of_grey[g] = -1;
    for (int label = 0; label < stereo::label_count; label++) label_of_grey[stereo::app::label_grey(label)] = label;

    long counted = 0, bad = 0;
    for (int y = 0; y < truth.rows; y++)
        for (int x = 0; x < truth.cols; x++) {
            const int t = truth.at<unsigned char>(y, x);
            if (t == 0) continue;
            const double true_disparity = t / scale;
            if (!stereo::window_in_both_views(x, y, true_disparity, truth.size(), stereo::window_radius)) continue;
            const int grey = result.at<unsigned char>(y, x);
            const int label = label_of_grey[grey];
            if (label < 0) {
                std::fprintf(stderr, "bad_pixels: grey %d at (%d, %d) is no label's\n", grey, x, y);
                return 1;
            }
            counted++;
            if (stereo::is_bad<double>(label, true_disparity)) bad++;
        }
    std::printf("bad pixels: %ld of %ld (%.2f%%)\n", bad, counted, counted ? 100.0 * bad / counted : 0.0);
    return 0;
}
