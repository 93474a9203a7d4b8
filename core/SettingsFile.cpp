#include "SettingsFile.h"

#include "RemoteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using filelayer::Found;

namespace {

QString lockPath(const QString &path)
{
    return path + QLatin1String(".lock");
}

// The file a name leads to, its links followed as the system would, so
// that every name of one file saves under one lock and the links stay
// links; it names the target even before that exists. Nothing where more
// links follow than the system takes.
std::optional<QString> linkTarget(const QString &path)
{
    QFileInfo info(path);
    for (int hops = 0; hops < filelayer::MaxLinkHops && info.isSymbolicLink(); ++hops)
        info.setFile(info.symLinkTarget());
    if (info.isSymbolicLink())
        return std::nullopt;
    return info.filePath();
}

// The settings file open and locked, exclusively for a save or shared for
// a read, and still the file its name leads to. Unlocked when closed.
class LockedFile
{
public:
    ~LockedFile() { close(); }

    // Opens target, what name leads to, and locks it without waiting.
    Found open(const QString &target, const QString &name, bool forSaving)
    {
        close();
        // Saves of other programs may move the name on between the open
        // and the lock; a few times in a row is a busy file.
        for (int tries = 0; tries < 4; ++tries) {
            const filelayer::Opened opened = filelayer::openFile(target, forSaving);
            if (opened.found != Found::Yes)
                return opened.found;
            if (!take(opened.fd, forSaving))
                return Found::Busy;
            switch (filelayer::naming(name, opened.fd)) {
            case filelayer::Naming::Same: return Found::Yes;
            case filelayer::Naming::Unresolvable: close(); return Found::Failed;
            case filelayer::Naming::Other: close(); break;
            }
        }
        return Found::Busy;
    }

    // Makes target, new and empty, and locks it.
    Found create(const QString &target)
    {
        close();
        const filelayer::Opened opened = filelayer::createFile(target);
        if (opened.found != Found::Yes)
            return opened.found;
        return take(opened.fd, true) ? Found::Yes : Found::Busy;
    }

    void close()
    {
        if (!file_.isOpen())
            return;
        filelayer::unlockFile(file_.handle());
        file_.close();
    }

    bool isOpen() const { return file_.isOpen(); }
    QFile &file() { return file_; }
    int fd() const { return file_.handle(); }

private:
    bool take(int fd, bool exclusive)
    {
        const QIODevice::OpenMode mode = exclusive ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadOnly;
        if (!file_.open(fd, mode, QFileDevice::AutoCloseHandle))
            return false;
        if (filelayer::tryLockFile(fd, exclusive))
            return true;
        file_.close();
        return false;
    }

