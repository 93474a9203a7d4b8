#pragma once

// The few file calls the settings file needs that Qt does not offer, on
// POSIX or Windows: the one other file with platform branches.

#include <QString>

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

// Whether a file open for reading stops its replacement by rename, as on
// Windows: there a read has to wait for a save to be over.
#ifdef _WIN32
constexpr bool OpenFilesBlockReplacement = true;
#else
constexpr bool OpenFilesBlockReplacement = false;
#endif

// Forces what was written to the file to the disk; false when that fails.
bool syncToDisk(int fd);

// When run as root, gives the file open as fd the owner and group of the
// file at path (root's replacement would be root's); false when that fails.
bool takeOwner(int fd, const QString &path);

// A lock on the whole of the file open as fd, taken without waiting; false
// when another holder has it. Shared locks exclude only an exclusive one.
// flock on POSIX (advisory: every copy of the remote asks for it); on
// Windows LockFileEx, which also keeps every other handle from reading or
// writing the file while it is held exclusively.
bool tryLockFile(int fd, bool exclusive);
void unlockFile(int fd);

// How many names (hard links) the file at path has; 0 when it cannot be told.
int linkCount(const QString &path);

// Lets a write past the process's file-size limit fail with an error, as a
// full disk does, instead of ending the program (SIGXFSZ): a save can then
// say so and keep the old file. Called once at start.
void letFileSizeLimitFailWrites();

}  // namespace filelayer
