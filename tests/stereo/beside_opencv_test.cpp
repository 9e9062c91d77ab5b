// The matcher's header beside OpenCV's calib3d in a file that writes
// `using namespace cv;`, as OpenCV's own stereo sample does: OpenCV's
// matchers keep their unqualified names (cv::StereoMatcher among them),
// and this project's matcher is reached as stereo::StereoMatcher. Both
// run on one pair, so that neither is only declared.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "matcher/matcher.h"
#include "stereogram.h"

using namespace cv;

namespace {

TEST(MatcherBesideOpenCV, BothMatchersFindTheRaisedPlaneUnderUsingNamespaceCv)
{
    const Stereogram s = random_dot_stereogram(64, 48, 4, {{20, 12, 50, 36, 11}}, 8);
    const Point centre(35, 24);

    const Ptr<StereoMatcher> block_matcher = StereoBM::create(16, 9);
    Mat fixed_point;
    block_matcher->compute(s.left, s.right, fixed_point);
    ASSERT_EQ(fixed_point.type(), CV_16SC1);
    // StereoBM gives 16 steps per disparity.
    EXPECT_NEAR(fixed_point.at<short>(centre) / 16.0, 11, 1);

    stereo::MatcherParams params;
    params.disparities = 16;
    const Mat disparity = stereo::StereoMatcher(params).compute(s.left, s.right);
    ASSERT_EQ(disparity.type(), CV_32FC1);
    EXPECT_NEAR(disparity.at<float>(centre), 11, 0.5);
}

}  // namespace
