// Preloaded into a save helper (LD_PRELOAD), it makes the file system
// answer as the variables say, so that a test can land at an exact step:
//   VX_PAUSE_AT=ftruncate|flock|rename|write|unlink, VX_PAUSE_WHILE=FILE
//       the first such call (ftruncate: the cut of an in-place save that
//       has written its bytes; flock: the exclusive lock of a file just
//       opened; rename: any rename or link; write: a write to a regular
//       file; unlink: a removal) says "paused" on stderr and waits while
//       FILE exists (10 s at the most)
//   VX_KILL_AT=N
//       SIGKILL just before the Nth call that changes a file: a write to a
//       regular file, ftruncate, fsync, fdatasync, syncfs, a rename or a link
//   VX_WRITE_FAILS=ENOSPC|EIO
//       every write to a regular file fails so
//   VX_FAIL_AT=N, VX_FAIL_WITH=EIO|ENOSPC|EACCES|EXDEV
//       the Nth call of the file system that a save makes, other than a
//       read or a look, fails so, and says "fsfaults: call N (NAME) failed"
//       on stderr: an open that makes a file, a write to a regular file,
//       ftruncate, fsync, fdatasync, syncfs, a rename, a link, a removal,
//       fchmod, fchown, fsetxattr
//   VX_FAIL_UNDER=TEXT, VX_FAIL_COUNT=FILE
//       ...counting only the calls on names that hold TEXT (a folder's
//       own name, between slashes), in every process told so: the count
//       kept in FILE, and the line said in FILE.fired
//   VX_FLOCK_FAILS=ENOLCK|EOPNOTSUPP
//       every flock fails so, as on a file system that gives no locks
//   VX_FLOCK_NFS=1
//       an exclusive flock through a descriptor not open for writing fails
//       with EBADF, as NFS's emulation of flock answers
//   VX_RENAME_FAILS=EBUSY|EXDEV|EINVAL
//       every rename fails so (EINVAL: renameat2's flags unknown to the
//       file system)
//   VX_FILE_FLUSH_FAILS=EINVAL|EIO, VX_FOLDER_FLUSH_FAILS=EINVAL|EIO
//       every fsync or fdatasync of a regular file, or of a folder (and
//       syncfs, which stands in for a folder's), fails so
//   VX_RENAME_FAILS_FROM=SUFFIX[,SUFFIX...], VX_CREATE_FAILS_OF=SUFFIX,
//   VX_FLUSH_FAILS_OF=SUFFIX
//       a rename of a file whose name ends so, an open that makes such a
//       file, an fsync of such a file fails with EIO
//   VX_FAULTS_FILE=FILE
//       the errno settings (VX_*_FAILS*) read from FILE, as NAME=value
//       lines, at each call instead of from the environment: a program
//       that cannot be started again for each case (Wine's server, which
//       makes a Windows program's renames and flushes) is told by the file
//   VX_TRACE=FILE
//       each call that changes a file, or flushes a folder, is noted in FILE
//       as a line: "write", "ftruncate", "fsync file", "fdatasync file",
//       "fsync folder", "syncfs", "rename", "rename without replacing", "link"
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

template <typename Call>
Call real(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// A setting of the errno kind: from VX_FAULTS_FILE where it is set, read
// anew, else from the environment; empty when not set.
std::string setting(const char *name)
{
    const char *file = std::getenv("VX_FAULTS_FILE");
    if (!file) {
        const char *value = std::getenv(name);
        return value ? value : "";
    }
    static const auto open = real<int (*)(const char *, int, ...)>("open");
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const std::string lines(text, size_t(n > 0 ? n : 0)), prefix = std::string(name) + "=";
    for (size_t at = 0; at < lines.size();) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        if (lines.compare(at, prefix.size(), prefix) == 0)
            return lines.substr(at + prefix.size(), end - at - prefix.size());
        at = end + 1;
    }
    return "";
}

