#include "SettingsFile.h"

#include "RemoteError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using filelayer::Found;
using filelayer::Target;

// The settings file open and locked, exclusively for a save or shared for
// a read, and still the file its name leads to. Unlocked when closed.
class SettingsFile::LockedFile
{
public:
    ~LockedFile() { close(); }

    // Opens what name leads to and locks it without waiting.
    Found open(const Target &target, const QString &name, bool forSaving)
    {
        close();
        // Saves of other programs may move the name on between the open
        // and the lock; a few times in a row is a busy file.
        for (int tries = 0; tries < 4; ++tries) {
            const filelayer::Opened opened = target.open(forSaving);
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

    // Makes the file, new and empty, and locks it.
    Found create(const Target &target)
    {
        close();
        const filelayer::Opened opened = target.create();
        if (opened.found != Found::Yes)
            return opened.found;
        return take(opened.fd, true) ? Found::Yes : Found::Busy;
    }

    void close()
    {
        if (!file_.isOpen())
            return;
        if (locked_)
            filelayer::unlockFile(file_.handle());
        file_.close();
    }

    bool isOpen() const { return file_.isOpen(); }
    QFile &file() { return file_; }
    int fd() const { return file_.handle(); }

private:
    // False only where another holder has the lock; a file system that
    // gives none is used without.
    bool take(int fd, bool exclusive)
    {
        const QIODevice::OpenMode mode = exclusive ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadOnly;
        if (!file_.open(fd, mode, QFileDevice::AutoCloseHandle))
            return false;
        const filelayer::Lock lock = filelayer::tryLockFile(fd, exclusive);
        locked_ = lock == filelayer::Lock::Taken;
        if (lock != filelayer::Lock::Busy)
            return true;
        file_.close();
        return false;
    }

    QFile file_;
    bool locked_ = false;
};

namespace {

SettingsFile::Contents contentsOf(SettingsFile::Status status)
{
    SettingsFile::Contents contents;
    contents.status = status;
    return contents;
}

std::optional<SettingsFile::Contents> readOpen(QFile &file)
{
    // Asked for no more than there is: a buffer of the bound would be
    // allocated whole for every read.
    SettingsFile::Contents contents = contentsOf(SettingsFile::Status::Read);
    if (!file.seek(0))
        return std::nullopt;
    contents.bytes = file.read(qMin(file.size(), SettingsFile::MaxSize));
    contents.whole = file.read(1).isEmpty();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
}

// What a save makes of the open file (of none, where it did not exist
// before this save): its old bytes, read whole, and the new ones. Worked
// out under the file's lock, so that what others saved since the load is
// kept. Nothing when the old bytes cannot be read whole, which must not be
// replaced by less, or savedBytes() refuses.
struct Rewrite {
    QByteArray old;
    QByteArray bytes;
};
std::optional<Rewrite> rewriteOf(QFile &file, bool existed, const SettingsFile::Edit &edit)
{
    Rewrite rewrite;
    if (existed) {
        const std::optional<SettingsFile::Contents> contents = readOpen(file);
        if (!contents || !contents->whole)
            return std::nullopt;
        rewrite.old = contents->bytes;
    }
    const std::optional<QByteArray> bytes =
        savedBytes(rewrite.old, edit(existed ? std::optional<QByteArray>(rewrite.old) : std::nullopt));
    if (!bytes)
        return std::nullopt;
    rewrite.bytes = *bytes;
    return rewrite;
}

// The file's bytes replaced by these from the start and flushed to the
// disk; false at the first error. Fewer bytes than the file has are
// written padded with line ends to its length, in one write, flushed, and
// only then is the file cut: a kill before the cut leaves them followed by
// blank lines, which every reader skips, never by the old file's end.
bool rewriteInPlace(QFile &file, const QByteArray &bytes)
{
    const qint64 size = file.size();
    const QByteArray padded = size > bytes.size() ? bytes + QByteArray(size - bytes.size(), '\n') : bytes;
    if (!file.seek(0) || file.write(padded) != padded.size() || !filelayer::syncToDisk(file.handle()))
        return false;
    return padded.size() == bytes.size() || (file.resize(bytes.size()) && filelayer::syncToDisk(file.handle()));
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
    const bool replacementKeepsIt =
        file->links == 1 && file->ownerKept && file->plainMode && !file->attributes && !file->mountPoint;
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

std::optional<Target> SettingsFile::locate() const
{
    if (path_.isEmpty())
        return std::nullopt;
    std::optional<Target> target = Target::of(path_);
    if (target && target->holdsOtherThanAFile())
        return std::nullopt;
    return target;
}

SettingsFile::Contents SettingsFile::read(OnBusy onBusy) const
{
    if (path_.isEmpty())
        return {};
    const Status whileBusy = onBusy == OnBusy::TryAgain ? Status::Busy : Status::Unreadable;
    const std::optional<Target> target = locate();
    if (!target)
        return contentsOf(Status::Unreadable);
    std::optional<filelayer::LockBeside> beside;
    if (filelayer::OpenFilesBlockReplacement) {
        beside.emplace(*target);
        if (beside->state() == filelayer::LockBeside::Busy)
            return contentsOf(whileBusy);
    }
    LockedFile file;
    switch (file.open(*target, path_, false)) {
    case Found::Yes: break;
    case Found::Missing: return contentsOf(Status::Missing);
    case Found::Busy: return contentsOf(whileBusy);
    case Found::Failed: return contentsOf(Status::Unreadable);
    }
    // A file replaced by something else between the look and the open.
    if (!filelayer::isRegular(file.fd()))
        return contentsOf(Status::Unreadable);
    return readOpen(file.file()).value_or(contentsOf(Status::Unreadable));
}

QString SettingsFile::unreadableMessage() const
{
    return QStringLiteral("Unable to read %1").arg(shownPath_);
}

void SettingsFile::failWrite() const
{
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

std::optional<QByteArray> SettingsFile::laterOrFail(OnBusy onBusy) const
{
    if (onBusy == OnBusy::Fail)
        failWrite();
    return std::nullopt;
}

bool SettingsFile::write(const QList<IniText::Entry> &entries, OnBusy onBusy)
{
    return write([&entries](const std::optional<QByteArray> &) { return entries; }, onBusy).has_value();
}

std::optional<QByteArray> SettingsFile::write(const Edit &edit, OnBusy onBusy)
{
    const std::optional<Target> target = locate();
    if (!target)
        failWrite();
    const filelayer::LockBeside beside(*target);
    if (beside.state() == filelayer::LockBeside::Busy)
        return laterOrFail(onBusy);
    LockedFile file;
    const Found found = file.open(*target, path_, true);
    if (found == Found::Busy)
        return laterOrFail(onBusy);
    if (found == Found::Failed)
        failWrite();
    std::optional<filelayer::FileState> state;
    if (found == Found::Yes)
        state = filelayer::stateOf(file.fd(), *target);

    switch (saveRoute(state, beside.state() == filelayer::LockBeside::Held)) {
    case SaveRoute::Refuse:
        failWrite();
    case SaveRoute::Replace:
        if (std::optional<QByteArray> saved = replace(*target, file, edit))
            return saved;
        [[fallthrough]];  // what cannot be finished is made in place
    case SaveRoute::InPlace:
        return inPlace(*target, file, state.has_value(), edit, onBusy);
    }
    Q_UNREACHABLE();
}

// A new file, flushed, renamed over the old one; nothing where that cannot
// be finished, the old file untouched.
std::optional<QByteArray> SettingsFile::replace(const Target &target, LockedFile &file, const Edit &edit) const
{
    const std::optional<Rewrite> rewrite = rewriteOf(file.file(), file.isOpen(), edit);
    if (!rewrite)
        failWrite();
    filelayer::Replacement next(target, rewrite->bytes, file.isOpen() ? file.fd() : -1);
    if (!next.ready())
        return std::nullopt;
    if (filelayer::OpenFilesBlockReplacement)
        file.close();  // or the rename would be refused
    if (!next.commit())
        return std::nullopt;
    return rewrite->bytes;
}

// As the Windows profile functions write: the file itself, opened again
// where a replacement let go of it, or made where there was none.
std::optional<QByteArray> SettingsFile::inPlace(const Target &target, LockedFile &file, bool existed,
                                                const Edit &edit, OnBusy onBusy) const
{
    if (!file.isOpen()) {
        const Found again = existed ? file.open(target, path_, true) : file.create(target);
        if (again == Found::Busy)
            return laterOrFail(onBusy);
        if (again != Found::Yes)
            failWrite();
    }
    const auto fail = [&] {
        if (!existed) {
            file.close();
            target.remove();  // made for this save, which did not happen
        }
        failWrite();
    };
    const std::optional<Rewrite> rewrite = rewriteOf(file.file(), existed, edit);
    if (!rewrite)
        fail();
    if (!rewriteInPlace(file.file(), rewrite->bytes)) {
        // Stopped part-way (a full disk, a size limit): the old bytes go
        // back, which fit where they stood.
        rewriteInPlace(file.file(), rewrite->old);
        fail();
    }
    return rewrite->bytes;
}
