// The program run with arguments, as a user would run it on any pair.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "address_sanitizer.h"
#include "disparity_files.h"
#include "options.h"
#include "program_runner.h"
#include "stereogram.h"

using namespace stereo::app;

namespace {

const std::string program = STEREO_PROGRAM;

// A random-dot pair with a raised square: a background at disparity 3 and a
// square at 9, both exact.
Stereogram square_pair()
{
    return random_dot_stereogram(48, 36, 3, {{16, 10, 36, 28, 9}}, 21);
}

cv::Mat as_float(const cv::Mat& disparity)
{
    cv::Mat f;
    disparity.convertTo(f, CV_32FC1);
    return f;
}

struct PairFolder {
    ScratchFolder folder;
    Stereogram pair = square_pair();
    PairFolder()
    {
        folder.write_image("left.png", pair.left);
        folder.write_image("right.png", pair.right);
    }
    ProgramRun run(std::vector<std::string> options) const
    {
        std::vector<std::string> arguments{"left.png", "right.png"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run_program(program, folder, {}, {}, arguments);
    }
};

std::vector<std::string> folder_entries(const ScratchFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The share of pixels more than one off, outside the left border band where
// the right view cannot show the match.
double bad_share(const cv::Mat& disparity, const cv::Mat& truth)
{
    long bad = 0, counted = 0;
    for (int y = 0; y < truth.rows; y++)
        for (int x = 10; x < truth.cols; x++) {
            counted++;
            if (std::fabs(disparity.at<float>(y, x) - truth.at<unsigned char>(y, x)) > 1) bad++;
        }
    return static_cast<double>(bad) / counted;
}

TEST(Tool, WritesTheMapInEachFormatByItsExtension)
{
    const PairFolder p;
    // This pair is made by copying the right view, so it has no occlusions
    // for the left-right check to find.
    const ProgramRun run = p.run({"-d", "16", "-o", "map.pfm", "--no-lr-check", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string reason;
    const cv::Mat map = load_disparity(p.folder.file("map.pfm"), 1, reason);
    ASSERT_FALSE(map.empty()) << reason;
    ASSERT_EQ(map.size(), p.pair.left.size());
    EXPECT_LT(bad_share(map, p.pair.disparity), 0.02);

    for (const char* name : {"map.png", "map.bmp", "map.jpg"}) {
        ASSERT_EQ(p.run({"-d", "16", "-o", name, "--no-lr-check", "--no-window"}).status, 0) << name;
    }
    // 16-bit PNG: 256 times the disparity, rounded, so the fraction stays.
    const cv::Mat png = cv::imread(p.folder.file("map.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(png.type(), CV_16UC1);
    EXPECT_LE(cv::norm(as_float(png), map * 256, cv::NORM_INF), 0.5);
    // 8-bit: 0 to 15 scaled to 0 to 255, so 17 per disparity.
    const cv::Mat bmp = cv::imread(p.folder.file("map.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(bmp.type(), CV_8UC1);
    EXPECT_LE(cv::norm(as_float(bmp), map * 17, cv::NORM_INF), 0.5);
    EXPECT_EQ(cv::imread(p.folder.file("map.jpg"), cv::IMREAD_UNCHANGED).size(), map.size());
}

// The pair's disparities are whole, but the fit still moves some pixels
// off them; --integer keeps the labels.
TEST(Tool, WritesFractionsUnlessToldToKeepWholeDisparities)
{
    const PairFolder p;
    const std::vector<std::string> options{"-d", "16", "--no-lr-check", "--no-window"};
    std::vector<std::string> fine = options, whole = options;
    fine.insert(fine.end(), {"-o", "fine.pfm"});
    whole.insert(whole.end(), {"-o", "whole.pfm", "--integer"});
    ASSERT_EQ(p.run(fine).status, 0);
    ASSERT_EQ(p.run(whole).status, 0);
    std::string reason;
    const cv::Mat a = load_disparity(p.folder.file("fine.pfm"), 1, reason);
    const cv::Mat b = load_disparity(p.folder.file("whole.pfm"), 1, reason);
    ASSERT_FALSE(a.empty() || b.empty()) << reason;
    cv::Mat rounded_a, rounded_b;
    a.convertTo(rounded_a, CV_32S);
    b.convertTo(rounded_b, CV_32S);
    EXPECT_EQ(cv::norm(as_float(rounded_b), b, cv::NORM_INF), 0) << "--integer gives whole disparities";
    EXPECT_GT(cv::norm(as_float(rounded_a), a, cv::NORM_INF), 0) << "without it some are fractions";
    EXPECT_LE(cv::norm(a, b, cv::NORM_INF), 0.5) << "the fraction stays within half a disparity of the label";
}

TEST(Tool, ScoresATruthAndWritesAColourView)
{
    const PairFolder p;
    cv::Mat truth16;
    p.pair.disparity.convertTo(truth16, CV_16UC1, 256);
    p.folder.write_image("truth.png", truth16);
    const ProgramRun run = p.run({"-d", "16", "--truth", "truth.png", "--colour", "view.png", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("bad pixels: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" of 1728 known pixels more than 1 off)\n"), std::string::npos) << run.out;
    const cv::Mat view = cv::imread(p.folder.file("view.png"), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(view.type(), CV_8UC3);
    EXPECT_EQ(view.size(), p.pair.left.size());
    // One progress line per cycle and a summary, all on standard error.
    EXPECT_NE(run.err.find("left view, size 1, cycle 1: energy "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stereo: 48x36, 16 disparities, expansion: energy "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("check the truth's scale"), std::string::npos) << run.err;
}

// Views rectified with their centres apart: each left pixel's match lies
// 5 columns to its right, the disparity -5 (the square pair's views
// swapped, with a background at 5). The truth is a PFM file, which holds
// negative disparities; its last 5 columns, whose match the right view does
// not show, are unknown (infinite).
TEST(Tool, ScoresANegativeRangeAgainstItsTruth)
{
    const Stereogram pair = random_dot_stereogram(48, 36, 5, {}, 21);
    ScratchFolder folder;
    folder.write_image("left.png", pair.right);
    folder.write_image("right.png", pair.left);
    cv::Mat truth(36, 48, CV_32FC1, cv::Scalar(-5));
    truth.colRange(43, 48).setTo(std::numeric_limits<float>::infinity());
    const std::vector<unsigned char> bytes = encode_pfm(truth);
    folder.write_bytes("truth.pfm", std::string(bytes.begin(), bytes.end()));
    const ProgramRun run = run_program(
        program, folder, {}, {},
        {"left.png", "right.png", "--min-disparity", "-8", "-d", "8", "--truth", "truth.pfm", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "bad pixels: 0.00% (0 of 1548 known pixels more than 1 off)\n");
}

// An 8-bit truth read at a quarter of its scale: nearly every pixel is bad,
// which says more about the scale than about the match.
TEST(Tool, SuggestsAScaleCheckWhenMostKnownPixelsAreBad)
{
    const PairFolder p;
    p.folder.write_image("truth.png", p.pair.disparity * 4);
    const ProgramRun run = p.run({"-d", "16", "--truth", "truth.png", "--truth-scale", "1", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("stereo: more than half the known pixels are bad; check the truth's scale "
                           "(--truth-scale for an 8-bit truth)\n"),
              std::string::npos)
        << run.err;
}

TEST(Tool, TakesARangeAndAScaleAndWritesTheMapAtTheViewsSize)
{
    const PairFolder p;
    const ProgramRun run =
        p.run({"-d", "16", "--min-disparity", "-2", "--scale", "0.5", "-o", "map.pfm", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("left view, 1/2, cycle 1: energy "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("size 1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stereo: 48x36, 16 disparities from -2 at 1/2 size, expansion: energy "), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("expansion: energy 0,"), std::string::npos)
        << "the energy is the finest level's: " << run.err;
    std::string reason;
    EXPECT_EQ(load_disparity(p.folder.file("map.pfm"), 1, reason).size(), p.pair.left.size()) << reason;
}

TEST(Tool, RunsTheLabelSetsMethodOnTheGivenPair)
{
    const PairFolder p;
    const ProgramRun run = p.run({"--method", "label-sets", "-o", "map.pfm", "--no-window"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sweep 1: energy "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("32 disparities, label-sets"), std::string::npos) << run.err;
    EXPECT_TRUE(p.folder.exists("map.pfm"));
    EXPECT_FALSE(p.folder.exists("result.bmp"));
}

// Every cost of a pair one pixel high is the border cost 10000, so the
// starting labelling's energy, 120000 x 10000, is above the sentinel the
// best energy starts from, and no move can be accepted: the energy reported
// is the labelling's, not the sentinel.
TEST(Tool, LabelSetsReportsItsLabellingsEnergyWhenNoMoveIsAccepted)
{
    ScratchFolder folder;
    const cv::Mat view(1, 120000, CV_8UC1, cv::Scalar(90));
    folder.write_image("left.png", view);
    folder.write_image("right.png", view);
    const ProgramRun run = run_program(program, folder, {}, {},
                                       {"left.png", "right.png", "--method", "label-sets", "-o", "map.pfm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("sweep 1: energy 1200000000\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("label-sets: energy 1200000000, "), std::string::npos) << run.err;
}

// Two ways no thread can start. New threads take the stack limit as their
// size, and 2^60 bytes fit in no address space, so the right view's thread
// cannot start; the thread pools inside OpenCV set sizes of their own and
// still start. With pthread_create refused, none starts, OpenCV's included
// (which splits its loops over images as large as this pair's). The views
// are then labelled one after the other, to the same map.
struct NoThreadCase {
    const char* name;
    long long stack;      // RLIMIT_STACK in bytes, 0 to leave it
    bool refuse_threads;  // every pthread_create fails
};

const NoThreadCase no_thread_cases[] = {
    {"StackLimitTooLarge", 1LL << 60, false},
    {"EveryThreadRefused", 0, true},
};

class ToolWithoutThreads : public ::testing::TestWithParam<NoThreadCase> {};

TEST_P(ToolWithoutThreads, MatchesOnOneThread)
{
    const NoThreadCase& c = GetParam();
    ProcessLimits limits;
    limits.stack = c.stack;
    rlimit stack;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
    if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < static_cast<rlim_t>(limits.stack))
        GTEST_SKIP() << "the hard stack limit is below 2^60 bytes";
    if (c.refuse_threads && under_address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer's runtime must come first among the preloaded libraries";
    const Stereogram pair = random_dot_stereogram(160, 120, 3, {{40, 30, 120, 90, 9}}, 21);
    ScratchFolder folder;
    folder.write_image("left.png", pair.left);
    folder.write_image("right.png", pair.right);
    const auto arguments = [](const char* output) {
        return std::vector<std::string>{"left.png", "right.png", "-d", "16", "-o", output, "--no-window"};
    };
    ASSERT_EQ(run_program(program, folder, {}, {}, arguments("threads.pfm")).status, 0);
    std::vector<std::pair<std::string, const char*>> environment;
    if (c.refuse_threads) environment.push_back({"LD_PRELOAD", THREADS_FAIL});
    const ProgramRun run = run_program(program, folder, environment, limits, arguments("one.pfm"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string reason;
    const cv::Mat one = load_disparity(folder.file("one.pfm"), 1, reason);
    const cv::Mat threads = load_disparity(folder.file("threads.pfm"), 1, reason);
    ASSERT_FALSE(one.empty()) << reason;
    EXPECT_EQ(cv::norm(one, threads, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolWithoutThreads, ::testing::ValuesIn(no_thread_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MemoryCase {
    const char* name;
    std::vector<std::string> options;
    int width, height;            // of the pair
    long long failing_size;       // allocations of at least this many bytes fail
    const char* reached;          // a progress line the run reaches first, or null
};

// With 8 disparities there are two levels. Allocations from 36 bytes a
// pixel of the full size fail: the half-size level's networks fit (their
// arc array takes 32 bytes a full-size pixel), and so do the costs (16 bytes
// a pixel) and every other array, but not the full-size level's node array
// (40 bytes a pixel). So a move fails midway, with the other view's thread,
// when there is one, still matching. A view's decoded image (one byte a
// pixel) fails on a pair large enough that the libraries' own start, whose
// allocations reach 150 kB, still fits: OpenCV's report of it is no damaged
// file.
const MemoryCase memory_cases[] = {
    {"MoveNetworkWithBothViews", {"-d", "8", "-o", "out.pfm", "--no-window"}, 400, 300, 36 * 400 * 300,
     "left view, 1/2, cycle 1: energy"},
    {"MoveNetworkWithTheLeftViewOnly", {"-d", "8", "-o", "out.pfm", "--no-lr-check", "--no-window"}, 400, 300,
     36 * 400 * 300, "left view, 1/2, cycle 1: energy"},
    {"DecodingAView", {"-d", "8", "-o", "out.pfm", "--no-window"}, 800, 600, 800 * 600 - 1, nullptr},
};

class ToolOutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(ToolOutOfMemory, IsReportedOnItsLastLineWithStatus1)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer keeps its own allocator";
    const MemoryCase& c = GetParam();
    const Stereogram pair = random_dot_stereogram(c.width, c.height, 1, {{100, 100, 300, 200, 3}}, 5);
    ScratchFolder folder;
    folder.write_image("left.png", pair.left);
    folder.write_image("right.png", pair.right);
    std::vector<std::string> arguments{"left.png", "right.png"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const std::string failing_size = std::to_string(c.failing_size);
    const ProgramRun run = run_program(program, folder,
                                       {{"LD_PRELOAD", LARGE_ALLOCATIONS_FAIL},
                                        {"STEREO_FAIL_ALLOCATIONS_FROM", failing_size.c_str()}},
                                       {}, arguments);
    EXPECT_EQ(run.status, 1);
    const std::string last_line = "stereo: out of memory\n";
    ASSERT_GE(run.err.size(), last_line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last_line.size()), last_line) << run.err;
    if (c.reached) {
        EXPECT_NE(run.err.find(c.reached), std::string::npos) << "the run should get this far: " << run.err;
    }
    EXPECT_FALSE(folder.exists("out.pfm"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolOutOfMemory, ::testing::ValuesIn(memory_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The colour view (an uncompressed BMP) passes the file size limit that the
// map (a compressed 16-bit PNG) stays under: the run fails at its last
// write, and neither output appears; an older map stays as it was.
TEST(Tool, WritesEveryOutputOrNone)
{
    const PairFolder p;
    p.folder.write_bytes("map.png", "old");
    ProcessLimits limits;
    limits.file_size = 4000;
    const ProgramRun run = run_program(program, p.folder, {}, limits,
                                       {"left.png", "right.png", "-d", "16", "-o", "map.png", "--colour", "view.bmp"});
    EXPECT_EQ(run.status, 1);
    const std::string last_line = "stereo: cannot write view.bmp: File too large\n";
    ASSERT_GE(run.err.size(), last_line.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last_line.size()), last_line) << run.err;
    std::ifstream old(p.folder.file("map.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()), "old");
    EXPECT_FALSE(p.folder.exists("view.bmp"));
    EXPECT_EQ(folder_entries(p.folder), (std::vector<std::string>{"left.png", "map.png", "right.png"}));
}

struct TooLargeCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message_start;
    const char* limit;  // the limit as the message gives it
};

// A run expected to pass the memory limit is refused before any work, with
// the estimate. A 1 kB PNG claiming 32768 x 32767 pixels is refused from its
// header alone: under an address space of 1 GB the decoder would run out of
// memory on it.
const TooLargeCase too_large_cases[] = {
    {"BelowTheLimit", {"left.png", "right.png", "--memory-limit", "1K", "-o", "out.pfm"},
     "stereo: matching 48x36 with 64 disparities would take about ", "1.0 KB"},
    {"BelowALimitInBytes", {"left.png", "right.png", "--memory-limit", "900", "-o", "out.pfm"},
     "stereo: matching 48x36 with 64 disparities would take about ", "900 bytes"},
    {"BelowALimitInMegabytes", {"left.png", "right.png", "--memory-limit", "1.5M", "-o", "out.pfm"},
     "stereo: matching 48x36 with 64 disparities would take about ", "1.5 MB"},
    {"HeaderClaimsAHugeImage", {"huge.png", "huge.png", "--memory-limit", "2G", "-o", "out.pfm"},
     "stereo: matching 32768x32767 with 64 disparities would take about ", "2.0 GB"},
};

class ToolTooLarge : public ::testing::TestWithParam<TooLargeCase> {};

TEST_P(ToolTooLarge, IsRefusedBeforeAnyWorkWithTheEstimate)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
    const PairFolder p;
    // The signature, an IHDR chunk with the size, and no pixels.
    const std::string signature_and_size("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x80\0\0\0\x7f\xff\x08\0\0\0\0", 29);
    p.folder.write_bytes("huge.png", signature_and_size + std::string(1000, '\0'));
    ProcessLimits limits;
    limits.address_space = 1LL << 30;
    const ProgramRun run = run_program(program, p.folder, {}, limits, GetParam().arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(GetParam().message_start, 0), 0u) << run.err;
    EXPECT_NE(run.err.find(std::string(", above the memory limit of ") + GetParam().limit + "; "), std::string::npos)
        << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(p.folder.exists("out.pfm"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolTooLarge, ::testing::ValuesIn(too_large_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tool, HelpGoesToStandardOutput)
{
    const PairFolder p;
    for (const char* flag : {"-h", "--help"}) {
        const ProgramRun run = run_program(program, p.folder, {}, {}, {flag});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: maxflow-stereo LEFT RIGHT [options]\n", 0), 0u);
        EXPECT_EQ(run.err, "");
    }
}

// The entries of the matcher's parameters are wrapped from the table's help
// and ranges; each stays within a terminal's 80 columns, its continuation
// lines indented to the help column.
TEST(Tool, HelpLinesFitEightyColumns)
{
    const std::string text = usage_text();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    EXPECT_NE(text.find("\n      --min-disparity M  the first disparity tried"), std::string::npos) << text;
    EXPECT_NE(text.find("\n                       1048576; default 0)\n"), std::string::npos) << text;
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

// Every error: one line naming the file or value and the reason, status 1,
// before any work (so nothing else on standard error), and no file made:
// neither an output nor a temporary one.
const ErrorCase error_cases[] = {
    {"MissingLeft", {"nothing.png", "right.png", "-o", "out.pfm"},
     "stereo: cannot read nothing.png: No such file or directory\n"},
    {"RightNotAnImage", {"left.png", "text.png", "-o", "out.pfm"}, "stereo: cannot read text.png: not an image\n"},
    {"RightAFolder", {"left.png", "folder", "-o", "out.pfm"}, "stereo: cannot read folder: not a regular file\n"},
    {"SizesDiffer", {"left.png", "small.png", "-o", "out.pfm"},
     "stereo: left.png is 48x36 but small.png is 20x10; the views must have one size\n"},
    {"TooManyDisparities", {"left.png", "right.png", "-d", "4097", "-o", "out.pfm"},
     "stereo: the disparity count must be 1 to 4096, not 4097\n"},
    {"NoDisparities", {"left.png", "right.png", "-d", "0", "-o", "out.pfm"},
     "stereo: the disparity count must be 1 to 4096, not 0\n"},
    {"DisparitiesNotANumber", {"left.png", "right.png", "-d", "many", "-o", "out.pfm"},
     "stereo: the disparity count must be 1 to 4096, not many\n"},
    {"MinDisparityNotANumber", {"left.png", "right.png", "--min-disparity", "-x", "-o", "out.pfm"},
     "stereo: the smallest disparity must be a whole number from -1048576 to 1048576, not -x\n"},
    {"ScaleNotAPowerOfHalf", {"left.png", "right.png", "--scale", "1/3", "-o", "out.pfm"},
     "stereo: the scale must be 1, 1/2, 1/4, ... or 1/64, not 1/3\n"},
    {"NegativeDisparitiesInA16BitPng", {"left.png", "right.png", "--min-disparity", "-4", "-o", "out.png"},
     "stereo: out.png: a 16-bit PNG holds the disparities 0 to 255 only, and these run from -4 to 59; use .pfm\n"},
    {"LargeDisparitiesInA16BitPng", {"left.png", "right.png", "-d", "300", "-o", "out.png"},
     "stereo: out.png: a 16-bit PNG holds the disparities 0 to 255 only, and these run from 0 to 299; use .pfm\n"},
    {"MemoryLimitNotASize", {"left.png", "right.png", "--memory-limit", "lots", "-o", "out.pfm"},
     "stereo: the memory limit must be a size in bytes such as 800M or 2G, not lots\n"},
    {"LabelSetsWithAScale", {"left.png", "right.png", "--method", "label-sets", "--scale", "1/2", "-o", "out.pfm"},
     "stereo: the label-sets method works with the disparities 0 to 31 at the full size\n"},
    {"DisparitiesMissing", {"left.png", "right.png", "-o", "out.pfm", "-d"}, "stereo: -d needs a number\n"},
    {"UnknownOutputFormat", {"left.png", "right.png", "-o", "out.txt"},
     "stereo: out.txt: the format comes from the extension, which must be .pfm, .png, .bmp or .jpg\n"},
    {"ColourFormatWithoutEncoder", {"left.png", "right.png", "-o", "out.pfm", "--colour", "view.exr"},
     "stereo: view.exr: no image format has that extension, or its encoder is missing (try .png)\n"},
    {"OutputInAMissingFolder", {"left.png", "right.png", "-o", "no-such-folder/out.pfm", "-d", "4"},
     "stereo: cannot write no-such-folder/out.pfm: No such file or directory\n"},
    {"ColourInAMissingFolder", {"left.png", "right.png", "-o", "out.pfm", "--colour", "no-such-folder/view.png"},
     "stereo: cannot write no-such-folder/view.png: No such file or directory\n"},
    {"OutputIsAFolder", {"left.png", "right.png", "-o", "folder.png", "-d", "4"},
     "stereo: cannot write folder.png: Is a directory\n"},
    {"OutputAndColourOneFile", {"left.png", "right.png", "-o", "same.png", "--colour", "./same.png"},
     "stereo: -o same.png and --colour ./same.png are one file; each output needs a file of its own\n"},
    {"OutputIsTheLeftView", {"left.png", "right.png", "-o", "left.png"},
     "stereo: -o left.png would replace the input left.png (LEFT)\n"},
    {"ColourIsTheRightViewThroughALink", {"left.png", "right.png", "-o", "out.pfm", "--colour", "link.png"},
     "stereo: --colour link.png would replace the input right.png (RIGHT)\n"},
    {"OutputIsTheTruth", {"left.png", "right.png", "--truth", "truth.pfm", "-o", "truth.pfm"},
     "stereo: -o truth.pfm would replace the input truth.pfm (--truth)\n"},
    {"NoDisplayAndNoOutput", {"left.png", "right.png"},
     "stereo: no display to show the map and no output file: pass -o FILE to keep the map\n"},
    {"NoWindowAndNoOutput", {"left.png", "right.png", "--no-window"},
     "stereo: --no-window and no output file: pass -o FILE to keep the map\n"},
    {"TruthSizeDiffers", {"left.png", "right.png", "--truth", "small.png", "--truth-scale", "1", "-o", "out.pfm"},
     "stereo: small.png is 20x10 but the views are 48x36\n"},
    {"TruthDamaged", {"left.png", "right.png", "--truth", "damaged.pfm", "-o", "out.pfm"},
     "stereo: cannot read damaged.pfm: a PFM file whose size does not match its header\n"},
    {"EightBitTruthWithoutItsScale", {"left.png", "right.png", "--truth", "truth8.png", "-o", "out.pfm"},
     "stereo: cannot read truth8.png: an 8-bit map does not say how many grey levels make one disparity; "
     "give --truth-scale\n"},
    {"JpegTruthWhateverItsName", {"left.png", "right.png", "--truth", "jpeg.png", "-o", "out.pfm"},
     "stereo: cannot read jpeg.png: a JPEG file, whose lossy compression changes the disparities at edges; "
     "use .png or .pfm\n"},
    {"TruthWithoutAKnownPixel", {"left.png", "right.png", "--truth", "unknown.pfm", "-o", "out.pfm"},
     "stereo: unknown.pfm has no pixel of known disparity\n"},
    {"TruncatedJpegView", {"cut.jpg", "right.png", "-o", "out.pfm"},
     "stereo: cannot read cut.jpg: damaged (Premature end of JPEG file)\n"},
    {"OneImage", {"left.png", "-o", "out.pfm"},
     "stereo: give two images, LEFT and RIGHT (see maxflow-stereo --help)\n"},
    {"UnknownOption", {"left.png", "right.png", "--fast"},
     "stereo: unknown option --fast (see maxflow-stereo --help)\n"},
    {"NoCycles", {"left.png", "right.png", "--cycles", "0"}, "stereo: the cycle count must be 1 to 100, not 0\n"},
    {"LabelSetsWithOtherCount", {"left.png", "right.png", "--method", "label-sets", "-d", "64"},
     "stereo: the label-sets method works with 32 disparities, not 64\n"},
};

class ToolError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ToolError, IsOneLineWithStatus1BeforeAnyWorkAndNoFile)
{
    const ErrorCase& c = GetParam();
    PairFolder p;
    p.folder.write_bytes("text.png", "not an image");
    p.folder.write_image("small.png", cv::Mat(10, 20, CV_8UC1, cv::Scalar(7)));
    p.folder.write_image("truth8.png", p.pair.disparity);
    p.folder.write_bytes("damaged.pfm", "Pf\n48 36\n-1\n0123");
    const std::vector<unsigned char> truth = encode_pfm(as_float(p.pair.disparity));
    p.folder.write_bytes("truth.pfm", std::string(truth.begin(), truth.end()));
    std::filesystem::create_directory(p.folder.file("folder"));
    std::filesystem::create_directory(p.folder.file("folder.png"));
    std::filesystem::create_symlink("right.png", p.folder.file("link.png"));
    const std::vector<unsigned char> unknown = encode_pfm(cv::Mat(36, 48, CV_32FC1, cv::Scalar(0)));
    p.folder.write_bytes("unknown.pfm", std::string(unknown.begin(), unknown.end()));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", p.pair.disparity, jpeg);
    p.folder.write_bytes("jpeg.png", std::string(jpeg.begin(), jpeg.end()));
    cv::imencode(".jpg", p.pair.left, jpeg);
    p.folder.write_bytes("cut.jpg", std::string(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
    const std::vector<std::string> before = folder_entries(p.folder);
    const ProgramRun run = run_program(program, p.folder, {}, {}, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder_entries(p.folder), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolError, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
