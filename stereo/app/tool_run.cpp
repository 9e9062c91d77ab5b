#include "tool_run.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "display.h"
#include "disparity_files.h"
#include "fixed_pair/label_sets_matcher.h"
#include "image_header.h"
#include "image_io.h"
#include "matcher/matcher.h"
#include "metrics/bad_pixels.h"
#include "options.h"
#include "whole_file.h"

namespace stereo::app {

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

std::string size_text(cv::Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

DisparityRange disparity_range(const ToolOptions& options)
{
    return DisparityRange{options.matcher.min_disparity, options.disparities};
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
        std::fprintf(stderr, "%s view, %s%d, cycle %d: energy %lld, %lld of %lld moves lowered it\n",
                     step.right_view ? "right" : "left", step.level ? "1/" : "size ", 1 << step.level, step.cycle,
                     step.energy, step.moves_lowering, step.moves_tried);
        if (!step.right_view) result.energy = step.energy;  // the finest level is reported last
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
    LabelSetsMatcher matcher;
    int sweep_count = 0;
    const bool complete = matcher.compute(
        left, right, label_sets_cut_limit,
        [&](int lv, const MoveResult& move) {
            if (move.outcome != MoveOutcome::cut_out_of_range) return true;
            result.error = "the image is too large for the label-sets method: a cut of the level " +
                           std::to_string(lv) + " move could reach " + std::to_string(move.cut_bound) +
                           ", beyond its 32-bit limit";
            return false;
        },
        [&] { std::fprintf(stderr, "sweep %d: energy %lld\n", ++sweep_count, matcher.energy()); });
    if (!complete) return result;
    result.energy = matcher.energy();
    result.disparity = matcher.disparity();
    return result;
}

std::string write_error(const std::string& path)
{
    return "cannot write " + path + ": " + std::strerror(errno);
}

// The run's output files, by what they hold.
struct OutputFile {
    const char* option;
    const std::string* path;
};

// Why the outputs cannot be written, before any work: an extension whose
// encoder is missing, two outputs that are one file, or an output that is
// one of the inputs; empty when they can. Each encoder is tried on a
// one-pixel image of the type the run will give it.
std::string output_problem(const ToolOptions& options)
{
    std::vector<unsigned char> bytes;
    const DisparityRange range = disparity_range(options);
    if (!options.output.empty() &&
        !encode_disparity(cv::Mat(1, 1, CV_32FC1, cv::Scalar(0)), range, options.output, bytes))
        return options.output + ": the format comes from the extension, which must be .pfm, .png, .bmp or .jpg";
    if (!options.output.empty() && disparity_format(options.output) == DisparityFormat::png16 &&
        (range.min < 0 || range.min + range.count - 1 > png16_max_disparity))
        return options.output + ": a 16-bit PNG holds the disparities 0 to 255 only, and these run from " +
               std::to_string(range.min) + " to " + std::to_string(range.min + range.count - 1) + "; use .pfm";
    if (!options.colour.empty() && !encode_image(cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(0)), options.colour, bytes))
        return options.colour + ": no image format has that extension, or its encoder is missing (try .png)";
    const OutputFile outputs[] = {{"-o", &options.output}, {"--colour", &options.colour}};
    const OutputFile inputs[] = {{"LEFT", &options.left}, {"RIGHT", &options.right}, {"--truth", &options.truth}};
    if (!options.output.empty() && !options.colour.empty() && same_destination(options.output, options.colour))
        return "-o " + options.output + " and --colour " + options.colour +
               " are one file; each output needs a file of its own";
    for (const OutputFile& output : outputs)
        for (const OutputFile& input : inputs)
            if (!output.path->empty() && !input.path->empty() && same_destination(*output.path, *input.path))
                return std::string(output.option) + " " + *output.path + " would replace the input " + *input.path +
                       " (" + input.option + ")";
    return std::string();
}

// What the program holds besides the matcher's arrays, per pixel: both
// views, a colour view while it is decoded, the map's colour view and grey
// copy, and an encoded output.
const double program_bytes_per_pixel = 2 + 3 + 3 + 1 + 8;
// The label-sets method per pixel: its cost table (32 labels of 2 bytes)
// and a move's network (3 nodes and 4 arc pairs per pixel).
const double label_sets_bytes_per_pixel = 64 + 3 * 48 + 8 * 32;

double default_memory_limit()
{
    return 0.75 * static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A size in the largest unit it fills (powers of 1024), so that a small
// limit reads as what it is, never as "0.0 MB".
std::string bytes_text(double bytes)
{
    char text[32];
    if (bytes >= 1 << 30) std::snprintf(text, sizeof text, "%.1f GB", bytes / (1 << 30));
    else if (bytes >= 1 << 20) std::snprintf(text, sizeof text, "%.1f MB", bytes / (1 << 20));
    else if (bytes >= 1 << 10) std::snprintf(text, sizeof text, "%.1f KB", bytes / (1 << 10));
    else std::snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
}

// Why a run on views of `size` is refused before any work: more memory
// expected than the limit allows; empty when it may run.
std::string memory_problem(const ToolOptions& options, cv::Size size)
{
    const double pixels = static_cast<double>(size.width) * size.height;
    const double expected = program_bytes_per_pixel * pixels +
                            (options.method == Method::expansion ? StereoMatcher(options.matcher).memory_estimate(size)
                                                                 : label_sets_bytes_per_pixel * pixels);
    const double limit = options.memory_limit > 0 ? options.memory_limit : default_memory_limit();
    if (expected <= limit) return std::string();
    return "matching " + std::to_string(size.width) + "x" + std::to_string(size.height) + " with " +
           std::to_string(options.disparities) + " disparities would take about " + bytes_text(expected) +
           ", above the memory limit of " + bytes_text(limit) +
           (options.memory_limit > 0 ? "" : " (3/4 of this machine's)") +
           "; try --scale 1/2 or a higher --memory-limit";
}

// The run's output files, open before the work: each one's temporary
// file exists, so a folder that cannot take it stops the run at once.
struct Outputs {
    WholeFiles files;
    std::size_t map = 0, colour = 0;  // their indices in `files`, when given
};

std::string open_outputs(const ToolOptions& options, Outputs& outputs)
{
    std::size_t opened = 0;
    if (!options.output.empty()) {
        if (!outputs.files.add(options.output)) return write_error(options.output);
        outputs.map = opened++;
    }
    if (!options.colour.empty()) {
        if (!outputs.files.add(options.colour)) return write_error(options.colour);
        outputs.colour = opened++;
    }
    return std::string();
}

struct Inputs {
    cv::Mat left, right;
    cv::Mat truth;  // empty without --truth
};

// The views and the truth, their sizes checked from the headers first: a
// small file can claim more pixels than memory holds, which the decoder
// would allocate before finding the file short.
std::string load_inputs(const ToolOptions& options, Inputs& inputs)
{
    const std::optional<cv::Size> left_size = header_size(options.left), right_size = header_size(options.right);
    if (left_size && right_size && *left_size != *right_size)
        return options.left + " is " + size_text(*left_size) + " but " + options.right + " is " +
               size_text(*right_size) + "; the views must have one size";
    if (left_size) {
        const std::string too_large = memory_problem(options, *left_size);
        if (!too_large.empty()) return too_large;
        const std::optional<cv::Size> truth_size = options.truth.empty() ? std::nullopt : header_size(options.truth);
        if (truth_size && *truth_size != *left_size)
            return options.truth + " is " + size_text(*truth_size) + " but the views are " + size_text(*left_size);
    }
    for (const std::string* path : {&options.left, &options.right}) {
        const Decoded view = read_grey(*path);
        if (view.image.empty()) return "cannot read " + *path + ": " + unreadable_reason(*path);
        if (!view.report.empty()) return "cannot read " + *path + ": damaged (" + view.report + ")";
        (path == &options.left ? inputs.left : inputs.right) = view.image;
    }
    const cv::Size size = inputs.left.size();
    if (inputs.right.size() != size)
        return options.left + " is " + size_text(size) + " but " + options.right + " is " +
               size_text(inputs.right.size()) + "; the views must have one size";
    if (!left_size) {
        const std::string too_large = memory_problem(options, size);
        if (!too_large.empty()) return too_large;
    }
    if (options.truth.empty()) return std::string();
    std::string reason;
    inputs.truth = load_disparity(options.truth, options.truth_scale, reason);
    if (inputs.truth.empty()) return "cannot read " + options.truth + ": " + reason;
    if (inputs.truth.size() != size)
        return options.truth + " is " + size_text(inputs.truth.size()) + " but the views are " + size_text(size);
    if (known_pixels(inputs.truth, options.matcher.min_disparity) == 0)
        return options.truth + " has no pixel of known disparity";
    return std::string();
}

// Every output encoded and written to its temporary file, then all renamed
// at once: none appears unless all are complete.
std::string write_outputs(const ToolOptions& options, const cv::Mat& disparity, const cv::Mat& colour,
                          Outputs& outputs)
{
    std::vector<unsigned char> bytes;
    if (!options.output.empty()) {
        if (!encode_disparity(disparity, disparity_range(options), options.output, bytes))
            return "cannot encode " + options.output;
        if (!outputs.files.write(outputs.map, bytes)) return write_error(options.output);
    }
    if (!options.colour.empty()) {
        if (!encode_image(colour, options.colour, bytes)) return "cannot encode " + options.colour;
        if (!outputs.files.write(outputs.colour, bytes)) return write_error(options.colour);
    }
    if (!outputs.files.publish()) return std::string("cannot write the outputs: ") + std::strerror(errno);
    return std::string();
}

void report_score(const cv::Mat& disparity, const cv::Mat& truth, int min_disparity)
{
    const BadPixelCount count = count_bad_pixels(disparity, truth, 1.0, min_disparity);
    std::printf("bad pixels: %.2f%% (%lld of %lld known pixels more than 1 off)\n", count.percent(), count.bad,
                count.known);
    // So many bad pixels are more often a truth read at the wrong scale
    // than a failed match.
    if (2 * count.bad > count.known)
        std::fprintf(stderr, "stereo: more than half the known pixels are bad; check the truth's scale "
                             "(--truth-scale for an 8-bit truth)\n");
}

void report_summary(const ToolOptions& options, cv::Size size, const Labelling& labelling, double seconds)
{
    const int min = options.matcher.min_disparity, downscale = options.matcher.downscale;
    std::fprintf(stderr, "stereo: %s, %d disparities%s%s, %s: energy %lld, %.2f s\n", size_text(size).c_str(),
                 options.disparities, min ? (" from " + std::to_string(min)).c_str() : "",
                 downscale ? (" at 1/" + std::to_string(1 << downscale) + " size").c_str() : "",
                 options.method == Method::expansion ? "expansion" : "label-sets", labelling.energy, seconds);
}

// Nothing is computed that cannot be kept: the outputs are checked and
// opened, and the inputs read, before the match.
int run(const ToolOptions& options)
{
    std::string problem = output_problem(options);
    if (!problem.empty()) return fail(problem);
    const bool show = options.window && display_available();
    if (options.output.empty() && options.colour.empty() && options.truth.empty() && !show)
        return fail(std::string(options.window ? "no display to show the map" : "--no-window") +
                    " and no output file: pass -o FILE to keep the map");
    Outputs outputs;
    problem = open_outputs(options, outputs);
    if (!problem.empty()) return fail(problem);
    Inputs inputs;
    problem = load_inputs(options, inputs);
    if (!problem.empty()) return fail(problem);

    const auto start = std::chrono::steady_clock::now();
    const Labelling labelling = options.method == Method::expansion ? run_expansion(options, inputs.left, inputs.right)
                                                                    : run_label_sets(inputs.left, inputs.right);
    if (labelling.disparity.empty()) return fail(labelling.error);
    report_summary(options, inputs.left.size(), labelling,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

    const cv::Mat colour = colour_view(labelling.disparity, disparity_range(options));
    problem = write_outputs(options, labelling.disparity, colour, outputs);
    if (!problem.empty()) return fail(problem);
    if (!inputs.truth.empty()) report_score(labelling.disparity, inputs.truth, options.matcher.min_disparity);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return fail("cannot write the standard output");
    if (options.window) {
        if (!show) std::fprintf(stderr, "stereo: no display, so the map is not shown\n");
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
    // OpenCV's parallel loops run on TBB's workers, which TBB starts on
    // threads of its own: when one cannot start (an address-space or
    // process limit) TBB throws there, where nothing can catch it, and the
    // process aborts. The tool's OpenCV work is a few passes over the
    // views, so it stays on the calling thread, where a failure unwinds.
    cv::setNumThreads(0);
    return run(*parsed.options);
}

}  // namespace stereo::app
