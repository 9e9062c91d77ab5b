#include "display.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/highgui.hpp>
#include <xcb/xcb.h>

namespace stereo::app {

namespace {

bool platform_other_than_x()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strncmp(platform, "xcb", 3) != 0;
}

// How long the X server has to answer. A server that accepts the
// connection but never answers would otherwise hang the run before the
// window, and xcb_connect has no time limit of its own.
const int probe_limit_ms = 3000;

// Whether `child` exits with status 0 within `limit_ms`; a child still
// running then is killed.
bool child_succeeds_within(pid_t child, int limit_ms)
{
    const int step_ms = 10;
    int status = 0;
    for (int waited = 0;; waited += step_ms) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;
        if (waited >= limit_ms) break;
        usleep(step_ms * 1000);
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// The connection is tried in a child process, which can be abandoned.
bool x_server_reachable()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        xcb_connection_t* connection = xcb_connect(display, nullptr);
        _exit(xcb_connection_has_error(connection) == 0 ? 0 : 1);
    }
    return child_succeeds_within(child, probe_limit_ms);
}

}  // namespace

bool display_available()
{
    return platform_other_than_x() || x_server_reachable();
}

bool show_until_key(const cv::Mat& image, const char* title)
{
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        cv::namedWindow(title, cv::WINDOW_AUTOSIZE);
        cv::imshow(title, image);
        cv::waitKey(0);
        cv::destroyAllWindows();
        // No exit handlers: they belong to the parent's run.
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace stereo::app
