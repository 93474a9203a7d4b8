#include "RemoteError.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

QString withFinalPeriod(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void tellWhy(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
#ifdef _WIN32
    OutputDebugStringW(reinterpret_cast<const wchar_t *>((line + QLatin1Char('\n')).utf16()));
#endif
}
