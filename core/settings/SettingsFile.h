#pragma once

#include "FileEncoding.h"
#include "IniText.h"
#include "RemoteError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace filelayer {
struct FileState;
class Target;
}  // namespace filelayer

// The settings file lives beside the program: its full path with the
// extension replaced by ".ini" (appended when the name has none).
QString settingsFilePath(const QString &executablePath);

// Whether text holds CR or LF, which would add lines to the file, or NUL,
// which ends the text for the Windows side: no save writes it.
bool breaksLines(QByteArrayView text);

// What a save makes of the file's bytes: the entries written as that many
// key writes would. Nothing when a name or value breaks lines (why names
// its key), and nothing when the result is larger than a read takes
// (MaxSize), as the next start would lose its end.
std::optional<QByteArray> savedBytes(const IniText &old, const QList<IniText::Entry> &entries, QString *why = nullptr);

// How a save writes the file, chosen from what the file is before
// anything is written, the same on every system:
// - Refuse what is not a regular file, or has no write permission at all.
// - Replace (a new file, flushed, renamed over the old one, the folder
//   flushed) only where the new file can keep everything the old one is:
//   its only name, its owner and group, its mode, not a mount point; and
//   where the lock beside it is held, which says the folder takes new
//   files.
// - In place otherwise: the file itself rewritten from the start.
// A missing file (no state) is made by replacement where the lock beside
// is held, else made empty and written in place; either way never over a
// file that appeared meanwhile. A replacement that cannot be finished (no
// room for the copy, an attribute, ACL or flag of the old file that cannot
// be given to the new one, the rename refused because the file is open or
// busy) is made in place instead. A save that would leave every byte as
// it is writes nothing.
enum class SaveRoute { Replace, InPlace, Refuse };
SaveRoute saveRoute(const std::optional<filelayer::FileState> &file, bool lockBesideHeld);

// Whether a lock another program holds may be waited for (the caller
// tries again later, from its event loop) or is a failure now.
enum class OnBusy { TryAgain, Fail };

// The INI file on disk, opened for every read or write and closed at once.
//
// The locks, taken always in this order and never waited for while one is
// held, so no two programs can deadlock:
// 1. The lock beside the file (a save always; a read only on Windows,
//    where an open file cannot be replaced), where the folder takes one.
// 2. The file's own lock: exclusive for a save, from the read of the old
//    bytes to its last write, through the rename on POSIX; shared for a
//    read. A save or read that has it checks that the name still leads to
//    the file it opened, and otherwise opens it again.
// The exceptions:
// - On Windows a replacement lets go of the file's lock just before its
//   rename, which an open file would refuse; the lock beside stays held,
//   and a fallback in place takes the file's lock again.
// - A file system that gives no locks (Lock::Unsupported: a network file
//   system without its lock service, some FUSE ones) is not waited for:
//   the file is read and saved without its lock, and without the lock
//   beside a save goes in place.
// Links are followed as the system follows them, and names kept as the
// bytes they are (filelayer::Target).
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
    // Once at start: a save past the process's file-size limit then fails
    // with an error, as on a full disk, instead of ending the program.
    static void letSavesFailAtTheSizeLimit();

    const QString &path() const { return path_; }
    const QString &shownPath() const { return shownPath_; }

    enum class Status {
        Read,
        Missing,     // no file: the defaults, silently
        Busy,        // another program's lock, with OnBusy::TryAgain: try again
        Unreadable,  // there, but cannot be read (unreadableMessage())
    };
    struct Contents {
        Status status = Status::Missing;
        QByteArray bytes;   // what was read: its text (a file of UTF-16 as UTF-8)
        bool whole = true;  // false when the file is larger than MaxSize
    };

    // Only a regular file is read; anything else in its place is unreadable.
    Contents read(OnBusy onBusy) const;
    QString unreadableMessage() const;

    // What a save writes, worked out under its lock from the file as it is
    // then: its bytes as read, or null where there is no file.
    using Edit = std::function<QList<IniText::Entry>(const IniText *old)>;

    // What a save left: the file holds the entries of the edit's last call.
    struct Written {
        std::optional<IniText> old;     // what that call was given; none for no file
        QList<IniText::Entry> entries;  // what it gave
        QByteArray bytes;               // the file's text now (a file of UTF-16 as UTF-8)
        FileEncoding encoding;          // the file's form, kept
        // Set where the file holds them but a power cut may still undo the
        // save (the folder's flush failed): the failure to throw once the
        // caller has taken them in.
        std::optional<RemoteError> unflushed;
    };

    // Writes the edit's entries as that many key writes would, into the
    // file as it is now, by the route saveRoute() gives. The edit is
    // called again where the save starts again with the file as it is
    // then: a file appeared where there was none, or a replacement that
    // could not be finished let go of the file (Windows) before going in
    // place; what the file holds is always its last call's, as Written
    // says. Nothing only with OnBusy::TryAgain, when another program holds
    // a lock: nothing is written. Throws RemoteError "Unable to write to
    // <path>" and leaves the file as it was when anything fails, when it
    // or the result is too large to be read whole, or when a name or value
    // holds CR, LF or NUL. Reported written, the new bytes are flushed to
    // the disk with their folder. A kill at any moment leaves the old file
    // or the new one (and at most one copy of it beside, which the next
    // save removes); in place the new one may be followed by blank lines,
    // and a file larger than the system writes at once (a page, 4 KiB) may
    // be left torn.
    std::optional<Written> write(const Edit &edit, OnBusy onBusy);

private:
    class LockedFile;
    // How an attempt at a save ended, where it did not throw.
    enum class Ended {
        Written,
        NotFinished,  // a replacement that cannot be made: in place then
        Appeared,     // a file where there was none: start again with it
        Busy,         // another program took the file meanwhile
    };

    // Where the path leads; nothing, and why, where no file can be there.
    std::optional<filelayer::Target> locate(QString *why = nullptr) const;
    // One attempt, with the file as it is now.
    Ended saveOnce(const filelayer::Target &target, bool besideHeld, const Edit &edit, Written &written) const;
    // What the edit makes of the open file (of none where it was missing).
    Written rewriteOf(LockedFile &file, bool existed, const Edit &edit) const;
    Ended keep(const filelayer::Target &target, LockedFile &file, Written &written) const;
    // Written, where the name still leads to the file; else start again.
    Ended stillNamed(LockedFile &file) const;
    Ended replace(const filelayer::Target &target, LockedFile &file, Written &written) const;
    Ended inPlace(const filelayer::Target &target, LockedFile &file, bool existed, const Edit &edit,
                  Written &written) const;
    // For a lock another program holds: nothing to try again, or the failure.
    std::optional<Written> laterOrFail(OnBusy onBusy, const char *holder) const;
    // Throws "Unable to write to <path>", having said why on the standard
    // error (and, on Windows, the debug output) in one line.
    [[noreturn]] void failWrite(const QString &why) const;
    // The same failure where the file holds what it says (the new text, or
    // the file as it was) all the same.
    RemoteError unflushed(const QString &what, const QString &why) const;

    QString path_;
    QString shownPath_;
};
