#include "SettingsFile.h"

#include "IniText.h"
#include "RemoteError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString settingsFilePath(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    const QString folder = executablePath.left(executablePath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot >= 0 ? name.left(dot) : name) + QLatin1String(".ini");
}

QString defaultSettingsFilePath()
{
    return settingsFilePath(QCoreApplication::applicationFilePath());
}

SettingsFile::SettingsFile(const QString &path) : path_(path) {}

SettingsFile::~SettingsFile() = default;

QByteArray SettingsFile::read() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void SettingsFile::failWrite() const
{
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path_)));
}

void SettingsFile::writeKey(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    QByteArray old;
    const QFileInfo info(path_);
    if (info.exists()) {
        // The replacement goes in by rename, which a read-only file would not
        // stop; and content we cannot read must not be replaced by less.
        if (info.isDir() || !info.isWritable())
            failWrite();
        QFile in(path_);
        if (!in.open(QIODevice::ReadOnly))
            failWrite();
        old = in.readAll();
        if (in.error() != QFileDevice::NoError)
            failWrite();
    }

    const IniText::Edit edit = IniText(old).editFor(section, key, value);
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly))
        failWrite();
    const qsizetype tail = old.size() - edit.end;
    if (out.write(old.constData(), edit.begin) != edit.begin
        || out.write(edit.text) != edit.text.size()
        || out.write(old.constData() + edit.end, tail) != tail) {
        out.cancelWriting();
        failWrite();
    }
    if (!out.commit())
        failWrite();
}