    QFile file_;
};

std::optional<SettingsFile::Contents> readOpen(QFile &file)
{
    // Asked for no more than there is: a buffer of the bound would be
    // allocated whole for every read.
    SettingsFile::Contents contents;
    contents.status = SettingsFile::Status::Read;
    if (!file.seek(0))
        return std::nullopt;
    contents.bytes = file.read(qMin(file.size(), SettingsFile::MaxSize));
    contents.whole = file.read(1).isEmpty();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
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

SaveRoute saveRoute(const std::optional<filelayer::FileState> &file, bool lockBesideHeld)
{
    if (!file)
        return lockBesideHeld ? SaveRoute::Replace : SaveRoute::InPlace;
    if (!file->regular || !file->writable)
        return SaveRoute::Refuse;
    const bool replacementKeepsIt = file->links == 1 && file->ownerKept && file->plainMode && !file->mountPoint;
    return replacementKeepsIt && lockBesideHeld ? SaveRoute::Replace : SaveRoute::InPlace;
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

SettingsFile::Contents SettingsFile::read(OnBusy onBusy) const
{
    const auto only = [](Status status) {
        Contents contents;
        contents.status = status;
        return contents;
    };
    const auto busy = [&] { return only(onBusy == OnBusy::TryAgain ? Status::Busy : Status::Unreadable); };
    if (path_.isEmpty())
        return {};
    const std::optional<QString> target = linkTarget(path_);
    if (!target)
        return only(Status::Unreadable);
    // Not even opened when it is no regular file: a device could answer
    // an open with more than bytes.
    const QFileInfo info(*target);
    if (info.exists() && !info.isFile())
        return only(Status::Unreadable);
    std::optional<filelayer::LockBeside> beside;
    if (filelayer::OpenFilesBlockReplacement) {
        beside.emplace(lockPath(*target));
        if (beside->state() == filelayer::LockBeside::Busy)
            return busy();
    }
    LockedFile file;
    switch (file.open(*target, path_, false)) {
    case Found::Yes: break;
    case Found::Missing: return only(Status::Missing);
    case Found::Busy: return busy();
    case Found::Failed: return only(Status::Unreadable);
    }
    if (!filelayer::stateOf(file.fd(), *target).regular)
        return only(Status::Unreadable);
    return readOpen(file.file()).value_or(only(Status::Unreadable));
}

QString SettingsFile::unreadableMessage() const
{
    return QStringLiteral("Unable to read %1").arg(shownPath_);
}

void SettingsFile::failWrite() const
{
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

bool SettingsFile::write(const QList<IniText::Entry> &entries, OnBusy onBusy)
{
    const auto busy = [&] {
        if (onBusy == OnBusy::Fail)
            failWrite();
        return false;
    };
    if (path_.isEmpty())
        failWrite();
    const std::optional<QString> target = linkTarget(path_);
    if (!target)
        failWrite();
    const QFileInfo info(*target);
    if (info.exists() && !info.isFile())
        failWrite();

    const filelayer::LockBeside beside(lockPath(*target));
    if (beside.state() == filelayer::LockBeside::Busy)
        return busy();
    LockedFile file;
    const Found found = file.open(*target, path_, true);
    if (found == Found::Busy)
        return busy();
    if (found == Found::Failed)
        failWrite();
    std::optional<filelayer::FileState> state;
    if (found == Found::Yes)
        state = filelayer::stateOf(file.fd(), *target);
    const SaveRoute route = saveRoute(state, beside.state() == filelayer::LockBeside::Held);
    if (route == SaveRoute::Refuse)
        failWrite();

    // Worked out against the file as it is now, under its lock: what
    // others saved since the load is kept.
    const auto newBytes = [&] {
        QByteArray old;
        if (file.isOpen()) {
            // What cannot be read whole must not be replaced by less.
            const std::optional<Contents> contents = readOpen(file.file());
            if (!contents || !contents->whole)
                failWrite();
            old = contents->bytes;
        }
        const std::optional<QByteArray> bytes = savedBytes(old, entries);
        if (!bytes)
            failWrite();
        return *bytes;
    };

    if (route == SaveRoute::Replace) {
        const QByteArray bytes = newBytes();
        // Written unbuffered, so that every short write shows at once, and
        // flushed to the disk before the rename, so that a crash leaves
        // the old file or the new one. QSaveFile gives the new file the old
        // one's permissions; the owner is ours to give.
        QSaveFile out(*target);
        if (out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && out.write(bytes) == bytes.size()
            && (!file.isOpen() || filelayer::takeOwner(out.handle(), file.fd())) && filelayer::syncToDisk(out.handle())) {
            if (filelayer::OpenFilesBlockReplacement)
                file.close();  // or the rename would be refused
            if (out.commit())
                return true;
        } else {
            out.cancelWriting();
        }
    }

    // In place, as the Windows profile functions write: the file itself.
    const bool made = !state;
    if (!file.isOpen()) {
        const Found again = made ? file.create(*target) : file.open(*target, path_, true);
        if (again == Found::Busy)
            return busy();
        if (again != Found::Yes)
            failWrite();
    }
    const auto fail = [&] {
        if (made) {
            file.close();
            QFile::remove(*target);  // made for this save, which did not happen
        }
        failWrite();
    };
    const std::optional<Contents> old = readOpen(file.file());
    if (!old || !old->whole)
        fail();
    const std::optional<QByteArray> bytes = savedBytes(old->bytes, entries);
    if (!bytes)
        fail();
    if (!rewrite(file.file(), *bytes)) {
        // Stopped part-way (a full disk, a size limit): the old bytes go
        // back, which fit where they stood.
        rewrite(file.file(), old->bytes);
        fail();
    }
    return true;
}
