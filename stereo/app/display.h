// Whether the result window can be opened at all, and showing it.
#ifndef STEREO_DISPLAY_H
#define STEREO_DISPLAY_H

#include <opencv2/core.hpp>

namespace stereo::app {

/// True when a window can be shown. OpenCV's Qt window backend aborts the
/// whole process when it finds no display, so this is asked first: it
/// connects to the X server named by DISPLAY, the one the backend would
/// use; a server that does not answer within 3 seconds counts as none. A
/// QT_QPA_PLATFORM naming another platform is the user's explicit choice
/// and is trusted.
bool display_available();

/// Shows `image` in a window titled `title` until a key is pressed; false
/// when the window could not be shown. The window lives in a child process
/// with standard error silenced: the window system can still fail after
/// the display check (Qt aborts when a platform plugin cannot start or a
/// second connection is refused, and reports on standard error first), and
/// such a failure must end neither the program nor its report. Standard
/// output must be flushed before the call.
bool show_until_key(const cv::Mat& image, const char* title);

}  // namespace stereo::app

#endif
