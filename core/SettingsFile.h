#pragma once

#include "IniText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The settings file lives beside the program: its full path with the
// extension replaced by ".ini" (appended when the name has none).
QString settingsFilePath(const QString &executablePath);

// What a save makes of the file's bytes: the entries written as that many
// key writes would. Nothing when a name or value holds CR or LF, which
// would add lines, or NUL, which ends the text for the Windows side; and
// nothing when the result is larger than a read takes (MaxSize), as the
// next start would lose its end.
std::optional<QByteArray> savedBytes(const QByteArray &old, const QList<IniText::Entry> &entries);

// The INI file on disk, opened for every read or write and closed at once.
class SettingsFile
{
public:
    // Far more than any settings file holds, small enough that reading one
    // whole (and a save holding the old and the new bytes) cannot exhaust
    // memory, whatever the path leads to.
    static constexpr qint64 MaxSize = 64 << 20;

    // shownPath is the path as messages show it (path itself by default).
    explicit SettingsFile(const QString &path, const QString &shownPath = QString());

    // The file beside the running program.
    static SettingsFile besideProgram();

    const QString &path() const { return path_; }
    const QString &shownPath() const { return shownPath_; }

    struct Contents {
        QByteArray bytes;  // empty when the file is missing or cannot be read
        bool whole = true;  // false when the file is larger than MaxSize
    };

    // Only a regular file is read (links followed): a FIFO, a device or a
    // folder reads as empty at once.
    Contents read() const;

    // Writes the entries as that many key writes would, into the file as it
    // is now (links followed). Where it can, as one replacement: the file
    // on disk is either the old or the new version, never a mix or a torn
    // one, and a lock beside it keeps two programs from saving at once.
    // Where a replacement cannot be made or would part the file from its
    // other names (a folder that takes no new files, a file with more than
    // one hard link), the file is rewritten in place under a lock on
    // itself, its old bytes put back if the rewrite fails part-way.
    // Throws RemoteError "Unable to write to <path>" and leaves the file as
    // it was when anything fails, when the file is read-only or not a
    // regular file, when it or the result is too large to be read whole,
    // or when a name or value holds CR, LF or NUL.
    void write(const QList<IniText::Entry> &entries);

private:
    [[noreturn]] void failWrite() const;
    void replace(const QString &target, const QByteArray &bytes, bool keepOwner);
    void writeInPlace(const QString &target, const QList<IniText::Entry> &entries);

    QString path_;
    QString shownPath_;
};
