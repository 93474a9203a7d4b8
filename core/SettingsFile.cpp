#include "SettingsFile.h"

#include "FileLayer.h"
#include "RemoteError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include <optional>

namespace {

// A save takes well under a second; a lock older than this was left behind.
constexpr int StaleLockMs = 10000;
constexpr int LockWaitMs = 2000;

// Saves hold it from reading the file to renaming its replacement over it,
// so that another program's save, or its new sections, are not lost.
bool lockBeside(QLockFile &lock)
{
    // Tried every few milliseconds: QLockFile's own waiting backs off to
    // seconds, and would lose to a program that saves again and again.
    lock.setStaleLockTime(StaleLockMs);
    const QDeadlineTimer deadline(LockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString lockPath(const QString &path)
{
    return path + QLatin1String(".lock");
}

std::optional<SettingsFile::Contents> readRegularFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asked for no more than there is: a buffer of the bound would be
    // allocated whole for every read.
    SettingsFile::Contents contents;
    contents.bytes = file.read(qMin(file.size(), SettingsFile::MaxSize));
    contents.whole = file.read(1).isEmpty();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
}

}  // namespace

QString settingsFilePath(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    const QString folder = executablePath.left(executablePath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot >= 0 ? name.left(dot) : name) + QLatin1String(".ini");
}

std::optional<QByteArray> savedBytes(const QByteArray &old, const QList<IniText::Entry> &entries)
{
    const auto breaksLines = [](const QByteArray &text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    for (const IniText::Entry &e : entries) {
        if (breaksLines(e.section) || breaksLines(e.key) || breaksLines(e.value))
            return std::nullopt;
    }
    return IniText::withEntries(old, entries);
}

SettingsFile::SettingsFile(const QString &path, const QString &shownPath)
    : path_(path), shownPath_(shownPath.isEmpty() ? QDir::toNativeSeparators(path) : shownPath)
{
}

SettingsFile::~SettingsFile() = default;

std::unique_ptr<SettingsFile> SettingsFile::besideProgram()
{
    const filelayer::ProgramPath program = filelayer::programPath();
    if (program.usable.isEmpty())
        return std::make_unique<SettingsFile>(QString(), QStringLiteral("the settings file"));
    return std::make_unique<SettingsFile>(settingsFilePath(program.usable), settingsFilePath(program.shown));
}

SettingsFile::Contents SettingsFile::read() const
{
    if (path_.isEmpty() || !QFileInfo(path_).isFile())
        return {};
    // Elsewhere a rename never shows a reader a torn file, so only where an
    // open file blocks a save does a read wait for it (and, without a lock,
    // in a read-only folder, read all the same).
    QLockFile lock(lockPath(path_));
    if (filelayer::OpenFilesBlockReplacement)
        lockBeside(lock);
    return readRegularFile(path_).value_or(Contents());
}

void SettingsFile::failWrite() const
{
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

void SettingsFile::write(const QList<IniText::Entry> &entries)
{
    if (path_.isEmpty())
        failWrite();

    QLockFile lock(lockPath(path_));
    if (!lockBeside(lock))
        failWrite();

    const QFileInfo info(path_);
    QByteArray old;
    if (info.exists()) {
        // A file without write permission says "leave me alone", to root
        // too; and what cannot be read whole must not be replaced by less.
        const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        if (!info.isFile() || !info.isWritable() || !(info.permissions() & writable))
            failWrite();
        const std::optional<Contents> contents = readRegularFile(path_);
        if (!contents || !contents->whole)
            failWrite();
        old = contents->bytes;
    }
    const std::optional<QByteArray> bytes = savedBytes(old, entries);
    if (!bytes)
        failWrite();
    replace(*bytes, info.exists());
}

void SettingsFile::replace(const QByteArray &bytes, bool keepOwner)
{
    // Written unbuffered, so that every short write shows at once, and
    // flushed to the disk before the rename, so that a crash leaves the old
    // file or the new one. QSaveFile gives the replacement the old file's
    // permissions; the owner is ours to keep.
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failWrite();
    if (out.write(bytes) != bytes.size() || (keepOwner && !filelayer::takeOwner(out.handle(), path_))
        || !filelayer::syncToDisk(out.handle())) {
        out.cancelWriting();
        failWrite();
    }
    if (!out.commit())
        failWrite();
}
