#include "SettingsFile.h"

#include "FileEncoding.h"
#include "FileLayer.h"
#include "RemoteError.h"
#include "SettingsText.h"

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

// The file a first save made, removed when the save fails, while this
// save still holds it (no other save can have written it), unless the
// save is kept.
class MadeFile
{
public:
    MadeFile(const Target &target, const QFile &file, bool made) : target_(target), file_(file), made_(made) {}
    ~MadeFile()
    {
        if (made_ && file_.isOpen())
            target_.removeMade(file_.handle());
    }
    MadeFile(const MadeFile &) = delete;
    MadeFile &operator=(const MadeFile &) = delete;

    void keep() { made_ = false; }

private:
    const Target &target_;
    const QFile &file_;
    bool made_;
};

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

// The file's bytes replaced by these from the start and flushed to the
// disk (all of it, metadata too, for a file just made; else its data);
// what failed, with the system's text, or nothing. Fewer bytes than
// the file has are written padded to its length with blank lines in the
// file's own line ends (and blanks where less than one is left over), both
// in the file's own form, in one write, flushed, and only then is the file
// cut: a kill before the cut leaves them followed by blank lines, which
// every reader skips, never by the old file's end.
QString rewriteInPlace(QFile &file, const QByteArray &bytes, const QByteArray &lineEnd, const QByteArray &blank,
                       bool justMade)
{
    const auto flush = justMade ? filelayer::flushAll : filelayer::flushData;
    const qint64 size = file.size();
    QByteArray padded = bytes;
    if (size > bytes.size()) {
        const qint64 room = size - bytes.size();
        padded += lineEnd.repeated(room / lineEnd.size()) + blank.repeated(room % lineEnd.size() / blank.size());
    }
    if (!file.seek(0) || file.write(padded) != padded.size())
        return QStringLiteral("write: ") + filelayer::lastErrorText();
    if (!flush(file.handle()))
        return QStringLiteral("flush: ") + filelayer::lastErrorText();
    if (padded.size() == bytes.size())
        return QString();
    if (!file.resize(bytes.size()))
        return QStringLiteral("cut to length: ") + filelayer::lastErrorText();
    if (!flush(file.handle()))
        return QStringLiteral("flush: ") + filelayer::lastErrorText();
    return QString();
}

}  // namespace

QString settingsFilePath(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).fileName();
    const QString folder = executablePath.left(executablePath.size() - name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot >= 0 ? name.left(dot) : name) + QLatin1String(".ini");
}

