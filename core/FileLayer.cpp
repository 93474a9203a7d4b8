#include "FileLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#endif

namespace filelayer {

namespace {

#ifdef __linux__
bool roundTrips(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// Qt reads /proc/self/exe too, but through UTF-8: a folder name that is
// not UTF-8 comes back as a path that does not exist, and Qt gives up.
ProgramPath pathFromProc()
{
    QByteArray bytes(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), size_t(bytes.size()));
    if (n <= 0 || n >= bytes.size())
        return {};
    bytes.truncate(n);
    const QString shown = QFile::decodeName(bytes);
    if (roundTrips(bytes))
        return {shown, shown};

    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    if (slash < 0 || !roundTrips(name))
        return {};
    static const int folder = ::open(bytes.left(qMax<qsizetype>(slash, 1)).constData(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {};
    return {QStringLiteral("/proc/self/fd/%1/").arg(folder) + QFile::decodeName(name), shown};
}
#endif

}  // namespace

ProgramPath programPath()
{
#ifdef __linux__
    if (ProgramPath p = pathFromProc(); !p.usable.isEmpty())
        return p;
#endif
    const QString path = QCoreApplication::applicationFilePath();
    return {path, QDir::toNativeSeparators(path)};
}

#ifdef _WIN32
namespace {

HANDLE osHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

std::wstring nativeName(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

Opened opened(HANDLE h, bool forWriting)
{
    if (h == INVALID_HANDLE_VALUE) {
        switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return {-1, Found::Missing};
        case ERROR_FILE_EXISTS:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return {-1, Found::Busy};
        default: return {-1, Found::Failed};
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), forWriting ? 0 : _O_RDONLY);
    if (fd < 0) {
        CloseHandle(h);
        return {-1, Found::Failed};
    }
    return {fd, Found::Yes};
}

Opened openWith(const QString &path, bool forWriting, DWORD disposition)
{
    const DWORD access = GENERIC_READ | (forWriting ? GENERIC_WRITE : 0);
    return opened(CreateFileW(nativeName(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                  forWriting);
}

bool fileIdOf(HANDLE h, BY_HANDLE_FILE_INFORMATION *info)
{
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info);
}

}  // namespace

Opened openFile(const QString &path, bool forWriting)
{
    return openWith(path, forWriting, OPEN_EXISTING);
}

Opened createFile(const QString &path)
{
    return openWith(path, true, CREATE_NEW);
}

Naming naming(const QString &path, int fd)
{
    BY_HANDLE_FILE_INFORMATION mine, named;
    if (!fileIdOf(osHandle(fd), &mine))
        return Naming::Unresolvable;
    // No access asked, so no program's sharing stands in the way.
    const HANDLE h = CreateFileW(nativeName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Naming::Other : Naming::Unresolvable;
    }
    const bool known = fileIdOf(h, &named);
    CloseHandle(h);
    if (!known)
        return Naming::Unresolvable;
    return mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber && mine.nFileIndexHigh == named.nFileIndexHigh
                   && mine.nFileIndexLow == named.nFileIndexLow
               ? Naming::Same
               : Naming::Other;
}

FileState stateOf(int fd, const QString &)
{
    FileState state;
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = osHandle(fd);
    if (!fileIdOf(h, &info))
        return state;
    state.regular = GetFileType(h) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    state.writable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    state.links = int(info.nNumberOfLinks);
    // The replacement gets the folder's inherited permissions, as a file
    // the program makes there; owners are not compared.
    state.ownerKept = true;
    return state;
}

bool takeOwner(int, int)
{
    return true;
}

bool syncToDisk(int fd)
{
    const HANDLE handle = osHandle(fd);
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool tryLockFile(int fd, bool exclusive)
{
    OVERLAPPED whole = {};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(osHandle(fd), flags, 0, MAXDWORD, MAXDWORD, &whole);
}

void unlockFile(int fd)
{
    OVERLAPPED whole = {};
    UnlockFileEx(osHandle(fd), 0, MAXDWORD, MAXDWORD, &whole);
}

LockBeside::LockBeside(const QString &path) : path_(path), state_(take()) {}

LockBeside::State LockBeside::take()
{
    const std::wstring name = nativeName(path_);
    for (int round = 0; round < 3; ++round) {
        // Deleted by the system when the last handle goes, however its
        // program ends; while a holder still has it open, nobody else can
        // open it again, so nobody can take it twice.
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD attributes = GetFileAttributesW(name.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return Unusable;  // the folder takes no new files
            if (!(attributes & FILE_ATTRIBUTE_READONLY))
                return Busy;  // held, or on its way out
            // Read-only, nobody can hold it: left behind. Made removable.
            if (!SetFileAttributesW(name.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
                return Unusable;
            continue;
        }
        OVERLAPPED whole = {};
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            CloseHandle(h);
            return Busy;
        }
        handle_ = reinterpret_cast<qintptr>(h);
        return Held;
    }
    return Unusable;
}

LockBeside::~LockBeside()
{
    if (state_ != Held)
        return;
    const auto h = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole = {};
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(h);
}

void letFileSizeLimitFailWrites()
{
    // Windows has no file-size limit of the process.
}
#else
namespace {

Found foundFromErrno()
{
    return errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Failed;
}

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(qMax(count, 0)));
    const int n = count > 0 ? ::getgroups(count, groups.data()) : 0;
    for (int i = 0; i < n; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

bool isMountPoint(int fd, const QString &path, const struct stat &file)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx x;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) == 0 && (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return x.stx_attributes & STATX_ATTR_MOUNT_ROOT;
#endif
    // Older kernels: a file on another device than its folder.
    struct stat folder;
    const QByteArray name = QFile::encodeName(QFileInfo(path).path());
    return ::stat(name.constData(), &folder) == 0 && folder.st_dev != file.st_dev;
}

}  // namespace

Opened openFile(const QString &path, bool forWriting)
{
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return {-1, foundFromErrno()};
    return {fd, Found::Yes};
}

Opened createFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return {-1, errno == EEXIST ? Found::Busy : foundFromErrno()};
    return {fd, Found::Yes};
}

Naming naming(const QString &path, int fd)
{
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0)
        return Naming::Unresolvable;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return errno == ENOENT ? Naming::Other : Naming::Unresolvable;
    return sameInode(mine, named) ? Naming::Same : Naming::Other;
}

FileState stateOf(int fd, const QString &path)
{
    FileState state;
    struct stat s;
    if (::fstat(fd, &s) != 0)
        return state;
    state.regular = S_ISREG(s.st_mode);
    state.writable = s.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH);
    state.links = int(s.st_nlink);
    const uid_t me = ::geteuid();
    state.ownerKept = me == 0 || (s.st_uid == me && inGroup(s.st_gid));
    state.plainMode = !(s.st_mode & (S_ISUID | S_ISGID | S_ISVTX));
    state.mountPoint = isMountPoint(fd, path, s);
    return state;
}

bool takeOwner(int to, int from)
{
    struct stat original, now;
    if (::fstat(from, &original) != 0 || ::fstat(to, &now) != 0)
        return false;
    if (original.st_uid == now.st_uid && original.st_gid == now.st_gid)
        return true;
    const uid_t owner = original.st_uid == now.st_uid ? uid_t(-1) : original.st_uid;
    return ::fchown(to, owner, original.st_gid) == 0;
}

bool syncToDisk(int fd)
{
#ifdef __linux__
    // The data is what counts: the rename that follows is the metadata.
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool tryLockFile(int fd, bool exclusive)
{
    int result;
    do
        result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void unlockFile(int fd)
{
    ::flock(fd, LOCK_UN);
}

LockBeside::LockBeside(const QString &path) : path_(path), state_(take()) {}

LockBeside::State LockBeside::take()
{
    const QByteArray name = QFile::encodeName(path_);
    struct stat mine, named;
    const auto stillNamed = [&](int fd) {
        return ::fstat(fd, &mine) == 0 && ::stat(name.constData(), &named) == 0 && sameInode(mine, named);
    };
    for (int round = 0; round < 3; ++round) {
        // 0644: another user's copy can open it to see whether it is held.
        int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Between the open and the lock another program may have taken
            // it for a leftover and removed it; then the name is its lock.
            if (tryLockFile(fd, true) && stillNamed(fd)) {
                handle_ = fd;
                return Held;
            }
            ::close(fd);
            return Busy;
        }
        if (errno != EEXIST)
            return Unusable;  // the folder takes no new files
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // let go meanwhile
            return Unusable;
        }
        if (!tryLockFile(fd, true)) {
            ::close(fd);
            return Busy;
        }
        // Nobody holds it: its program is gone. Removed, if it is still
        // the one the name leads to and the folder allows it.
        const bool leftover = stillNamed(fd);
        const bool removed = leftover && ::unlink(name.constData()) == 0;
        ::close(fd);
        if (leftover && !removed)
            return Unusable;
    }
    return Busy;
}

LockBeside::~LockBeside()
{
    if (state_ != Held)
        return;
    // Removed while still held: whoever opened it meanwhile finds, once it
    // has the lock, that the name no longer leads to it.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(int(handle_));
}

void letFileSizeLimitFailWrites()
{
    ::signal(SIGXFSZ, SIG_IGN);
}
#endif

}  // namespace filelayer
