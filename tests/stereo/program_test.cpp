// The program run as a whole, in a scratch folder, without a display.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "address_sanitizer.h"
#include "oracle_run.h"
#include "program_runner.h"
#include "stereogram.h"

namespace {

const std::string program = STEREO_PROGRAM;
const std::string low_limit_program = STEREO_LOW_LIMIT_PROGRAM;

const std::string hierarchy_lines =
    "0\n16\n8 \n24 \n4 20 \n12 28 \n2 10 18 26 \n6 14 22 30 \n1 5 9 13 17 21 25 29 \n3 7 11 15 19 23 27 31 \n";
const std::string load_failure = "\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE5\xA4\xB1\xE6\x95\x97\n";
const std::string headless_line = "stereo: no display, so result.bmp is saved without showing it\n";

std::string size_lines(int W, int H)
{
    return std::to_string(W) + " " + std::to_string(W) + "\n" + std::to_string(H) + " " + std::to_string(H) + "\n";
}

// "%f\n" of a non-negative number: digits, a point, six digits.
bool is_time_line(const std::string& line)
{
    const std::size_t point = line.find('.');
    if (point == 0 || point == std::string::npos || line.size() != point + 8 || line.back() != '\n') return false;
    for (std::size_t k = 0; k + 1 < line.size(); k++)
        if (k != point && !std::isdigit(static_cast<unsigned char>(line[k]))) return false;
    return true;
}

// Standard output without its last line, which must be the processor time.
std::string without_time_line(const std::string& out)
{
    const std::size_t end = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const std::string last = end == std::string::npos ? out : out.substr(end + 1);
    EXPECT_TRUE(is_time_line(last)) << "time line: " << last;
    return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

unsigned little_endian(const std::string& bytes, std::size_t at, int count)
{
    unsigned value = 0;
    for (int k = count - 1; k >= 0; k--) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// An 8-bit BMP with a grey palette: one byte per pixel, palette entry g = (g, g, g).
void expect_grey_bmp(const std::string& path)
{
    const std::string bytes = read_bytes(path);
    ASSERT_GT(bytes.size(), 54u + 1024u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(little_endian(bytes, 28, 2), 8u) << "bits per pixel";
    for (unsigned g = 0; g < 256; g++)
        ASSERT_EQ(little_endian(bytes, 54 + 4 * g, 3), g * 0x010101u) << "palette entry " << g;
    EXPECT_EQ(cv::imread(path, cv::IMREAD_UNCHANGED).type(), CV_8UC1);
}

Stereogram small_stereogram()
{
    return random_dot_stereogram(37, 23, 2, {{12, 6, 30, 18, 7}}, 11);
}

struct StereogramCase {
    const char* name;
    int W, H, background;
    std::vector<DepthPlane> planes;
    unsigned seed;
};

const StereogramCase stereogram_cases[] = {
    {"Small37x23", 37, 23, 2, {{12, 6, 30, 18, 7}}, 11},
    {"ThreeDepths64x48", 64, 48, 3, {{20, 8, 56, 40, 12}, {36, 16, 50, 30, 21}}, 12},
};

class RunOfStereogram : public ::testing::TestWithParam<StereogramCase> {};

TEST_P(RunOfStereogram, MatchesAnIndependentRecomputationLineByLineAndPixelByPixel)
{
    const StereogramCase& c = GetParam();
    const Stereogram s = random_dot_stereogram(c.W, c.H, c.background, c.planes, c.seed);
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const ProgramRun run = run_program(program, folder);
    const OracleRun oracle = recompute_run(s.left, s.right);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, headless_line);
    EXPECT_EQ(without_time_line(run.out), hierarchy_lines + size_lines(c.W, c.H) + oracle.energy_lines);
    ASSERT_GT(oracle.energy_lines.size(), 2 * 10 * std::string("E=1000000\n").size()) << "a single sweep";

    expect_grey_bmp(folder.file("result.bmp"));
    const cv::Mat result = cv::imread(folder.file("result.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(result.size(), cv::Size(c.W, c.H));
    for (int y = 0; y < c.H; y++)
        for (int x = 0; x < c.W; x++)
            ASSERT_EQ(result.at<unsigned char>(y, x), (oracle.labels[y * c.W + x] * 255) >> 5) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Stereograms, RunOfStereogram, ::testing::ValuesIn(stereogram_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, WithoutAnyAcceptedMoveSweepsOnceAndWritesABlackMap)
{
    // Eight rows leave every window outside the images: each of the 100000
    // pixels costs 10000 at every label, so every cut equals the starting
    // energy 1000000000 and none is below it.
    const int W = 12500, H = 8;
    const cv::Mat image(H, W, CV_8UC1, cv::Scalar(90));
    ScratchFolder folder;
    folder.write_image("leftb.bmp", image);
    folder.write_image("rightb.bmp", image);
    const ProgramRun run = run_program(program, folder);

    EXPECT_EQ(run.status, 0);
    std::string sweep;
    for (int lv = 0; lv < 10; lv++) sweep += "E=1000000000\n";
    EXPECT_EQ(without_time_line(run.out), hierarchy_lines + size_lines(W, H) + sweep + "\n");
    const cv::Mat result = cv::imread(folder.file("result.bmp"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(result.size(), cv::Size(W, H));
    EXPECT_EQ(cv::countNonZero(result), 0);
}

TEST(Run, ReadsColourFilesAsGrey)
{
    const Stereogram s = small_stereogram();
    ScratchFolder grey, colour;
    grey.write_image("leftb.bmp", s.left);
    grey.write_image("rightb.bmp", s.right);
    cv::Mat left_colour, right_colour;
    cv::merge(std::vector<cv::Mat>(3, s.left), left_colour);
    cv::merge(std::vector<cv::Mat>(3, s.right), right_colour);
    colour.write_image("leftb.bmp", left_colour);
    colour.write_image("rightb.bmp", right_colour);

    const ProgramRun grey_run = run_program(program, grey), colour_run = run_program(program, colour);
    EXPECT_EQ(colour_run.status, 0);
    EXPECT_EQ(without_time_line(colour_run.out), without_time_line(grey_run.out));
    EXPECT_EQ(read_bytes(colour.file("result.bmp")), read_bytes(grey.file("result.bmp")));
}

TEST(Run, WithoutADisplaySavesTheMapAndSaysSoOnce)
{
    // No DISPLAY at all, and one that names a display nobody serves.
    for (const char* display : {static_cast<const char*>(nullptr), ":64999"}) {
        const Stereogram s = small_stereogram();
        ScratchFolder folder;
        folder.write_image("leftb.bmp", s.left);
        folder.write_image("rightb.bmp", s.right);
        const ProgramRun run = run_program(program, folder, {{"DISPLAY", display}});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, headless_line);
        without_time_line(run.out);
        EXPECT_TRUE(folder.exists("result.bmp"));
    }
}

// A TCP socket on 127.0.0.1 at the port of an X display (6000 + N) that
// accepts connections into its backlog and never answers, as a hung X
// server would. Closed at the end of its life.
class SilentXServer {
public:
    SilentXServer()
    {
        for (int n = 100; n < 400 && display_.empty(); n++) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0)
                display_ = "127.0.0.1:" + std::to_string(n);
            else close(fd_);
        }
    }
    ~SilentXServer()
    {
        if (!display_.empty()) close(fd_);
    }
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;

    /// The DISPLAY value that names it; empty when no port was free.
    const std::string& display() const { return display_; }

private:
    int fd_ = -1;
    std::string display_;
};

TEST(Run, AnXServerThatNeverAnswersCountsAsNoDisplay)
{
    const SilentXServer server;
    ASSERT_FALSE(server.display().empty()) << "no free X display port on 127.0.0.1";
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const ProgramRun run = run_program(program, folder, {{"DISPLAY", server.display().c_str()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, headless_line);
    without_time_line(run.out);
    expect_grey_bmp(folder.file("result.bmp"));
}

enum class Input { image, missing, not_an_image, truncated_bmp, truncated_png, truncated_jpeg, fifo, endless_device };

struct LoadFailureCase {
    const char* name;
    Input left, right;
};

const LoadFailureCase load_failure_cases[] = {
    {"LeftMissing", Input::missing, Input::image},
    {"RightMissing", Input::image, Input::missing},
    {"BothMissing", Input::missing, Input::missing},
    {"LeftNotAnImage", Input::not_an_image, Input::image},
    {"RightTruncatedBmp", Input::image, Input::truncated_bmp},
    {"LeftTruncatedPng", Input::truncated_png, Input::image},
    {"RightTruncatedJpeg", Input::image, Input::truncated_jpeg},
    // Neither ever ends: reading them would hang the run.
    {"LeftIsAFifo", Input::fifo, Input::image},
    {"RightIsALinkToDevZero", Input::image, Input::endless_device},
};

void put_input(const ScratchFolder& folder, const std::string& name, Input input, const cv::Mat& image)
{
    std::vector<unsigned char> encoded;
    switch (input) {
    case Input::image: folder.write_image(name, image); return;
    case Input::missing: return;
    case Input::fifo:
        ASSERT_EQ(mkfifo(folder.file(name).c_str(), 0644), 0);
        return;
    case Input::endless_device: std::filesystem::create_symlink("/dev/zero", folder.file(name)); return;
    case Input::not_an_image: folder.write_bytes(name, "leftb and rightb are grey images\n"); return;
    case Input::truncated_bmp: cv::imencode(".bmp", image, encoded); break;
    case Input::truncated_png: cv::imencode(".png", image, encoded); break;
    case Input::truncated_jpeg: cv::imencode(".jpg", image, encoded); break;
    }
    // Cut inside the header: a JPEG cut only in its pixel data still decodes.
    folder.write_bytes(name, std::string(encoded.begin(), encoded.begin() + 60));
}

class LoadFailure : public ::testing::TestWithParam<LoadFailureCase> {};

TEST_P(LoadFailure, WritesOnlyTheMessageAndExitsWithStatus1)
{
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    put_input(folder, "leftb.bmp", GetParam().left, s.left);
    put_input(folder, "rightb.bmp", GetParam().right, s.right);
    const ProgramRun run = run_program(program, folder);
    ASSERT_EQ(load_failure.size(), 19u);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, load_failure);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(folder.exists("result.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, LoadFailure, ::testing::ValuesIn(load_failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, RefusesAPairOfDifferentSizesBeforeAnyOutput)
{
    const Stereogram s = small_stereogram();
    for (const cv::Rect right_part : {cv::Rect(0, 0, 36, 23), cv::Rect(0, 0, 37, 20)}) {
        ScratchFolder folder;
        folder.write_image("leftb.bmp", s.left);
        folder.write_image("rightb.bmp", s.right(right_part));
        const ProgramRun run = run_program(program, folder);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "stereo: leftb.bmp is 37x23 but rightb.bmp is " + std::to_string(right_part.width) + "x" +
                               std::to_string(right_part.height) + "; the pair must have one size\n");
        EXPECT_FALSE(folder.exists("result.bmp"));
    }
}

enum class Obstacle { folder_named_result, file_size_limit };

struct WriteFailureCase {
    const char* name;
    Obstacle obstacle;
    const char* reason;
};

// Root may write anywhere, so an unwritable file is made by its nature or by
// a resource limit, not by permissions. The limit stops the write halfway,
// as a full disk would; it also bounds the captured standard output.
const WriteFailureCase write_failure_cases[] = {
    {"ResultIsAFolder", Obstacle::folder_named_result, "Is a directory"},
    {"FileSizeLimit", Obstacle::file_size_limit, "File too large"},
};

class WriteFailure : public ::testing::TestWithParam<WriteFailureCase> {};

// A failed write leaves the folder as it was: an older result.bmp whole, no
// partial or temporary file.
TEST_P(WriteFailure, IsReportedWithStatus1AndNoTimeLine)
{
    const WriteFailureCase& c = GetParam();
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    ProcessLimits limits;
    const std::string older = "an older result";
    if (c.obstacle == Obstacle::folder_named_result) {
        std::filesystem::create_directory(folder.file("result.bmp"));
    } else {
        folder.write_bytes("result.bmp", older);
        limits.file_size = 1500;  // above the captured standard output, below the 1998-byte map
    }
    const auto before = std::distance(std::filesystem::directory_iterator(folder.path()), {});
    const ProgramRun run = run_program(program, folder, {}, limits);

    EXPECT_EQ(run.status, 1);
    // Nothing claims the map was saved.
    EXPECT_EQ(run.err, std::string("stereo: cannot write result.bmp: ") + c.reason + "\n");
    EXPECT_EQ(run.out, hierarchy_lines + size_lines(37, 23) + recompute_run(s.left, s.right).energy_lines);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), before);
    if (c.obstacle == Obstacle::file_size_limit) {
        EXPECT_EQ(read_bytes(folder.file("result.bmp")), older);
    }
}

// The map replaces a result.bmp that is a symbolic link; the file it points
// to (here the left input) stays as it was.
TEST(Run, ReplacesAResultThatIsALinkInsteadOfWritingThroughIt)
{
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const std::string left_bytes = read_bytes(folder.file("leftb.bmp"));
    std::filesystem::create_symlink("leftb.bmp", folder.file("result.bmp"));
    const ProgramRun run = run_program(program, folder);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(folder.file("leftb.bmp")), left_bytes);
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file("result.bmp")));
    expect_grey_bmp(folder.file("result.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Targets, WriteFailure, ::testing::ValuesIn(write_failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, StopsWhenACutCouldPassThe32BitLimit)
{
    // This build of the program has its limit lowered to STEREO_LOW_LIMIT;
    // the first move's cut could reach the sum of all data costs at disparity 0.
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const ProgramRun run = run_program(low_limit_program, folder);

    long long bound = 0;
    for (int y = 0; y < 23; y++)
        for (int x = 0; x < 37; x++) {
            bool inside = x >= 4 && x <= 32 && y >= 4 && y <= 18;
            int sum = 0;
            for (int j = -4; inside && j <= 4; j++)
                for (int i = -4; i <= 4; i++)
                    sum += std::abs(s.left.at<unsigned char>(y + j, x + i) - s.right.at<unsigned char>(y + j, x + i));
            bound += inside ? sum / 81 : 10000;
        }
    ASSERT_GT(bound, STEREO_LOW_LIMIT);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, hierarchy_lines + size_lines(37, 23));
    EXPECT_EQ(run.err, "stereo: image too large (37x23): a cut of the level 0 move could reach " +
                           std::to_string(bound) + ", beyond the 32-bit limit " + std::to_string(STEREO_LOW_LIMIT) +
                           "\n");
    EXPECT_FALSE(folder.exists("result.bmp"));
}

// A platform plugin that cannot start makes Qt report on standard error and
// abort after the display check has passed; the run still saves, reports in
// full and ends with one notice and status 0.
TEST(Run, WindowSystemFailureIsANoticeNotACrash)
{
    const Stereogram s = small_stereogram();
    ScratchFolder folder, runtime;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const ProgramRun run = run_program(
        program, folder,
        {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", runtime.path().c_str()}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "stereo: the window cannot be shown, so result.bmp is saved without showing it\n");
    EXPECT_EQ(without_time_line(run.out),
              hierarchy_lines + size_lines(37, 23) + recompute_run(s.left, s.right).energy_lines);
    expect_grey_bmp(folder.file("result.bmp"));
}

TEST(Run, FailsWhenStandardOutputCannotBeWritten)
{
    const Stereogram s = small_stereogram();
    ScratchFolder folder;
    folder.write_image("leftb.bmp", s.left);
    folder.write_image("rightb.bmp", s.right);
    const std::string err = folder.path() + ".err";
    const int raw =
        std::system(("cd " + folder.path() + " && env -u DISPLAY " + program + " >/dev/full 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(read_bytes(err), "stereo: cannot write the standard output\n");
    std::remove(err.c_str());
}

struct MemoryCase {
    const char* name;
    int side;                 // the pair is side x side
    long long address_space;  // bytes; the libraries alone take about 250 MB
};

// A 2000 x 2000 pair's cost table (256 MB) does not fit in 400 MB; a
// 1000 x 1000 pair's table does in 500 MB, its first move's network not.
const MemoryCase memory_cases[] = {
    {"CostTableDoesNotFit", 2000, 400LL << 20},
    {"MoveNetworkDoesNotFit", 1000, 500LL << 20},
};

class OutOfMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, IsOneLineAndStatus1)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    const MemoryCase& c = GetParam();
    cv::Mat image(c.side, c.side, CV_8UC1);
    cv::randu(image, 0, 256);
    ScratchFolder folder;
    folder.write_image("leftb.bmp", image);
    folder.write_image("rightb.bmp", image);
    ProcessLimits limits;
    limits.address_space = c.address_space;
    const ProgramRun run = run_program(program, folder, {}, limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stereo: out of memory\n");
    EXPECT_EQ(run.out, hierarchy_lines + size_lines(c.side, c.side));
    EXPECT_FALSE(folder.exists("result.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Limits, OutOfMemory, ::testing::ValuesIn(memory_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
