/*
 * Scores a disparity map against its truth; both functions select pixels by is_known, so for the
 * same truth and min_disparity they agree on the number scored.
 */
#include "bad_pixels.h"

namespace stereo {

BadPixelCount count_bad_pixels(const cv::Mat& disparity, const cv::Mat& truth, double tolerance, int min_disparity)
{
    CV_Assert(disparity.type() == CV_32FC1 && truth.type() == CV_32FC1 && disparity.size() == truth.size());
    BadPixelCount count;
    for (int y = 0; y < truth.rows; y++) {
        const float* d = disparity.ptr<float>(y);
        const float* t = truth.ptr<float>(y);
        for (int x = 0; x < truth.cols; x++) {
            // Skipped before either count, so bad cannot exceed known.
            if (!is_known(t[x], min_disparity)) continue;
            count.known++;
            if (is_bad(d[x], t[x], tolerance, min_disparity)) count.bad++;
        }
    }
    return count;
}

long long known_pixels(const cv::Mat& truth, int min_disparity)
{
    CV_Assert(truth.type() == CV_32FC1);
    long long known = 0;
    for (int y = 0; y < truth.rows; y++) {
        const float* t = truth.ptr<float>(y);
        // The bool adds as 0 or 1.
        for (int x = 0; x < truth.cols; x++) known += is_known(t[x], min_disparity);
    }
    return known;
}

}  // namespace stereo