bool breaksLines(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

std::optional<QByteArray> savedBytes(const IniText &old, const QList<IniText::Entry> &entries, QString *why)
{
    for (const IniText::Entry &e : entries) {
        if (breaksLines(e.section) || breaksLines(e.key) || breaksLines(e.value)) {
            if (why)
                *why = QStringLiteral("the value of [%1] %2 holds CR, LF or NUL")
                           .arg(QString::fromLatin1(e.section.toPercentEncoding(" []")),
                                QString::fromLatin1(e.key.toPercentEncoding(" ")));
            return std::nullopt;
        }
    }
    QByteArray bytes = old.withEntries(entries);
    if (bytes.size() > SettingsFile::MaxSize) {
        if (why)
            *why = QStringLiteral("it would be larger than a read takes");
        return std::nullopt;
    }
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

void SettingsFile::letSavesFailAtTheSizeLimit()
{
    filelayer::letFileSizeLimitFailWrites();
}

SettingsFile SettingsFile::besideProgram()
{
    const filelayer::ProgramPath program = filelayer::programPath();
    if (program.usable.isEmpty())
        return SettingsFile(QString(), QStringLiteral("the settings file"));
    return SettingsFile(settingsFilePath(program.usable), settingsFilePath(program.shown));
}

std::optional<Target> SettingsFile::locate(QString *why) const
{
    const auto nowhere = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (path_.isEmpty())
        return nowhere(QStringLiteral("the program's own path is not known"));
    std::optional<Target> target = Target::of(path_);
    if (!target)
        return nowhere(QStringLiteral("follow the name: ") + filelayer::lastErrorText());
    if (target->holdsOtherThanAFile())
        return nowhere(QStringLiteral("not a regular file"));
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
    std::optional<Contents> contents = readOpen(file.file());
    if (!contents)
        return contentsOf(Status::Unreadable);
    contents->bytes = FileEncoding::of(contents->bytes).textOf(contents->bytes);
    return *contents;
}

QString SettingsFile::unreadableMessage() const
{
    return QStringLiteral("Unable to read %1").arg(shownPath_);
}

void SettingsFile::failWrite(const QString &why) const
{
    // The message is all the user sees; what failed, for whoever looks.
    tellWhy(QStringLiteral("%1: not saved: %2").arg(shownPath_, why));
    throw RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

RemoteError SettingsFile::unflushed(const QString &what, const QString &why) const
{
    tellWhy(QStringLiteral("%1: %2 but not known to be flushed: %3").arg(shownPath_, what, why));
    return RemoteError(QStringLiteral("Unable to write to %1").arg(shownPath_));
}

std::optional<SettingsFile::Written> SettingsFile::laterOrFail(OnBusy onBusy, const char *holder) const
{
    if (onBusy == OnBusy::Fail)
        failWrite(QStringLiteral("another program holds %1").arg(QLatin1String(holder)));
    return std::nullopt;
}

std::optional<SettingsFile::Written> SettingsFile::write(const Edit &edit, OnBusy onBusy)
{
    QString why;
    const std::optional<Target> target = locate(&why);
    if (!target)
        failWrite(why);
    const filelayer::LockBeside beside(*target);
    if (beside.state() == filelayer::LockBeside::Busy)
        return laterOrFail(onBusy, "the lock beside it");
    const bool besideHeld = beside.state() == filelayer::LockBeside::Held;
    // Nobody else saves while it is held: a copy a killed save left is gone.
    if (besideHeld)
        filelayer::removeLeftoverReplacement(*target);
    // A file that appears meanwhile is read and edited as any other; one
    // that keeps appearing and going is a busy one.
    for (int round = 0; round < 3; ++round) {
        Written written;
        switch (saveOnce(*target, besideHeld, edit, written)) {
        case Ended::Written: return written;
        case Ended::Busy: return laterOrFail(onBusy, "the file");
        case Ended::Appeared:
        case Ended::NotFinished: break;
        }
    }
    return laterOrFail(onBusy, "the file, made and removed again and again");
}

SettingsFile::Ended SettingsFile::saveOnce(const Target &target, bool besideHeld, const Edit &edit,
                                           Written &written) const
{
    LockedFile file;
    const Found found = file.open(target, path_, true);
    if (found == Found::Busy)
        return Ended::Busy;
    if (found == Found::Failed)
        failWrite(QStringLiteral("open: ") + filelayer::lastErrorText());
    std::optional<filelayer::FileState> state;
    if (found == Found::Yes)
        state = filelayer::stateOf(file.fd(), target);
    const SaveRoute route = saveRoute(state, besideHeld);
    if (route == SaveRoute::Refuse)
        failWrite(state->regular ? QStringLiteral("no write permission") : QStringLiteral("not a regular file"));
    Ended ended = Ended::NotFinished;
    if (state) {
        written = rewriteOf(file, true, edit);
        if (written.bytes.isSharedWith(written.old->bytes()))
            return keep(target, file, written);
    }
    if (route == SaveRoute::Replace) {
        if (!state)
            written = rewriteOf(file, false, edit);
        ended = replace(target, file, written);
    }
    return ended == Ended::NotFinished ? inPlace(target, file, state.has_value(), edit, written) : ended;
}

SettingsFile::Written SettingsFile::rewriteOf(LockedFile &file, bool existed, const Edit &edit) const
{
    // Read whole under the file's lock, so that what others saved since the
    // load is kept; what cannot be read whole must not be replaced by less.
    Written written;
    if (existed) {
        const std::optional<Contents> contents = readOpen(file.file());
        if (!contents)
            failWrite(QStringLiteral("read: ") + filelayer::lastErrorText());
        if (!contents->whole)
            failWrite(QStringLiteral("larger than a read takes"));
        written.encoding = FileEncoding::of(contents->bytes);
        written.old.emplace(written.encoding.textOf(contents->bytes));
    }
    written.entries = edit(written.old ? &*written.old : nullptr);
    // A file of UTF-16 holds letters, not bytes: a value in the code page
    // goes there as the remote shows it.
    if (written.encoding.isUtf16()) {
        for (IniText::Entry &e : written.entries)
            e.value = inUtf8(e.value);
    }
    QString why;
    const IniText none{QByteArray()};
    std::optional<QByteArray> bytes = savedBytes(written.old ? *written.old : none, written.entries, &why);
    if (!bytes)
        failWrite(why);
    written.bytes = std::move(*bytes);
    return written;
}

// Every byte as it is: nothing written, what is there flushed all the same
// (another writer may not have), so that the save's word holds.
SettingsFile::Ended SettingsFile::keep(const Target &target, LockedFile &file, Written &written) const
{
    if (!filelayer::flushData(file.fd()) || !target.flushFolder(file.fd()))
        written.unflushed =
            unflushed(QStringLiteral("the file is as it was"), QStringLiteral("flush: ") + filelayer::lastErrorText());
    return stillNamed(file);
}

// Written into the file open, which must still be the one the name leads
// to: another program may have removed or replaced it meanwhile, without
// the locks. Then the save starts again with the file as it is now.
SettingsFile::Ended SettingsFile::stillNamed(LockedFile &file) const
{
    // A name that cannot be followed now was followed to this file a moment
    // ago: what was written stays the save's word.
    return filelayer::naming(path_, file.fd()) == filelayer::Naming::Other ? Ended::Appeared : Ended::Written;
}

// A new file, flushed, renamed over the old one, the folder flushed; not
// finished where that cannot be done, the old file untouched.
SettingsFile::Ended SettingsFile::replace(const Target &target, LockedFile &file, Written &written) const
{
    filelayer::Replacement next(target, written.encoding.fileOf(written.bytes), file.isOpen() ? file.fd() : -1);
    if (next.flushFailed())
        failWrite(QStringLiteral("flush: ") + filelayer::lastErrorText());
    if (!next.ready())
        return Ended::NotFinished;
    if (filelayer::OpenFilesBlockReplacement)
        file.close();  // or the rename would be refused
    switch (next.commit()) {
    case filelayer::Replacement::Commit::Done: return Ended::Written;
    case filelayer::Replacement::Commit::Refused: return Ended::NotFinished;
    case filelayer::Replacement::Commit::Appeared: return Ended::Appeared;
    case filelayer::Replacement::Commit::Unflushed:
        written.unflushed =
            unflushed(QStringLiteral("the new text is in place"),
                      QLatin1String(filelayer::FlushedAfterRename) + QStringLiteral(": ") + filelayer::lastErrorText());
        return Ended::Written;
    case filelayer::Replacement::Commit::Stranded:
        failWrite(
            QStringLiteral("replace: %1; the old file is left beside it as %2.vxold, which the next save puts back")
                .arg(filelayer::lastErrorText(), QFileInfo(shownPath_).fileName()));
    }
    Q_UNREACHABLE();
}

// As the Windows profile functions write: the file itself, opened again
// where a replacement let go of it (and edited again as it is then), or
// made where there was none.
SettingsFile::Ended SettingsFile::inPlace(const Target &target, LockedFile &file, bool existed, const Edit &edit,
                                          Written &written) const
{
    // What a first save writes is known before it makes anything, so that a
    // refused one leaves no file.
    if (!existed)
        written = rewriteOf(file, false, edit);
    if (!file.isOpen()) {
        const Found again = existed ? file.open(target, path_, true) : file.create(target);
        if (again == Found::Busy)
            return existed ? Ended::Busy : Ended::Appeared;
        if (again != Found::Yes)
            failWrite((existed ? QStringLiteral("open: ") : QStringLiteral("make the file: "))
                      + filelayer::lastErrorText());
        if (existed) {
            written = rewriteOf(file, true, edit);
            if (written.bytes.isSharedWith(written.old->bytes()))
                return keep(target, file, written);
        }
    }
    MadeFile made(target, file.file(), !existed);
    // Padding goes only where there was a file, in its own line ends.
    const FileEncoding &form = written.encoding;
    const QByteArray lineEnd = form.unitsOf(written.old ? written.old->lineBreak() : QByteArrayView("\n"));
    const QByteArray blank = form.unitsOf(" ");
    const QString why = rewriteInPlace(file.file(), form.fileOf(written.bytes), lineEnd, blank, !existed);
    if (!why.isEmpty()) {
        // Stopped part-way (a full disk, a size limit): the old bytes go
        // back, which fit where they stood; a file this save made goes.
        const QString restore =
            existed ? rewriteInPlace(file.file(), form.fileOf(written.old->bytes()), lineEnd, blank, false) : QString();
        if (!restore.isEmpty())
            tellWhy(QStringLiteral("%1: the old bytes not put back: %2").arg(shownPath_, restore));
        failWrite(why);
    }
    // A file made by this save is a new entry in its folder.
    if (!existed && !target.flushFolder(file.fd()))
        failWrite(QStringLiteral("flush the folder: ") + filelayer::lastErrorText());
    const Ended ended = stillNamed(file);
    if (ended == Ended::Written)
        made.keep();
    return ended;
}
