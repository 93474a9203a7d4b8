#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The settings file lives beside the program: its full path with the
// extension replaced by ".ini" (appended when the name has none).
QString settingsFilePath(const QString &executablePath);
QString defaultSettingsFilePath();

// The INI file on disk, opened for every read or write and closed at once.
class SettingsFile
{
public:
    explicit SettingsFile(const QString &path);
    virtual ~SettingsFile();

    const QString &path() const { return path_; }

    // The whole file; empty when it is missing or cannot be read.
    virtual QByteArray read() const;

    // Sets one key. The file on disk is always either the old or the new
    // version, never a torn one. Throws RemoteError "Unable to write to
    // <path>" when the file cannot be written.
    virtual void writeKey(QByteArrayView section, QByteArrayView key, QByteArrayView value);

private:
    [[noreturn]] void failWrite() const;

    QString path_;
};