// Whether path ends with one of the comma-separated suffixes the setting names.
bool endsAsSet(const char *name, const std::string &path)
{
    const std::string suffixes = setting(name);
    for (size_t at = 0; at < suffixes.size();) {
        const size_t end = std::min(suffixes.find(',', at), suffixes.size());
        const std::string suffix = suffixes.substr(at, end - at);
        if (!suffix.empty() && path.size() >= suffix.size()
            && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

std::string pathOf(int fd)
{
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    return std::string(path, size_t(n > 0 ? n : 0));
}

void pauseOnce(const char *call)
{
    static bool paused = false;
    const char *at = std::getenv("VX_PAUSE_AT");
    const char *flag = std::getenv("VX_PAUSE_WHILE");
    if (paused || !at || !flag || std::strcmp(at, call) != 0)
        return;
    paused = true;
    static const char said[] = "paused\n";
    if (::write(2, said, sizeof said - 1) < 0)
        return;
    struct stat s;
    for (int i = 0; i < 1000 && ::stat(flag, &s) == 0; ++i)
        ::usleep(10000);
}

int errnoNamed(const char *variable);

// The count of calls under VX_FAIL_UNDER of every process told by one
// file, kept in the file VX_FAIL_COUNT under its lock: Wine's server and
// its programs share one count, in the order the calls are made.
int sharedCount(const std::string &file)
{
    static const auto open = real<int (*)(const char *, int, ...)>("open");
    static const auto write = real<ssize_t (*)(int, const void *, size_t)>("write");
    static const auto flock = real<int (*)(int, int)>("flock");
    static const auto ftruncate = real<int (*)(int, off_t)>("ftruncate");
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        std::abort();  // a count that cannot be kept tests nothing
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    const int count = (n > 0 ? std::atoi(text) : 0) + 1;
    const int length = std::snprintf(text, sizeof text, "%d\n", count);
    if (::lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0 || write(fd, text, size_t(length)) != length)
        std::abort();
    ::close(fd);
    return count;
}

// Whether this call, the count-th, is the one VX_FAIL_AT names: then said
// (on stderr, or beside the shared count) and its errno VX_FAIL_WITH's.
int failsAt(const char *call, int count, const std::string &sharedFile)
{
    if (setting("VX_FAIL_AT") != std::to_string(count))
        return 0;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "fsfaults: call %d (%s) failed\n", count, call);
    static const auto open = real<int (*)(const char *, int, ...)>("open");
    static const auto write = real<ssize_t (*)(int, const void *, size_t)>("write");
    const int fd =
        sharedFile.empty() ? 2 : open((sharedFile + ".fired").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && write(fd, line, size_t(length)) < 0) {
    }
    if (fd > 2)
        ::close(fd);
    return errnoNamed("VX_FAIL_WITH");
}

// The errno the call at path (none where it has none) fails with, or 0.
int failsNow(const char *call, const char *path = nullptr)
{
    const std::string under = setting("VX_FAIL_UNDER");
    if (under.empty()) {
        static int calls = 0;
        return setting("VX_FAIL_AT").empty() ? 0 : failsAt(call, ++calls, std::string());
    }
    // Wine's server names a file through its drive's link as often as not.
    if (!path || !std::strstr(path, under.c_str()))
        return 0;
    const std::string counter = setting("VX_FAIL_COUNT");
    return counter.empty() ? 0 : failsAt(call, sharedCount(counter), counter);
}

int failsNowOn(const char *call, int fd)
{
    return setting("VX_FAIL_UNDER").empty() ? failsNow(call) : failsNow(call, pathOf(fd).c_str());
}

void countChange()
{
    static int calls = 0;
    const char *at = std::getenv("VX_KILL_AT");
    if (at && ++calls == std::atoi(at))
        ::raise(SIGKILL);
}

bool isRegular(int fd)
{
    struct stat s;
    return ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
}

bool isFolder(int fd)
{
    struct stat s;
    return ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
}

void trace(const char *line)
{
    const char *file = std::getenv("VX_TRACE");
    if (!file)
        return;
    // The system's own write, not this shim's.
    static const auto write = real<ssize_t (*)(int, const void *, size_t)>("write");
    static const auto open = real<int (*)(const char *, int, ...)>("open");
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    if (write(fd, line, std::strlen(line)) < 0 || write(fd, "\n", 1) < 0) {
    }
    ::close(fd);
}

// The errno a variable names; 0 when it is not set. A name this shim does
// not know ends the program: a test asking for it would test nothing.
int errnoNamed(const char *variable)
{
    const std::string setting_ = setting(variable);
    if (setting_.empty())
        return 0;
    const char *name = setting_.c_str();
    const struct {
        const char *name;
        int value;
    } known[] = {{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EBUSY", EBUSY},
                 {"EXDEV", EXDEV},   {"EINVAL", EINVAL},         {"EIO", EIO},
                 {"ENOSPC", ENOSPC}, {"EACCES", EACCES}};
    for (const auto &k : known) {
        if (!std::strcmp(k.name, name))
            return k.value;
    }
    static const char said[] = "fsfaults: an errno name it does not know\n";
    if (::write(2, said, sizeof said - 1) < 0) {
    }
    std::abort();
}

// A flush of fd: noted, and failing as the variables say.
int flushFails(const char *call, int fd)
{
    const bool folder = isFolder(fd);
    char line[32];
    std::strcpy(line, call);
    std::strcat(line, folder ? " folder" : " file");
    trace(line);
    if (!folder && endsAsSet("VX_FLUSH_FAILS_OF", pathOf(fd)))
        return EIO;
    return errnoNamed(folder ? "VX_FOLDER_FLUSH_FAILS" : "VX_FILE_FLUSH_FAILS");
}

int failWith(int error)
{
    errno = error;
    return -1;
}

}  // namespace

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (isRegular(fd)) {
        pauseOnce("write");
        countChange();
        trace("write");
        if (const int error = failsNowOn("write", fd))
            return failWith(error);
        if (const int error = errnoNamed("VX_WRITE_FAILS"))
            return failWith(error);
    }
    static const auto call = real<ssize_t (*)(int, const void *, size_t)>("write");
    return call(fd, buffer, count);
}

extern "C" int ftruncate(int fd, off_t length)
{
    pauseOnce("ftruncate");
    countChange();
    trace("ftruncate");
    if (const int error = failsNowOn("ftruncate", fd))
        return failWith(error);
    static const auto call = real<int (*)(int, off_t)>("ftruncate");
    return call(fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    pauseOnce("ftruncate");
    countChange();
    trace("ftruncate");
    if (const int error = failsNowOn("ftruncate", fd))
        return failWith(error);
    static const auto call = real<int (*)(int, off64_t)>("ftruncate64");
    return call(fd, length);
}

extern "C" int fsync(int fd)
{
    countChange();
    if (const int error = flushFails("fsync", fd))
        return failWith(error);
    if (const int error = failsNowOn("fsync", fd))
        return failWith(error);
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int fdatasync(int fd)
{
    countChange();
    if (const int error = flushFails("fdatasync", fd))
        return failWith(error);
    if (const int error = failsNowOn("fdatasync", fd))
        return failWith(error);
    static const auto call = real<int (*)(int)>("fdatasync");
    return call(fd);
}

extern "C" int syncfs(int fd)
{
    countChange();
    trace("syncfs");
    if (const int error = errnoNamed("VX_FOLDER_FLUSH_FAILS"))
        return failWith(error);
    if (const int error = failsNowOn("syncfs", fd))
        return failWith(error);
    static const auto call = real<int (*)(int)>("syncfs");
    return call(fd);
}

extern "C" int rename(const char *from, const char *to)
{
    pauseOnce("rename");
    countChange();
    trace("rename");
    if (endsAsSet("VX_RENAME_FAILS_FROM", from))
        return failWith(EIO);
    if (const int error = errnoNamed("VX_RENAME_FAILS"))
        return failWith(error);
    if (const int error = failsNow("rename", from))
        return failWith(error);
    static const auto call = real<int (*)(const char *, const char *)>("rename");
    return call(from, to);
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    pauseOnce("rename");
    countChange();
    trace("rename");
    if (const int error = errnoNamed("VX_RENAME_FAILS"))
        return failWith(error);
    if (const int error = failsNow("rename", from))
        return failWith(error);
    static const auto call = real<int (*)(int, const char *, int, const char *)>("renameat");
    return call(fromFolder, from, toFolder, to);
}

extern "C" int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    pauseOnce("rename");
    countChange();
    trace(flags & RENAME_NOREPLACE ? "rename without replacing" : "rename");
    if (const int error = errnoNamed("VX_RENAME_FAILS"))
        return failWith(error);
    if (const int error = failsNow("rename", from))
        return failWith(error);
    static const auto call = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return call(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    pauseOnce("rename");
    countChange();
    trace("link");
    if (const int error = failsNow("link", to))
        return failWith(error);
    static const auto call = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    return call(fromFolder, from, toFolder, to, flags);
}

extern "C" int flock(int fd, int operation)
{
    if (operation & LOCK_EX)
        pauseOnce("flock");
    if (const int error = errnoNamed("VX_FLOCK_FAILS"))
        return failWith(error);
    if (std::getenv("VX_FLOCK_NFS") && (operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return failWith(EBADF);
    static const auto call = real<int (*)(int, int)>("flock");
    return call(fd, operation);
}

// Opens that make a file, under each name the C library gives open.
template <typename Open>
int openMaking(const char *name, int folder, const char *path, int flags, mode_t mode)
{
    if (flags & O_CREAT) {
        if (const int error = failsNow("open making a file", path))
            return failWith(error);
        if (endsAsSet("VX_CREATE_FAILS_OF", path))
            return failWith(EIO);
    }
    static const auto call = real<Open>(name);
    if constexpr (std::is_same_v<Open, int (*)(int, const char *, int, ...)>)
        return call(folder, path, flags, mode);
    else
        return call(path, flags, mode);
}

#define VX_MODE_OF(flags)                                                                                              \
    mode_t mode = 0;                                                                                                   \
    if (flags & (O_CREAT | O_TMPFILE)) {                                                                               \
        va_list rest;                                                                                                  \
        va_start(rest, flags);                                                                                         \
        mode = mode_t(va_arg(rest, int));                                                                              \
        va_end(rest);                                                                                                  \
    }

extern "C" int open(const char *path, int flags, ...)
{
    VX_MODE_OF(flags)
    return openMaking<int (*)(const char *, int, ...)>("open", AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    VX_MODE_OF(flags)
    return openMaking<int (*)(const char *, int, ...)>("open64", AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int folder, const char *path, int flags, ...)
{
    VX_MODE_OF(flags)
    return openMaking<int (*)(int, const char *, int, ...)>("openat", folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char *path, int flags, ...)
{
    VX_MODE_OF(flags)
    return openMaking<int (*)(int, const char *, int, ...)>("openat64", folder, path, flags, mode);
}

extern "C" int unlinkat(int folder, const char *path, int flags)
{
    pauseOnce("unlink");
    if (const int error = failsNow("unlink", path))
        return failWith(error);
    static const auto call = real<int (*)(int, const char *, int)>("unlinkat");
    return call(folder, path, flags);
}

extern "C" int unlink(const char *path)
{
    pauseOnce("unlink");
    if (const int error = failsNow("unlink", path))
        return failWith(error);
    static const auto call = real<int (*)(const char *)>("unlink");
    return call(path);
}

extern "C" int fchmod(int fd, mode_t mode)
{
    if (const int error = failsNowOn("fchmod", fd))
        return failWith(error);
    static const auto call = real<int (*)(int, mode_t)>("fchmod");
    return call(fd, mode);
}

extern "C" int fchown(int fd, uid_t owner, gid_t group)
{
    if (const int error = failsNowOn("fchown", fd))
        return failWith(error);
    static const auto call = real<int (*)(int, uid_t, gid_t)>("fchown");
    return call(fd, owner, group);
}

extern "C" int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    if (const int error = failsNowOn("fsetxattr", fd))
        return failWith(error);
    static const auto call = real<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr");
    return call(fd, name, value, size, flags);
}

// Wine's programs write a file at an offset.
extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    if (isRegular(fd)) {
        if (const int error = failsNowOn("write", fd))
            return failWith(error);
    }
    static const auto call = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    return call(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    if (isRegular(fd)) {
        if (const int error = failsNowOn("write", fd))
            return failWith(error);
    }
    static const auto call = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    return call(fd, buffer, count, offset);
}
