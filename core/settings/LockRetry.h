#pragma once

#include "SettingsFile.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Runs a step that may find another program's lock on the settings file:
// at once, then from the event loop every few milliseconds while it finds
// the lock taken, for 2 s at the most, the last try told so. The thread
// goes on with its events meanwhile: nothing sleeps, nothing nests.
class LockRetry : public QObject
{
    Q_OBJECT

public:
    static constexpr int WaitMs = 2000;
    static constexpr int RetryMs = 10;

    // True when the step is over, done or failed; told OnBusy::Fail, it
    // must be over. It must not throw, nor delete its LockRetry at once.
    using Step = std::function<bool(OnBusy)>;

    explicit LockRetry(QObject *parent = nullptr);

    // Runs the step now, and again later while it is not over; a step
    // still waiting is dropped.
    void start(Step step);
    void cancel();
    bool waiting() const { return timer_.isActive(); }

private:
    void tryAgain();

    QTimer timer_;
    QDeadlineTimer deadline_;
    Step step_;
};
