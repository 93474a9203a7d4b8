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

// The running program's path as Qt's file classes can open it, and as a
// user reads it. On Linux it comes from /proc/self/exe as bytes, so that a
// folder whose name is not valid UTF-8 is still reached (through a
// descriptor of the folder, kept open for the run). Both are empty when
// the path cannot be found.
struct ProgramPath {
    QString usable;
    QString shown;
};
ProgramPath programPath();

// Whether a file open anywhere cannot be replaced by rename, as on
// Windows: there a reader takes the lock beside the file, so as not to
// turn a save's replacement into a rewrite in place.
#ifdef _WIN32
constexpr bool OpenFilesBlockReplacement = true;
#else
constexpr bool OpenFilesBlockReplacement = false;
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
// and a name that is not UTF-8 is still that name, as for `cat`.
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

    Opened open(bool forWriting) const;
    // A new file, for reading and writing; Busy when one appeared meanwhile.
    Opened create() const;
    // Removes the file, made by create() for a save that did not happen.
    void remove() const;

private:
    friend class LockBeside;
    friend class Replacement;
    friend FileState stateOf(int fd, const Target &target);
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
    bool writable = false;     // some write permission: none says "leave me alone", to root too
    int links = 0;             // its names (hard links)
    bool ownerKept = false;    // a new file of this program's can be given its owner and group
    bool plainMode = true;     // no set-user, set-group or sticky bit, which a new file would not get
    bool mountPoint = false;   // mounted over a name of its own, which a rename cannot replace
    bool attributes = false;   // an ACL or other extended attributes, which a new file would not get
};
FileState stateOf(int fd, const Target &target);

// A new file beside the target, holding the bytes, flushed to the disk,
// and given the owner, group and mode of the file open as from (when from
// is not -1); renamed over the target by commit(), or else removed. The
// target must outlive it.
class Replacement
{
public:
    Replacement(const Target &target, const QByteArray &bytes, int from);
    ~Replacement();
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;

    // Whether the new file is written whole and flushed.
    bool ready() const { return ready_; }
    bool commit();

private:
    const Target &target_;
    bool ready_ = false;
#ifdef _WIN32
    struct Saving;
    Saving *saving_ = nullptr;
#else
    int fd_ = -1;
    QByteArray name_;
#endif
};

// Forces what was written to the file to the disk; false when that fails.
bool syncToDisk(int fd);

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
    enum State {
        Held,
        Busy,      // a running program holds it
        Unusable,  // the folder takes no new files, a leftover cannot be removed, no locks there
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
