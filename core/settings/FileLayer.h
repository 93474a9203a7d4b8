#pragma once

// The file calls the settings file needs that Qt does not offer, on POSIX
// or Windows: the files' platform branches (the network's are in
// SocketLayer, the windows' in ui/OuterFrame, ui/RemoteLook and
// ui/DesktopSession).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace filelayer {

// The running program's path as the file layer opens it, and as a user
// reads it; both empty when it cannot be found. On Linux it is the file
// that holds the program's code, as the kernel names it (/proc/self/maps:
// right also when the program is started through the dynamic loader, as
// from a noexec USB stick), taken as bytes: a name that is not UTF-8 is
// kept in the text as Text8 keeps such bytes. Found once, at start: each
// load and save then opens the file by that path.
struct ProgramPath {
    QString usable;
    QString shown;
};
ProgramPath programPath();

// The system's text for the error the last failing call left (errno, or
// GetLastError() on Windows), for the line a failed save writes.
QString lastErrorText();

// Whether a file open anywhere cannot be replaced by rename, as on
// Windows: there a reader takes the lock beside the file, so as not to
// turn a save's replacement into a rewrite in place.
#ifdef _WIN32
constexpr bool OpenFilesBlockReplacement = true;
#else
constexpr bool OpenFilesBlockReplacement = false;
#endif

// What a replacement flushes once renamed, for the line that says it
// failed: the folder's entries on POSIX; on Windows, which flushes no
// folder, the replaced file by a handle of its own.
#ifdef _WIN32
constexpr char FlushedAfterRename[] = "flush the replaced file";
#else
constexpr char FlushedAfterRename[] = "flush the folder";
#endif

// How many symbolic links the system follows in one name (Linux's
// MAXSYMLINKS); a save and a read never follow more.
constexpr int MaxLinkHops = 40;

// What opening a file found.
enum class Found {
    Yes,
    Missing,  // no such file
    Busy,     // another program holds it for now (Windows: open without sharing)
    Failed,   // there, but cannot be had: no permission, too many links, an I/O error
};

// An existing file open as a descriptor (the C runtime's on Windows), for
// reading or for reading and writing, others still allowed to read and
// write it; fd is -1 unless found is Yes. Opening never blocks.
struct Opened {
    int fd = -1;
    Found found = Found::Failed;
};

struct FileState;

// Where a name leads as the system follows its links: a folder and a name
// in it that is no link, the file itself or where it would be made. On
// POSIX the folder is held open and the name kept as the bytes the links
// hold, so that ".." after a linked folder goes to that folder's parent
// and a name that is not UTF-8 is still that name, as for `cat`; a path
// given holds such bytes as Text8 escapes them.
class Target
{
public:
    // Nothing where more links follow than the system takes, or a folder
    // on the way cannot be searched. A missing folder is a target with no
    // file, which cannot be made.
    static std::optional<Target> of(const QString &path);

    Target(Target &&other) noexcept;
    Target &operator=(Target &&other) noexcept;
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target();

    // Something other than a regular file is there (a folder, a FIFO, a
    // device), which is not even opened: it could answer with more than bytes.
    bool holdsOtherThanAFile() const;

    // Busy also where another program holds a lease on the file (Samba's
    // oplocks): the open has asked it to let go.
    Opened open(bool forWriting) const;
    // A new file, for reading and writing; Busy when one appeared meanwhile.
    Opened create() const;
    // Removes the file create() made, still open as fd (and locked: nobody
    // else has written it), where the name still leads to it.
    void removeMade(int fd) const;
    // Forces the folder's entries to the disk, so that a file made or
    // renamed there stays after a power cut. A folder this program may not
    // read cannot be opened for that: then the whole file system that
    // fileOnIt (any file open there) is on. A file system that cannot flush
    // a folder (EINVAL) is no failure; any other error is one. On Windows
    // a rename is written through instead, and this does nothing.
    bool flushFolder(int fileOnIt) const;

private:
    friend class LockBeside;
    friend class Replacement;
    friend FileState stateOf(int fd, const Target &target);
    friend void removeLeftoverReplacement(const Target &target);
#ifdef _WIN32
    explicit Target(const QString &path) : path_(path) {}
    QString path_;
#else
    Target(int folder, const QByteArray &name) : folder_(folder), name_(name) {}
    int folder_ = -1;  // -1 where the folder is missing
    QByteArray name_;
#endif
};

// Whether a name leads, as the system follows links, to the file open as fd.
enum class Naming {
    Same,
    Other,         // another file now, or none: open the name again
    Unresolvable,  // too many links, or a folder on the way cannot be read
};
Naming naming(const QString &path, int fd);

bool isRegular(int fd);

// What decides how a save may write the file open as fd.
struct FileState {
    bool regular = false;
    bool writable = false;    // some write permission: none says "leave me alone", to root too
    int links = 0;            // its names (hard links)
    bool ownerKept = false;   // a new file of this program's can be given its owner and group
    bool plainMode = true;    // no set-user, set-group or sticky bit, which a new file would not get
    bool mountPoint = false;  // mounted over a name of its own, which a rename cannot replace
};
FileState stateOf(int fd, const Target &target);

