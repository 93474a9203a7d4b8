#pragma once

// Programs built beside the running one: a test's helpers, a bench's parts.

#include <QCoreApplication>
#include <QString>

inline QString siblingProgram(const char *name)
{
#ifdef _WIN32
    const QLatin1String suffix(".exe");
#else
    const QLatin1String suffix("");
#endif
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name) + suffix;
}
