// The bad_pixels program, the window measure of the fixed-pair run's map:
// which pixels it scores (known truth, the 9 x 9 window at the true
// disparity inside both views) and when it refuses the map.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "image_io.h"
#include "program_runner.h"

using namespace stereo::app;

namespace {

// A 20 x 12 pair whose truth is disparity 3 everywhere (grey 24 at the
// bundled scale of 8): the scored pixels are rows 4 to 7 and columns 7 to
// 15, where the window at disparity 3 still fits the right view.
struct Fixture {
    cv::Mat truth = cv::Mat(12, 20, CV_8UC1, cv::Scalar(24));
    cv::Mat result = cv::Mat(12, 20, CV_8UC1, cv::Scalar(label_grey(3)));
};

struct BadPixelsCase {
    const char* name;
    void (*change)(Fixture&);
    int status;
    const char* out;
    const char* err;
};

const BadPixelsCase cases[] = {
    {"AllRight", [](Fixture&) {}, 0, "bad pixels: 0 of 36 (0.00%)\n", ""},
    {"TwoOffIsBadOneOffIsNot",
     [](Fixture& f) {
         f.result.at<unsigned char>(5, 10) = label_grey(5);
         f.result.at<unsigned char>(5, 11) = label_grey(4);
     },
     0, "bad pixels: 1 of 36 (2.78%)\n", ""},
    {"UnknownTruthIsNotScored", [](Fixture& f) { f.truth.at<unsigned char>(6, 8) = 0; }, 0,
     "bad pixels: 0 of 35 (0.00%)\n", ""},
    {"WindowsLeavingTheViewsAreNotScored",
     [](Fixture& f) {
         for (const cv::Point at : {cv::Point(6, 5), cv::Point(16, 5), cv::Point(10, 3), cv::Point(10, 8)})
             f.result.at<unsigned char>(at) = label_grey(9);
     },
     0, "bad pixels: 0 of 36 (0.00%)\n", ""},
    {"GreyOfNoLabelOutsideTheScoredPixels", [](Fixture& f) { f.result.at<unsigned char>(0, 0) = 200; }, 0,
     "bad pixels: 0 of 36 (0.00%)\n", ""},
    {"GreyOfNoLabelWhereScored", [](Fixture& f) { f.result.at<unsigned char>(6, 12) = 200; }, 1, "",
     "bad_pixels: grey 200 at (12, 6) is no label's\n"},
};

class BadPixelsProgram : public ::testing::TestWithParam<BadPixelsCase> {};

TEST_P(BadPixelsProgram, ScoresTheWindowMeasure)
{
    const BadPixelsCase& c = GetParam();
    Fixture fixture;
    c.change(fixture);
    ScratchFolder folder;
    folder.write_image("result.bmp", fixture.result);
    folder.write_image("truth.png", fixture.truth);
    const ProgramRun run = run_program(BAD_PIXELS_PROGRAM, folder, {}, {}, {"result.bmp", "truth.png"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Maps, BadPixelsProgram, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<BadPixelsCase>& info) { return info.param.name; });

}  // namespace
