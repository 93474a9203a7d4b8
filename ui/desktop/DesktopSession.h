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

// Held while QApplication is made: where no window system can be reached,
// Qt ends the program with an abort and a core, after a few lines of its
// own. Instead the program then says in one line what it looked for, and
// exits with status 1. What Qt says otherwise meanwhile is passed on once
// the application is there.
class WindowSystemGuard
{
public:
    WindowSystemGuard();
    ~WindowSystemGuard();
    WindowSystemGuard(const WindowSystemGuard &) = delete;
    WindowSystemGuard &operator=(const WindowSystemGuard &) = delete;
};
