#include "tool_run.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bad_pixel_count.h"
#include "cost_table.h"
#include "display.h"
#include "disparity_files.h"
#include "hierarchy.h"
#include "image_io.h"
#include "matcher.h"
#include "options.h"
#include "sweeps.h"

namespace {

const char* const window_title = "disparity";

int fail(const std::string& message)
{
    std::fprintf(stderr, "stereo: %s\n", message.c_str());
    return 1;
}

// Why `path` gives no image: the file's problem, or that it is no image.
std::string unreadable_reason(const std::string& path)
{
    const std::string problem = file_problem(path);
    return problem.empty() ? "not an image" : problem;
}

std::string size_text(const cv::Mat& image)
{
    return std::to_string(image.cols) + "x" + std::to_string(image.rows);
}

struct Labelling {
    cv::Mat disparity;  // empty when the run stopped
    long long energy = 0;
    std::string error;
};

Labelling run_expansion(const ToolOptions& options, const cv::Mat& left, const cv::Mat& right)
{
    StereoMatcher matcher(options.matcher);
    Labelling result;
    matcher.set_progress([&](const MatchProgress& step) {
        std::fprintf(stderr, "%s view, %s%d, cycle %d: energy %lld, %d of %d moves lowered it\n",
                     step.right_view ? "right" : "left", step.level ? "1/" : "size ", 1 << step.level, step.cycle,
                     step.energy, step.moves_lowering, step.moves_tried);
        if (!step.right_view && step.level == 0) result.energy = step.energy;
    });
    try {
        result.disparity = matcher.compute(left, right);
    } catch (const std::invalid_argument& refusal) {
        result.error = refusal.what();
    }
    return result;
}

Labelling run_label_sets(const cv::Mat& left, const cv::Mat& right)
{
    Labelling result;
    int labelsets[label_count][label_count];
    const int nlevels = setlabel(labelsets);
    const CostTable costs(left, right);
    std::vector<int> labels(static_cast<std::size_t>(left.cols) * left.rows, 0);
    int E = initial_energy, sweep_count = 0;
    const bool complete = sweep(
        costs, labelsets, nlevels, labels, E, INT_MAX,
        [&](int lv, const MoveResult& move) {
            if (move.outcome != MoveOutcome::cut_out_of_range) return true;
            result.error = "the image is too large for the label-sets method: a cut of the level " +
                           std::to_string(lv) + " move could reach " + std::to_string(move.cut_bound) +
                           ", beyond its 32-bit limit";
            return false;
        },
        [&] { std::fprintf(stderr, "sweep %d: energy %d\n", ++sweep_count, E); });
    if (!complete) return result;
    result.energy = E;
    result.disparity.create(left.size(), CV_32FC1);
    for (int y = 0; y < left.rows; y++)
        for (int x = 0; x < left.cols; x++)
            result.disparity.at<float>(y, x) = static_cast<float>(labels[static_cast<std::size_t>(y) * left.cols + x]);
    return result;
}

std::string write_error(const std::string& path)
{
    return "cannot write " + path + ": " + (errno == EINVAL ? "no encoder for its format" : std::strerror(errno));
}

int run(const ToolOptions& options)
{
    for (const std::string* map : {&options.output, &options.truth})
        if (!map->empty() && disparity_format(*map) == DisparityFormat::unknown)
            return fail(*map + ": the format comes from the extension, which must be .pfm, .png, .bmp or .jpg");
    if (!options.colour.empty() && !cv::haveImageWriter(options.colour))
        return fail(options.colour + ": no image format has that extension (try .png)");

    const cv::Mat left = load_grey(options.left);
    if (left.empty()) return fail("cannot read " + options.left + ": " + unreadable_reason(options.left));
    const cv::Mat right = load_grey(options.right);
    if (right.empty()) return fail("cannot read " + options.right + ": " + unreadable_reason(options.right));
    if (left.size() != right.size())
        return fail(options.left + " is " + size_text(left) + " but " + options.right + " is " + size_text(right) +
                    "; the views must have one size");

    cv::Mat truth;
    if (!options.truth.empty()) {
        const double range_scale = options.disparities > 1 ? eight_bit_scale(options.disparities) : 1.0;
        std::string reason;
        truth = load_disparity(options.truth, options.truth_scale > 0 ? options.truth_scale : range_scale, reason);
        if (truth.empty()) return fail("cannot read " + options.truth + ": " + reason);
        if (truth.size() != left.size())
            return fail(options.truth + " is " + size_text(truth) + " but the views are " + size_text(left));
    }

    const auto start = std::chrono::steady_clock::now();
    const Labelling labelling =
        options.method == Method::expansion ? run_expansion(options, left, right) : run_label_sets(left, right);
    if (labelling.disparity.empty()) return fail(labelling.error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "stereo: %s, %d disparities, %s: energy %lld, %.2f s\n", size_text(left).c_str(),
                 options.disparities, options.method == Method::expansion ? "expansion" : "label-sets",
                 labelling.energy, seconds);

    if (!options.output.empty()) {
        errno = 0;
        if (!save_disparity(labelling.disparity, options.disparities, options.output))
            return fail(write_error(options.output));
    }
    const cv::Mat colour = colour_view(labelling.disparity, options.disparities);
    if (!options.colour.empty()) {
        errno = 0;
        if (!save_image(colour, options.colour)) return fail(write_error(options.colour));
    }
    if (!truth.empty()) {
        const BadPixelCount count = count_bad_pixels(labelling.disparity, truth);
        std::printf("bad pixels: %.2f%% (%lld of %lld known pixels more than 1 off)\n", count.percent(), count.bad,
                    count.known);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail("cannot write the standard output");
    if (options.window) {
        if (!display_available()) std::fprintf(stderr, "stereo: no display, so the map is not shown\n");
        else if (!show_until_key(colour, window_title))
            std::fprintf(stderr, "stereo: the window cannot be shown\n");
    }
    return 0;
}

}  // namespace

int run_tool(const std::vector<std::string>& arguments)
{
    const ParsedOptions parsed = parse_options(arguments);
    if (!parsed.options) return fail(parsed.error);
    if (parsed.options->help) {
        std::fputs(usage_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    quiet_opencv_log();
    return run(*parsed.options);
}
