// The file layer on Windows: names as paths, handles as the C runtime's
// descriptors.
#ifdef _WIN32

#include "FileLayer.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace filelayer {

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

Opened openWith(const QString &path, bool forWriting, DWORD disposition, DWORD moreAccess = 0)
{
    const DWORD access = GENERIC_READ | (forWriting ? GENERIC_WRITE : 0) | moreAccess;
    return opened(CreateFileW(nativeName(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                  forWriting);
}

bool fileIdOf(HANDLE h, BY_HANDLE_FILE_INFORMATION *info)
{
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info);
}

Lock lockResult(BOOL taken)
{
    if (taken)
        return Lock::Taken;
    return GetLastError() == ERROR_LOCK_VIOLATION ? Lock::Busy : Lock::Unsupported;
}

}  // namespace

std::optional<Target> Target::of(const QString &path)
{
    // Symbolic links need a privilege here and are rare; they are followed
    // by their paths.
    QFileInfo info(path);
    for (int hops = 0; hops < MaxLinkHops && info.isSymbolicLink(); ++hops)
        info.setFile(info.symLinkTarget());
    if (info.isSymbolicLink())
        return std::nullopt;
    return Target(info.filePath());
}

Target::Target(Target &&other) noexcept = default;
Target &Target::operator=(Target &&other) noexcept = default;
Target::~Target() = default;

bool Target::holdsOtherThanAFile() const
{
    const QFileInfo info(path_);
    return info.exists() && !info.isFile();
}

Opened Target::open(bool forWriting) const
{
    return openWith(path_, forWriting, OPEN_EXISTING);
}

Opened Target::create() const
{
    // DELETE, so that a save that fails can remove it through its own handle.
    return openWith(path_, true, CREATE_NEW, DELETE);
}

void Target::removeMade(int fd) const
{
    // Gone as the handle closes, which nobody can open meanwhile; never
    // by its name, which may lead to another file by then.
    FILE_DISPOSITION_INFO gone = {TRUE};
    SetFileInformationByHandle(osHandle(fd), FileDispositionInfo, &gone, sizeof gone);
}

