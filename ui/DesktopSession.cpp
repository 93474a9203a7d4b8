#include "DesktopSession.h"

#include <QtGlobal>

#include <cstring>

std::vector<char *> withWindowSystem(int argc, char **argv)
{
    std::vector<char *> arguments(argv, argv + argc);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    bool named = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        named = named || !std::strcmp(argv[i], "-platform");
    if (!named && !qEnvironmentVariableIsEmpty("DISPLAY") && argc > 0) {
        // Wayland only where the X server cannot be reached after all.
        static char option[] = "-platform";
        static char systems[] = "xcb;wayland";
        arguments.insert(arguments.begin() + 1, {option, systems});
    }
#endif
    arguments.push_back(nullptr);
    return arguments;
}
