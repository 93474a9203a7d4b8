/*
 * Tries a step inside start() and hands it to the repeating timer only if it is not over.
 */
#include "LockRetry.h"

LockRetry::LockRetry(QObject *parent) : QObject(parent)
{
    timer_.setInterval(RetryMs);
    connect(&timer_, &QTimer::timeout, this, &LockRetry::tryAgain);
}

void LockRetry::start(Step step)
{
    cancel();
    deadline_.setRemainingTime(WaitMs);
    if (step(OnBusy::TryAgain))
        return;
    step_ = std::move(step);
    timer_.start();
}

void LockRetry::cancel()
{
    timer_.stop();
    step_ = nullptr;
}

void LockRetry::tryAgain()
{
    // Checked before the step runs, so a try begun just before expiry can still be followed by one
    // told Fail.
    const OnBusy onBusy = deadline_.hasExpired() ? OnBusy::Fail : OnBusy::TryAgain;
    // A copy: the step may cancel, which drops the stored one.
    const Step step = step_;
    if (step(onBusy) || onBusy == OnBusy::Fail)
        cancel();
}
