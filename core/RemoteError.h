#pragma once

#include <QString>

#include <stdexcept>

// An error meant for the user: its message is shown as it stands by the
// application's error handler.
class RemoteError : public std::runtime_error
{
public:
    explicit RemoteError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The text the error handler shows: the message with a "." appended when
// its last character sorts after "." (so "Connection Failed." but
// "10054:Connection reset by peer." and "Done!" as it is).
QString withFinalPeriod(const QString &message);

// Says what lies behind an error, for whoever looks rather than the user:
// one line on the standard error, and on Windows in the debug output too
// (a program without a console has no standard error to see).
void tellWhy(const QString &line);
