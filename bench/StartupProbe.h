#pragma once

#include "Clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Peak resident memory in KiB. Linux keeps ru_maxrss across exec, so a
// child started from a big bench would report the bench's; VmHWM is the
// process's own.
inline long peakRssKiB()
{
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long kib = -1;
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                kib = std::atol(line + 6);
        }
        std::fclose(status);
        if (kib >= 0)
            return kib;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Watches a window's first paint, prints when it happened and the peak
// memory so far, and ends the program.
class StartupProbe : public QObject
{
public:
    explicit StartupProbe(QWidget *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            auto *window = static_cast<QWidget *>(watched);
            QMetaObject::invokeMethod(
                window,
                [] {
                    // After the paint itself has finished.
                    std::printf("%lld %ld\n", static_cast<long long>(nowNs()), peakRssKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool done_ = false;
};
