#pragma once

// The file calls the settings file needs that Qt does not offer, on POSIX
// or Windows: the files' platform branches (the network's are in
// SocketLayer, the windows' in ui/OuterFrame, ui/RemoteLook and
// ui/DesktopSession).

#include <QString>
#include <QtGlobal>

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
Opened openFile(const QString &path, bool forWriting);
// A new file, for reading and writing; Busy when one appeared meanwhile.
Opened createFile(const QString &path);

// Whether a name leads, as the system follows links, to the file open as fd.
enum class Naming {
    Same,
    Other,         // another file now, or none: open the name again
    Unresolvable,  // too many links, or a folder on the way cannot be read
};
Naming naming(const QString &path, int fd);

// What decides how a save may write the file open as fd.
struct FileState {
    bool regular = false;
    bool writable = false;     // some write permission: none says "leave me alone", to root too
    int links = 0;             // its names (hard links)
    bool ownerKept = false;    // a new file of this program's can be given its owner and group
    bool plainMode = true;     // no set-user, set-group or sticky bit, which a new file would not get
    bool mountPoint = false;   // mounted over a name of its own, which a rename cannot replace
};
FileState stateOf(int fd, const QString &path);

// Gives the file open as to the owner and group of the one open as from,
// where they differ (root may; an ordinary user only a group of its own).
bool takeOwner(int to, int from);

// Forces what was written to the file to the disk; false when that fails.
bool syncToDisk(int fd);

// A lock on the whole of the file open as fd, taken without waiting; false
// when another holder has it. Shared locks exclude only an exclusive one.
// flock on POSIX (advisory: every copy of the remote asks for it); on
// Windows LockFileEx, which also keeps every other handle from reading or
// writing the file while it is held exclusively.
bool tryLockFile(int fd, bool exclusive);
void unlockFile(int fd);

// A lock of a file of its own beside the settings file, taken without
// waiting: made when taken, removed when let go, and held as the system's
// lock on that file, so it ends with its program however that ends. One
// left behind (a program killed before the lock was the system's, or
// read-only on Windows) is taken over and removed, whoever made it.
class LockBeside
{
public:
    enum State {
        Held,
        Busy,      // a running program holds it
        Unusable,  // the folder takes no new files, or a leftover cannot be removed
    };

    explicit LockBeside(const QString &path);
    ~LockBeside();
    LockBeside(const LockBeside &) = delete;
    LockBeside &operator=(const LockBeside &) = delete;

    State state() const { return state_; }

private:
    State take();

    QString path_;
    qintptr handle_ = -1;
    State state_;
};

// Lets a write past the process's file-size limit fail with an error, as a
// full disk does, instead of ending the program (SIGXFSZ): a save can then
// say so and keep the old file. Called once at start.
void letFileSizeLimitFailWrites();

}  // namespace filelayer
