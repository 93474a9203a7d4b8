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

// Forces what was written to the file to the disk; false when that fails.
bool syncToDisk(int fd);

// Gives the file open as fd the mode of the file at path and, when run as
// root, its owner and group; false when that fails.
bool takeOwnerAndMode(int fd, const QString &path);

}  // namespace filelayer