bool Target::flushFolder(int) const
{
    return true;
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

bool isRegular(int fd)
{
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE h = osHandle(fd);
    return fileIdOf(h, &info) && GetFileType(h) == FILE_TYPE_DISK
           && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileState stateOf(int fd, const Target &)
{
    FileState state;
    BY_HANDLE_FILE_INFORMATION info;
    if (!fileIdOf(osHandle(fd), &info))
        return state;
    state.regular = isRegular(fd);
    state.writable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    state.links = int(info.nNumberOfLinks);
    // The replacement gets the folder's inherited permissions, as a file
    // the program makes there; owners are not compared.
    state.ownerKept = true;
    return state;
}

// The attributes a replacement carries over; the archive one it sets, as
// every write does: a changed file is one a backup must take.
constexpr DWORD CarriedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

namespace {

// The one name a replacement of the file at path ever has: only one save
// at a time makes it, under the lock beside.
QString replacementName(const QString &path)
{
    return path + QLatin1String(".vxsave");
}

// Where ReplaceFileW moves the old file before the new one takes its name:
// a failure between the two moves leaves it there, not nowhere.
QString backupName(const QString &path)
{
    return path + QLatin1String(".vxold");
}

bool exists(const std::wstring &name)
{
    return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool moveIn(const std::wstring &from, const std::wstring &to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
}

// The replaced file's entry to the disk, as far as a program can ask.
Replacement::Commit flushReplaced(const std::wstring &name)
{
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Replacement::Commit::Unflushed;
    const bool flushed = FlushFileBuffers(h);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return flushed ? Replacement::Commit::Done : Replacement::Commit::Unflushed;
}

}  // namespace

Replacement::Replacement(const Target &target, const QByteArray &bytes, int from)
    : target_(target), replacing_(from >= 0)
{
    BY_HANDLE_FILE_INFORMATION old = {};
    if (from >= 0 && !fileIdOf(osHandle(from), &old))
        return;
    const DWORD attributes = FILE_ATTRIBUTE_ARCHIVE | (old.dwFileAttributes & CarriedAttributes);
    name_ = replacementName(target.path_);
    const HANDLE h = CreateFileW(nativeName(name_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                 CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<qintptr>(h);
    DWORD written = 0;
    const bool whole =
        WriteFile(h, bytes.constData(), DWORD(bytes.size()), &written, nullptr) && written == DWORD(bytes.size());
    flushFailed_ = whole && !FlushFileBuffers(h);
    ready_ = whole && !flushFailed_;
}

Replacement::~Replacement()
{
    if (handle_ == -1)
        return;
    // Never renamed: the target is as it was.
    FILE_DISPOSITION_INFO gone = {TRUE};
    const auto h = reinterpret_cast<HANDLE>(handle_);
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(h);
}

Replacement::Commit Replacement::commit()
{
    if (!ready_)
        return Commit::Refused;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
    const std::wstring to = nativeName(target_.path_), from = nativeName(name_);
    // A new file is renamed, written through, and never over one that
    // appeared meanwhile.
    if (!replacing_) {
        if (moveIn(from, to))
            return Commit::Done;
        const DWORD error = GetLastError();
        DeleteFileW(from.c_str());
        SetLastError(error);
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Commit::Appeared : Commit::Refused;
    }
    // ReplaceFileW keeps what the old file is beyond its bytes: its ACL, its
    // streams, its identity. With a backup name, a failure leaves the old
    // file under its name or the backup's.
    const std::wstring old = nativeName(backupName(target_.path_));
    if (ReplaceFileW(to.c_str(), from.c_str(), old.c_str(), 0, nullptr, nullptr)) {
        DeleteFileW(old.c_str());  // or the next save's
        return flushReplaced(to);
    }
    const DWORD error = GetLastError();
    const auto failed = [error](Commit commit) {
        SetLastError(error);
        return commit;
    };
    // Decided by where the files are, not by the error: what Windows
    // documents of each is not what every file system does.
    if (exists(to) || (exists(old) && moveIn(old, to))) {
        DeleteFileW(from.c_str());
        return failed(Commit::Refused);
    }
    // The old file cannot go back: the new one takes its place, or else
    // the old bytes are copied there (a copy needs no rename).
    if (moveIn(from, to)) {
        DeleteFileW(old.c_str());
        return flushReplaced(to);
    }
    if (CopyFileW(old.c_str(), to.c_str(), TRUE)) {
        if (flushReplaced(to) == Commit::Done)
            DeleteFileW(old.c_str());  // else the next save's
        DeleteFileW(from.c_str());
        return failed(Commit::Refused);
    }
    return failed(Commit::Stranded);
}

void removeLeftoverReplacement(const Target &target)
{
    const std::wstring to = nativeName(target.path_), from = nativeName(replacementName(target.path_)),
                       old = nativeName(backupName(target.path_));
    // The old file first; only where a save stopped before its first move
    // is the new one all there is.
    if (!exists(to) && !(exists(old) && moveIn(old, to)) && exists(from))
        moveIn(from, to);
    if (!exists(to))
        return;
    DeleteFileW(old.c_str());
    DeleteFileW(from.c_str());
}

bool flushData(int fd)
{
    return flushAll(fd);
}

bool flushAll(int fd)
{
    const HANDLE handle = osHandle(fd);
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

QString lastErrorText()
{
    return qt_error_string(int(GetLastError()));
}

Lock tryLockFile(int fd, bool exclusive)
{
    OVERLAPPED whole = {};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return lockResult(LockFileEx(osHandle(fd), flags, 0, MAXDWORD, MAXDWORD, &whole));
}

void unlockFile(int fd)
{
    OVERLAPPED whole = {};
    UnlockFileEx(osHandle(fd), 0, MAXDWORD, MAXDWORD, &whole);
}

LockBeside::LockBeside(const Target &target) : path_(target.path_ + QLatin1String(".lock")), state_(take()) {}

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
        const Lock lock = lockResult(
            LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
        if (lock != Lock::Taken) {
            CloseHandle(h);  // and with it the file, where this program made it
            return lock == Lock::Busy ? Busy : Unusable;
        }
        handle_ = reinterpret_cast<qintptr>(h);
        return Held;
    }
    return Busy;  // others keep taking and letting go of it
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

}  // namespace filelayer

#endif