// A new file beside the target under a name of its own (the target's
// name and ".vxsave"), holding the bytes and given all that the file open
// as from has beyond its bytes (when from is not -1): on POSIX its owner,
// group and mode, its extended attributes as far as this program may set
// them (an ACL among them, and none where it had none, not even the
// folder's default; a file system's own, such as overlayfs'
// trusted.overlay.*, are not the file's), its inode flags (chattr's d, s,
// u and the like); on Windows its hidden, system and not-indexed
// attributes, and ReplaceFileW keeps its ACL and streams. Then flushed to
// the disk, its metadata too. Not ready where one of them cannot be given,
// or the name is taken: the save then goes in place. Renamed over the
// target by commit() (where from is -1, only where the target is still
// missing), or else removed. The target must outlive it.
class Replacement
{
public:
    Replacement(const Target &target, const QByteArray &bytes, int from);
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // Whether the new file is written whole, given all of the old, flushed.
    bool ready() const { return ready_; }
    // Written, but the flush met a real error (the system's error left):
    // a failing disk, where the save goes nowhere else.
    bool flushFailed() const { return flushFailed_; }

    // Refused: the rename cannot be made (the old file in its place; the
    // save goes in place). Appeared: a file was made at the target
    // meanwhile, where there was none, and stays as it is. Unflushed:
    // renamed, but the folder could not be flushed, so a power cut may
    // bring the old file back (the system's error left). Stranded (only
    // Windows, whose replacement moves the old file away first): neither
    // the old file nor the new one could be put under the name, nor the
    // old bytes copied back; both stay beside it, where the next save puts
    // the old one back.
    enum class Commit { Done, Refused, Appeared, Unflushed, Stranded };
    Commit commit();

private:
    const Target &target_;
    bool replacing_ = false;  // a file to replace, not a new one
    bool ready_ = false;
    bool flushFailed_ = false;
#ifdef _WIN32
    qintptr handle_ = -1;
    QString name_;
#else
    int fd_ = -1;
    QByteArray name_;
#endif
};

// Removes the replacement a save killed before its rename left beside the
// target, where it is a plain file of this user's (on Windows, where the
// file's permissions let this user remove it). On Windows a save stopped
// between its replacement's two moves may have left the target missing:
// the old file is put back first (or, where there is none, the new one
// put in), and nothing is removed while the target is missing. Only while
// the lock beside is held: nobody else saves then.
void removeLeftoverReplacement(const Target &target);

// Forces what was written to the file to the disk: its data (what a
// rewrite of the file changes), or all of it, its metadata too (a new
// file). False when that fails; a file system that cannot flush a file
// (EINVAL) is no failure.
bool flushData(int fd);
bool flushAll(int fd);

// A lock on the whole of the file open as fd, taken without waiting.
// Shared locks exclude only an exclusive one. flock on POSIX (advisory:
// every copy of the remote asks for it); on Windows LockFileEx, which also
// keeps every other handle from reading or writing the file while it is
// held exclusively. Only another holder's lock is Busy; a file system that
// gives no locks at all (a network file system without its lock service,
// some FUSE ones) answers Unsupported, which no wait changes. An exclusive
// lock needs fd open for writing (NFS grants none otherwise).
enum class Lock { Taken, Busy, Unsupported };
Lock tryLockFile(int fd, bool exclusive);
void unlockFile(int fd);

// A lock of a file of its own beside the settings file, taken without
// waiting: made when taken, removed when let go, and held as the system's
// lock on that file, so it ends with its program however that ends. One
// left behind (a program killed before the lock was the system's, or
// read-only on Windows) is taken over and removed, whoever made it. A link
// or anything but a plain file in its place is never followed nor
// removed: the lock is then Unusable, as where the file system gives no
// locks (the file this program made for it is removed again).
class LockBeside
{
public:
    // The same outcomes on every system.
    enum State {
        Held,
        // A running program holds it, or others took it between this one's
        // steps (three rounds in a row): try again.
        Busy,
        // The folder takes no new files, a leftover cannot be removed or is
        // no plain file, no locks there: none to be had, not worth a wait.
        Unusable,
    };

    // The target must outlive the lock.
    explicit LockBeside(const Target &target);
    ~LockBeside();
    LockBeside(const LockBeside &) = delete;
    LockBeside &operator=(const LockBeside &) = delete;

    State state() const { return state_; }

private:
    State take();

#ifdef _WIN32
    QString path_;
#else
    const Target &target_;
    QByteArray name_;
#endif
    qintptr handle_ = -1;
    State state_;
};

// Lets a write past the process's file-size limit fail with an error, as a
// full disk does, instead of ending the program (SIGXFSZ): a save can then
// say so and keep the old file. Called once at start.
void letFileSizeLimitFailWrites();

}  // namespace filelayer
