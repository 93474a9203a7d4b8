#pragma once

// Two whole sets of settings, A and B, saved over a starting file by the
// save tests, and every version of the file such saves can leave.

#include "Programs.h"
#include "RemoteError.h"
#include "settings/LockRetry.h"
#include "settings/RemoteSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace savesets {

// The save helper (tests/save_helper.cpp), built beside the tests.
inline QString helper()
{
    return siblingProgram("save_helper");
}

inline bool runningAsRoot()
{
#ifdef _WIN32
    return false;
#else
    return geteuid() == 0;
#endif
}

inline const QByteArray Start = "; settings of the save tests\r\n[Other]\r\nkeep=me\r\n[Box1]\r\nLabel=Start\r\n"
                                "IP=192.0.2.1\r\n[Buttons]\r\nName1=Zero\r\n; tail comment\r\n";

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's bytes; null when there is no file to read.
inline QByteArray readFile(const QString &path, qint64 most = -1)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return most < 0 ? f.readAll() : f.read(most);
}

inline const char *statusName(SettingsFile::Status status)
{
    switch (status) {
    case SettingsFile::Status::Read: return "Read";
    case SettingsFile::Status::Missing: return "Missing";
    case SettingsFile::Status::Busy: return "Busy";
    case SettingsFile::Status::Unreadable: return "Unreadable";
    }
    return "?";
}

// How long a helper or a test waits for another program's lock, blocking
// (it has no window to keep going): as the window waits, where the wait is
// what is tested, or patiently, where it is what racing saves leave and a
// loaded machine must not turn a slow turn into a failure.
enum class Wait { AsTheWindow, Patiently };

template <typename Step>
void untilUnlocked(Step step, Wait wait = Wait::AsTheWindow)
{
    const QDeadlineTimer deadline(wait == Wait::AsTheWindow ? LockRetry::WaitMs : 120000);
    while (!step(deadline.hasExpired() ? OnBusy::Fail : OnBusy::TryAgain))
        QThread::msleep(LockRetry::RetryMs);
}

// A read that may find another program's lock, waited for: its last
// answer, the first that is not busy unless the wait ran out.
template <typename Read, typename Busy>
auto readingWaiting(Read read, Busy isBusy, Wait wait)
{
    decltype(read(OnBusy::Fail)) result{};
    untilUnlocked(
        [&](OnBusy onBusy) {
            result = read(onBusy);
            return !isBusy(result);
        },
        wait);
    return result;
}

inline SettingsFile::Contents readWaiting(const SettingsFile &file, Wait wait = Wait::AsTheWindow)
{
    return readingWaiting([&](OnBusy onBusy) { return file.read(onBusy); },
                          [](const SettingsFile::Contents &c) { return c.status == SettingsFile::Status::Busy; }, wait);
}

inline void writeWaiting(SettingsFile &file, const QList<IniText::Entry> &entries, Wait wait = Wait::AsTheWindow)
{
    untilUnlocked([&](OnBusy onBusy) { return file.write(entries, onBusy); }, wait);
}

inline SettingsFile::Status loadWaiting(RemoteSettings &settings, Wait wait = Wait::AsTheWindow)
{
    return readingWaiting([&](OnBusy onBusy) { return settings.load(onBusy); },
                          [](SettingsFile::Status s) { return s == SettingsFile::Status::Busy; }, wait);
}

inline RemoteSettings::Reading readAgainWaiting(RemoteSettings &settings, Wait wait = Wait::AsTheWindow)
{
    return readingWaiting([&](OnBusy onBusy) { return settings.readAgain(onBusy); },
                          [](RemoteSettings::Reading r) { return r == RemoteSettings::Reading::Busy; }, wait);
}

inline void saveWaiting(RemoteSettings &settings, const BoxRows &boxes, const UserButtonRows &buttons,
                        Wait wait = Wait::AsTheWindow, const KeySet &changed = KeySet().set())
{
    untilUnlocked([&](OnBusy onBusy) { return settings.save(boxes, buttons, onBusy, changed); }, wait);
}

// Set A or B, as the dialog's rows.
struct Rows {
    BoxRows boxes;
    UserButtonRows buttons;
};

inline Rows rowsOf(char which)
{
    Rows rows;
    for (int n = 0; n < BoxCount; ++n)
        rows.boxes[n] = {QByteArray(1 + n, which) + " box",
                         "192.0.2." + QByteArray::number(10 * n + (which == 'A' ? 1 : 2))};
    for (int n = 0; n < UserButtonCount; ++n)
        rows.buttons[n] = {QByteArray(3 + n, which), QByteArray::number(which == 'A' ? 100 + n : -n)};
    return rows;
}

// The rows the settings dialog shows for what memory holds: every text as
// it is, the codes as decimal text.
inline Rows rowsShown(const RemoteSettings &settings)
{
    Rows rows;
    for (int n = 1; n <= BoxCount; ++n)
        rows.boxes[n - 1] = settings.box(n);
    for (int n = 1; n <= UserButtonCount; ++n)
        rows.buttons[n - 1] = {settings.userButton(n).name, QByteArray::number(settings.userButton(n).code)};
    return rows;
}

inline void save(RemoteSettings &settings, char which, Wait wait = Wait::AsTheWindow)
{
    const Rows rows = rowsOf(which);
    saveWaiting(settings, rows.boxes, rows.buttons, wait);
}

// Start, then A or B saved whole over any earlier version.
inline QSet<QByteArray> wholeVersions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    QSet<QByteArray> versions = {Start};
    if (!writeFile(path, Start))
        return versions;
    RemoteSettings settings{SettingsFile(path)};
    loadWaiting(settings);
    // After A, B and A again, every save only rewrites lines in place.
    for (char which : {'A', 'B', 'A'}) {
        save(settings, which);
        versions.insert(readFile(path));
    }
    return versions;
}

}  // namespace savesets
