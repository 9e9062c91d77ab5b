// Whether the result window can be opened at all.
#ifndef STEREO_DISPLAY_H
#define STEREO_DISPLAY_H

/// True when a window can be shown. OpenCV's Qt window backend aborts the
/// whole process when it finds no display, so this is asked first: it
/// connects to the X server named by DISPLAY, the one the backend would
/// use. A QT_QPA_PLATFORM naming another platform is the user's explicit
/// choice and is trusted.
bool display_available();

#endif
