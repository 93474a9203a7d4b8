// Preloaded into a save helper (LD_PRELOAD), it makes the file system
// answer as the variables say, so that a test can land at an exact step:
//   VX_PAUSE_AT=ftruncate|flock|rename, VX_PAUSE_WHILE=FILE
//       the first such call (ftruncate: the cut of an in-place save that
//       has written its bytes; flock: the exclusive lock of a file just
//       opened; rename: any rename or link) says "paused" on stderr and
//       waits while FILE exists (10 s at the most)
//   VX_KILL_AT=N
//       SIGKILL just before the Nth call that changes a file: a write to a
//       regular file, ftruncate, fsync, fdatasync, syncfs, a rename or a link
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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Call>
Call real(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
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
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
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
    const char *name = std::getenv(variable);
    if (!name)
        return 0;
    const struct {
        const char *name;
        int value;
    } known[] = {{"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EBUSY", EBUSY},
                 {"EXDEV", EXDEV},   {"EINVAL", EINVAL},         {"EIO", EIO}};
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
        countChange();
        trace("write");
    }
    static const auto call = real<ssize_t (*)(int, const void *, size_t)>("write");
    return call(fd, buffer, count);
}

extern "C" int ftruncate(int fd, off_t length)
{
    pauseOnce("ftruncate");
    countChange();
    trace("ftruncate");
    static const auto call = real<int (*)(int, off_t)>("ftruncate");
    return call(fd, length);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    pauseOnce("ftruncate");
    countChange();
    trace("ftruncate");
    static const auto call = real<int (*)(int, off64_t)>("ftruncate64");
    return call(fd, length);
}

extern "C" int fsync(int fd)
{
    countChange();
    if (const int error = flushFails("fsync", fd))
        return failWith(error);
    static const auto call = real<int (*)(int)>("fsync");
    return call(fd);
}

extern "C" int fdatasync(int fd)
{
    countChange();
    if (const int error = flushFails("fdatasync", fd))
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
    static const auto call = real<int (*)(int)>("syncfs");
    return call(fd);
}

extern "C" int rename(const char *from, const char *to)
{
    pauseOnce("rename");
    countChange();
    trace("rename");
    if (const int error = errnoNamed("VX_RENAME_FAILS"))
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
    static const auto call = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return call(fromFolder, from, toFolder, to, flags);
}

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    pauseOnce("rename");
    countChange();
    trace("link");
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
