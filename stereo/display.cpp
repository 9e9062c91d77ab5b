/*
 * Finds out whether a window can open, from the platform setting or a trial connection to the X
 * server, and shows an image in a forked child, so that an abort in the window library ends the
 * child alone.
 */
#include "display.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/highgui.hpp>
#include <xcb/xcb.h>

namespace {

bool platform_other_than_x()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strncmp(platform, "xcb", 3) != 0;
}

bool x_server_reachable()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    // xcb_connect returns an object even on failure, so the error is asked for and the object is
    // released either way.
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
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
    // A child ended by a signal, as by abort(), has not exited normally and gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
