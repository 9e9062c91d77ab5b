/*
 * Checks the path of a label map to disk and of images back from it: labels become greys, greys
 * are drawn into an image, and the image is saved and decoded again. It also checks header_size,
 * which gets an image's dimensions from the file's header. Failures are covered beside the good
 * cases: a save reports false, a load gives an empty image, and an unreadable header gives no
 * size.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "fixed_pair/hierarchy.h"
#include "image_header.h"
#include "image_io.h"
#include "program_runner.h"

using namespace stereo;
using namespace stereo::app;

namespace {

TEST(LabelGrey, IsTheLabelTimes255Over32RoundedDown)
{
    // Label 1 is 255 / 32 = 7.97, rounded down to 7, and 16 is 127.5, rounded down to 127.
    const int telling[][2] = {{0, 0}, {1, 7}, {2, 15}, {16, 127}, {30, 239}, {31, 247}};
    for (const auto& c : telling) EXPECT_EQ(label_grey(c[0]), c[1]) << "label " << c[0];
    // Strictly rising greys mean that no two labels share one, so a grey can be traced back to its
    // label.
    for (int label = 1; label < label_count; label++) EXPECT_GT(label_grey(label), label_grey(label - 1));
}

TEST(DrawLabels, PutsPixelYTimesWPlusXAtRowYColumnX)
{
    const int W = 5, H = 3;
    std::vector<int> labels(W * H);
    // Steps of 7 modulo 32 give the 15 pixels 15 different labels, so a pixel drawn in the wrong
    // place shows.
    for (int p = 0; p < W * H; p++) labels[p] = (p * 7) % label_count;
    // The image starts at 255, which no label's grey reaches (the largest is 247), so a pixel left
    // undrawn would be noticed.
    cv::Mat image(H, W, CV_8UC1, cv::Scalar(255));
    draw_labels(image, labels);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) EXPECT_EQ(image.at<unsigned char>(y, x), label_grey(labels[y * W + x]));
}

TEST(SaveImage, WritesAnEightBitGreyImageThatReadsBackUnchanged)
{
    ScratchFolder folder;
    cv::Mat image(7, 13, CV_8UC1);  // 13 columns: BMP rows are padded to 16 bytes
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 13; x++) image.at<unsigned char>(y, x) = label_grey((x + 3 * y) % label_count);
    ASSERT_TRUE(save_image(image, folder.file("map.bmp")));
    const cv::Mat back = cv::imread(folder.file("map.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(back != image), 0);
}

// A failure leaves nothing behind: no partial file, no temporary one.
TEST(SaveImage, FailsWhenTheFileCannotBeWrittenCompletely)
{
    const cv::Mat image(20, 20, CV_8UC1, cv::Scalar(9));
    ScratchFolder folder;
    // A folder already holding the target's name makes the save fail even for a user who may write
    // anywhere, which a permission bit would not.
    std::filesystem::create_directory(folder.file("result.bmp"));
    EXPECT_FALSE(save_image(image, folder.file("result.bmp")));
    // errno is read straight after the failed save, before the directory listing below can change
    // it.
    EXPECT_EQ(errno, EISDIR);
    // The one entry left is the folder made above; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_FALSE(save_image(image, "/nonexistent-folder/result.bmp"));
}

TEST(LoadGrey, GivesAnEmptyImageForWhatItCannotDecode)
{
    ScratchFolder folder;
    folder.write_bytes("text.bmp", "not an image");
    EXPECT_TRUE(load_grey(folder.file("text.bmp")).empty());
    EXPECT_TRUE(load_grey(folder.file("missing.bmp")).empty());
}

struct HeaderCase {
    const char* file;
    int type;
};

// Each format's header as OpenCV writes it, 13 x 7 (so a BMP row is
// padded), and one whose header the reader does not know.
const HeaderCase header_cases[] = {
    {"grey.png", CV_8UC1}, {"deep.png", CV_16UC1}, {"colour.jpg", CV_8UC3}, {"grey.jpg", CV_8UC1},
    {"grey.bmp", CV_8UC1}, {"colour.bmp", CV_8UC3}, {"grey.pgm", CV_8UC1}, {"colour.ppm", CV_8UC3},
    {"grey.tiff", CV_8UC1},
};

class HeaderSize : public ::testing::TestWithParam<HeaderCase> {};

// The image is not square, so swapped dimensions would fail: cv::Mat takes 7 rows and 13 columns,
// cv::Size width 13 and height 7.
TEST_P(HeaderSize, IsTheSizeTheFileStates)
{
    ScratchFolder folder;
    const cv::Mat image(7, 13, GetParam().type, cv::Scalar::all(90));
    folder.write_image(GetParam().file, image);
    const std::optional<cv::Size> size = header_size(folder.file(GetParam().file));
    if (std::string(GetParam().file).find(".tiff") != std::string::npos) {
        EXPECT_FALSE(size) << "not a format whose header is read";
        return;
    }
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, cv::Size(13, 7));
}

INSTANTIATE_TEST_SUITE_P(Formats, HeaderSize, ::testing::ValuesIn(header_cases),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Test names may hold only letters, digits and underscores, so
                             // "grey.png" becomes "grey_png"; the extension stays because it tells
                             // the grey files apart.
                             name[name.find('.')] = '_';
                             return name;
                         });

// Headers are read before any decoding, so they are never trusted: what
// cannot be read is left to the decoder.
TEST(HeaderSize, IsNothingForADamagedOrForeignHeader)
{
    ScratchFolder folder;
    // The binary entries pass their length because they contain zero bytes, at which a plain
    // literal would end. The first stops after 18 bytes, two into the width; the second states
    // width 0 and height 7; the JPEG ends without a segment that gives a size. Its literal is
    // split before "ab" because those letters would otherwise be read as part of the hex escape.
    const std::pair<const char*, std::string> files[] = {
        {"short.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0", 18)},
        {"zero.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\x07", 24)},
        {"nosof.jpg", std::string("\xff\xd8\xff\xe0\0\x04" "ab\xff\xd9", 10)},
        {"words.pgm", "P5\n# a comment\nwide high\n255\n"},
        {"text.png", "not an image"},
    };
    for (const auto& [name, bytes] : files) {
        folder.write_bytes(name, bytes);
        EXPECT_FALSE(header_size(folder.file(name))) << name;
    }
    // The comment holds a plausible size of its own, so reading 13 x 7 shows that the comment line
    // and the leading spaces were skipped.
    folder.write_bytes("comment.pgm", "P5\n# 3 3\n  13 7\n255\n");
    EXPECT_EQ(header_size(folder.file("comment.pgm")), cv::Size(13, 7));
    EXPECT_FALSE(header_size(folder.file("missing.png")));
}

}  // namespace
