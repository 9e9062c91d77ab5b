#include "fixed_pair_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <opencv2/core.hpp>

#include "display.h"
#include "fixed_pair/label_sets_matcher.h"
#include "image_io.h"

namespace stereo::app {

namespace {

const char* const window_title = "result";

void print_hierarchy(const int labelsets[][label_count], int nlevels)
{
    // Levels 0 and 1 print just their first entry; from level 2 on, a line holds all
    // level_size(lv) entries.
    std::printf("%d\n", labelsets[0][0]);
    std::printf("%d\n", labelsets[1][0]);
    for (int lv = 2; lv < nlevels; lv++) {
        for (int k = 0; k < level_size(lv); k++) std::printf("%d ", labelsets[lv][k]);
        std::putchar('\n');
    }
}

void report_load_failure()
{
    static const char message[] = "読み込み失敗\n";
    // The size less one leaves out the terminating zero, and fwrite sends the UTF-8 bytes without
    // treating them as a format.
    std::fwrite(message, 1, sizeof message - 1, stderr);
}

void report_size_mismatch(const cv::Mat& left, const cv::Mat& right)
{
    std::fprintf(stderr, "stereo: leftb.bmp is %dx%d but rightb.bmp is %dx%d; the pair must have one size\n",
                 left.cols, left.rows, right.cols, right.rows);
}

void report_cut_out_of_range(int W, int H, int lv, long long bound, long long cut_limit)
{
    std::fprintf(stderr,
                 "stereo: image too large (%dx%d): a cut of the level %d move could reach %lld, "
                 "beyond the 32-bit limit %lld\n",
                 W, H, lv, bound, cut_limit);
}

// Prints the best energy after every move and closes every sweep with an
// empty line. False when a move's cut could leave the 32-bit range; then
// the run has stopped.
bool match_with_progress(LabelSetsMatcher& matcher, const cv::Mat& left, const cv::Mat& right, long long cut_limit)
{
    return matcher.compute(
        left, right, cut_limit,
        [&](int lv, const MoveResult& move) {
            if (move.outcome == MoveOutcome::cut_out_of_range) {
                report_cut_out_of_range(left.cols, left.rows, lv, move.cut_bound, cut_limit);
                return false;
            }
            std::printf("E=%d\n", matcher.best_energy());
            return true;
        },
        [] { std::putchar('\n'); });
}

// Writes the map to result.bmp; on failure says why and returns false.
bool save_result(const cv::Mat& result)
{
    // Cleared so that a code left by an earlier call is not reported as the cause. If it is still
    // 0 after the failure, the message gives no cause.
    errno = 0;
    if (save_image(result, "result.bmp")) return true;
    std::fprintf(stderr, "stereo: cannot write result.bmp%s%s\n", errno ? ": " : "", errno ? std::strerror(errno) : "");
    return false;
}

// Shows the saved map until a key is pressed. Without a display, or when
// the window system fails, the map is only saved, and a notice says so.
void show(const cv::Mat& result)
{
    if (!display_available()) {
        std::fprintf(stderr, "stereo: no display, so result.bmp is saved without showing it\n");
        return;
    }
    if (!show_until_key(result, window_title))
        std::fprintf(stderr, "stereo: the window cannot be shown, so result.bmp is saved without showing it\n");
}

}  // namespace

int run_fixed_pair(long long cut_limit)
{
    quiet_opencv_log();
    const std::clock_t start = std::clock();

    const cv::Mat right = load_grey("rightb.bmp");
    const cv::Mat left = load_grey("leftb.bmp");
    if (left.empty() || right.empty()) {
        report_load_failure();
        return 1;
    }
    if (left.size() != right.size()) {
        report_size_mismatch(left, right);
        return 1;
    }
    const int W = left.cols, H = left.rows;

    LabelSetsMatcher matcher;
    print_hierarchy(matcher.labelsets(), matcher.levels());

    cv::Mat result(H, W, CV_8UC1);
    std::printf("%d %d\n", result.cols, W);
    std::printf("%d %d\n", result.rows, H);

    if (!match_with_progress(matcher, left, right, cut_limit)) return 1;

    draw_labels(result, matcher.labels());
    if (!save_result(result)) return 1;
    std::printf("%f\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "stereo: cannot write the standard output\n");
        return 1;
    }
    show(result);
    return 0;
}

}  // namespace stereo::app
