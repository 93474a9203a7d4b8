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

// Tried every few milliseconds: waiting in steps that back off to seconds
// would lose to a program that saves again and again.
template <typename TryLock>
bool retryFor(int ms, TryLock tryLock)
{
    const QDeadlineTimer deadline(ms);
    while (!tryLock()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// Saves that replace the file hold it from reading the file to renaming
// its replacement over it, so that another program's save, or its new
// sections, are not lost. PermissionError: the folder takes no new files.
QLockFile::LockError lockBeside(QLockFile &lock)
{
    lock.setStaleLockTime(StaleLockMs);
    QLockFile::LockError error = QLockFile::NoError;
    retryFor(LockWaitMs, [&] {
        lock.tryLock(0);
        error = lock.error();
        return error != QLockFile::LockFailedError;
    });
    return error;
}

// A lock on the open file itself, held while it lives: saves that rewrite
// the file in place hold it exclusively, reads shared.
class WholeFileLock
{
public:
    WholeFileLock(const QFile &file, bool exclusive) : fd_(file.handle())
    {
        held_ = retryFor(LockWaitMs, [&] { return filelayer::tryLockFile(fd_, exclusive); });
    }
    ~WholeFileLock()
    {
        if (held_)
            filelayer::unlockFile(fd_);
    }
    WholeFileLock(const WholeFileLock &) = delete;
    WholeFileLock &operator=(const WholeFileLock &) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_;
};

QString lockPath(const QString &path)
{
    return path + QLatin1String(".lock");
}

// The file a name leads to, its links followed as far as they go, so that
// every name of one file saves under one lock and the links stay links.
// Unlike a canonical path, it names the target even before that exists.
QString resolvedPath(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

std::optional<SettingsFile::Contents> readOpenFile(QFile &file)
{
    // Asked for no more than there is: a buffer of the bound would be
    // allocated whole for every read.
    SettingsFile::Contents contents;
    contents.bytes = file.read(qMin(file.size(), SettingsFile::MaxSize));
    contents.whole = file.read(1).isEmpty();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
}

std::optional<SettingsFile::Contents> readRegularFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readOpenFile(file);
}

// The file's bytes replaced by these from the start, cut to their length
// and flushed to the disk; false at the first error.
bool rewrite(QFile &file, const QByteArray &bytes)
{
    return file.seek(0) && file.write(bytes) == bytes.size() && file.resize(bytes.size())
           && filelayer::syncToDisk(file.handle());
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
    QByteArray bytes = IniText::withEntries(old, entries);
    if (bytes.size() > SettingsFile::MaxSize)
        return std::nullopt;
    return bytes;
}

SettingsFile::SettingsFile(const QString &path, const QString &shownPath)
    : path_(path), shownPath_(shownPath.isEmpty() ? QDir::toNativeSeparators(path) : shownPath)
{
}

SettingsFile SettingsFile::besideProgram()
{
    const filelayer::ProgramPath program = filelayer::programPath();
    if (program.usable.isEmpty())
        return SettingsFile(QString(), QStringLiteral("the settings file"));
    return SettingsFile(settingsFilePath(program.usable), settingsFilePath(program.shown));
}

SettingsFile::Contents SettingsFile::read() const
{
    if (path_.isEmpty() || !QFileInfo(path_).isFile())
        return {};
    // Elsewhere a rename never shows a reader a torn file, so only where an
    // open file blocks a replacement does a read wait for one (and, without
    // a lock, in a read-only folder, read all the same).
    std::optional<QLockFile> beside;
    if (filelayer::OpenFilesBlockReplacement) {
        beside.emplace(lockPath(resolvedPath(path_)));
        lockBeside(*beside);
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A save in place holds the file itself: waited for, 2 s at the most.
    const WholeFileLock shared(file, false);
    return readOpenFile(file).value_or(Contents());
}

void SettingsFile::failWrite() const
{
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

void SettingsFile::write(const QList<IniText::Entry> &entries)
{
    if (path_.isEmpty())
        failWrite();

    const QString target = resolvedPath(path_);
    const QFileInfo info(target);
    const bool exists = info.exists();
    // A file without write permission says "leave me alone", to root too.
    const QFile::Permissions writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (exists && (!info.isFile() || !info.isWritable() || !(info.permissions() & writable)))
        failWrite();

    // A replacement would part the file from its other names. Where an
    // open file blocks a rename, counting them (which opens the file)
    // waits for the lock beside it, so as not to get in another save's way.
    const auto hasOtherNames = [&] { return exists && filelayer::linkCount(target) > 1; };
    if (!filelayer::OpenFilesBlockReplacement && hasOtherNames())
        return writeInPlace(target, entries);
    QLockFile lock(lockPath(target));
    const QLockFile::LockError locked = lockBeside(lock);
    // A folder that takes no new files still lets its files be written.
    if (exists && locked == QLockFile::PermissionError)
        return writeInPlace(target, entries);
    if (locked != QLockFile::NoError)
        failWrite();
    if (filelayer::OpenFilesBlockReplacement && hasOtherNames())
        return writeInPlace(target, entries);

    QByteArray old;
    if (exists) {
        // What cannot be read whole must not be replaced by less.
        const std::optional<Contents> contents = readRegularFile(target);
        if (!contents || !contents->whole)
            failWrite();
        old = contents->bytes;
    }
    const std::optional<QByteArray> bytes = savedBytes(old, entries);
    if (!bytes)
        failWrite();
    replace(target, *bytes, exists);
}

void SettingsFile::replace(const QString &target, const QByteArray &bytes, bool keepOwner)
{
    // Written unbuffered, so that every short write shows at once, and
    // flushed to the disk before the rename, so that a crash leaves the old
    // file or the new one. QSaveFile gives the replacement the old file's
    // permissions; the owner is ours to keep.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failWrite();
    if (out.write(bytes) != bytes.size() || (keepOwner && !filelayer::takeOwner(out.handle(), target))
        || !filelayer::syncToDisk(out.handle())) {
        out.cancelWriting();
        failWrite();
    }
    if (!out.commit())
        failWrite();
}

void SettingsFile::writeInPlace(const QString &target, const QList<IniText::Entry> &entries)
{
    // As the Windows profile functions write: the file itself, from the
    // start. The lock is on the file, as its folder may take no lock file.
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        failWrite();
    const WholeFileLock lock(file, true);
    if (!lock.held())
        failWrite();
    const std::optional<Contents> old = readOpenFile(file);
    if (!old || !old->whole)
        failWrite();
    const std::optional<QByteArray> bytes = savedBytes(old->bytes, entries);
    if (!bytes)
        failWrite();
    if (!rewrite(file, *bytes)) {
        // Stopped part-way (a full disk, a size limit): the old bytes go
        // back, which fit where they stood.
        rewrite(file, old->bytes);
        failWrite();
    }
}
