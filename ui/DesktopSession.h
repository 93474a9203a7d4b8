#pragma once

#include <vector>

// The program's arguments for QApplication, with the window system it is
// to use where Qt would choose a worse one: on a Wayland desktop that has
// an X server too (XWayland, DISPLAY set), the X server, where the window
// manager centres the remote, keeps its frame fixed and keeps it above the
// other windows when asked; a Wayland window can ask the compositor for
// neither a place nor "keep above". A window system the user names
// (QT_QPA_PLATFORM, -platform) is Qt's to honour; without an X server Qt
// chooses. Ends with a null pointer, as argv does; lives as long as the
// application.
std::vector<char *> withWindowSystem(int argc, char **argv);
