#include "display.h"

#include <cstdlib>
#include <cstring>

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
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

}  // namespace

bool display_available()
{
    return platform_other_than_x() || x_server_reachable();
}
