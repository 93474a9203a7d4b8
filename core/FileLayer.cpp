#include "FileLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

bool syncToDisk(int fd)
{
#if defined(_WIN32)
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#elif defined(__linux__)
    // The data is what counts: the rename that follows is the metadata.
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool takeOwner(int fd, const QString &path)
{
#ifdef _WIN32
    // The replacement inherits the folder's security like the original.
    Q_UNUSED(fd);
    Q_UNUSED(path);
    return true;
#else
    if (::geteuid() != 0)
        return true;
    struct stat original;
    return ::stat(QFile::encodeName(path).constData(), &original) == 0
           && ::fchown(fd, original.st_uid, original.st_gid) == 0;
#endif
}

#ifdef _WIN32
namespace {

HANDLE osHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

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

int linkCount(const QString &path)
{
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                 FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return known ? int(info.nNumberOfLinks) : 0;
}

void letFileSizeLimitFailWrites()
{
    // Windows has no file-size limit of the process.
}
#else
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

int linkCount(const QString &path)
{
    struct stat s;
    return ::stat(QFile::encodeName(path).constData(), &s) == 0 ? int(s.st_nlink) : 0;
}

void letFileSizeLimitFailWrites()
{
    ::signal(SIGXFSZ, SIG_IGN);
}
#endif

}  // namespace filelayer
