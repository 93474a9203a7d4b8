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
// Patiently: long enough for racing savers on a loaded, emulated machine.
constexpr int PatientMs = 120000;

template <typename Step>
void untilUnlocked(Step step, Wait wait = Wait::AsTheWindow)
{
    const QDeadlineTimer deadline(wait == Wait::AsTheWindow ? LockRetry::WaitMs : PatientMs);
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

// A save of these entries whatever the file holds, as another program's
// writer would make it.
inline bool writeEntries(SettingsFile &file, const QList<IniText::Entry> &entries, OnBusy onBusy)
{
    return file.write([&entries](const IniText *) { return entries; }, onBusy).has_value();
}

inline void writeWaiting(SettingsFile &file, const QList<IniText::Entry> &entries, Wait wait = Wait::AsTheWindow)
{
    untilUnlocked([&](OnBusy onBusy) { return writeEntries(file, entries, onBusy); }, wait);
}

// As the window reads the file, at start and for "Settings...".
inline RemoteSettings::Reading readAgainWaiting(RemoteSettings &settings, Wait wait = Wait::AsTheWindow)
{
    return readingWaiting([&](OnBusy onBusy) { return settings.readAgain(onBusy); },
                          [](RemoteSettings::Reading r) { return r == RemoteSettings::Reading::Busy; }, wait);
}

inline void saveWaiting(RemoteSettings &settings, const KeyTexts &typed, Wait wait = Wait::AsTheWindow,
                        const KeySet &changed = KeySet().set())
{
    untilUnlocked([&](OnBusy onBusy) { return settings.save(typed, onBusy, changed); }, wait);
}

// Set A or B, as the dialog's cells: box n's label "A box", "AA box" ...
// and address 192.0.2.1, .11 ... (B: .2, .12 ...); button n's name "AAA",
// "AAAA" ... and code 100, 101 ... (B: 0, -1 ...).
inline KeyTexts textsOf(char which)
{
    KeyTexts texts;
    for (int n = 1; n <= BoxCount; ++n) {
        texts[size_t(keyOf(Slot::BoxLabel, n))] = QByteArray(n, which) + " box";
        texts[size_t(keyOf(Slot::BoxAddress, n))] =
            "192.0.2." + QByteArray::number(10 * (n - 1) + (which == 'A' ? 1 : 2));
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        texts[size_t(keyOf(Slot::ButtonName, n))] = QByteArray(2 + n, which);
        texts[size_t(keyOf(Slot::ButtonCode, n))] = QByteArray::number(which == 'A' ? 99 + n : 1 - n);
    }
    return texts;
}

inline void save(RemoteSettings &settings, char which, Wait wait = Wait::AsTheWindow)
{
    saveWaiting(settings, textsOf(which), wait);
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
    readAgainWaiting(settings);
    // After A, B and A again, every save only rewrites lines in place.
    for (char which : {'A', 'B', 'A'}) {
        save(settings, which);
        versions.insert(readFile(path));
    }
    return versions;
}

}  // namespace savesets
