// The file layer on POSIX: every name taken as bytes, relative to a folder
// held open, as the kernel takes it.
#ifndef _WIN32

#include "FileLayer.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace filelayer {

namespace {

#ifdef O_PATH
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

Found foundFromErrno()
{
    return errno == ENOENT || errno == ENOTDIR ? Found::Missing : Found::Failed;
}

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "a/b/c" as "a/b" and "c"; "c" as "." and "c"; "/c" as "/" and "c". A
// name ending in "/" is the folder itself.
std::pair<QByteArray, QByteArray> folderAndName(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    const QByteArray name = path.mid(slash + 1);
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), name.isEmpty() ? QByteArrayLiteral(".") : name};
}

// What the link `name` in folder holds; empty when it cannot be read.
QByteArray linkText(int folder, const QByteArray &name)
{
    QByteArray text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.constData(), text.data(), size_t(text.size()));
        if (n < 0)
            return QByteArray();
        if (n < text.size())
            return text.left(n);
        text.resize(text.size() * 2);
    }
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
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

bool isMountPoint(int fd, int folder, const struct stat &file)
{
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx x;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &x) == 0 && (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return x.stx_attributes & STATX_ATTR_MOUNT_ROOT;
#endif
    // Older kernels: a file on another device than its folder.
    struct stat s;
    return ::fstat(folder, &s) == 0 && s.st_dev != file.st_dev;
}

// Any extended attribute: an ACL (system.posix_acl_access), a security
// label or a user's own, none of which a new file gets from the old one.
bool hasAttributes(int fd)
{
#ifdef __linux__
    return ::flistxattr(fd, nullptr, 0) > 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

// Gives the file open as to the owner and group in from, where they
// differ (root may; an ordinary user only a group of its own).
bool takeOwner(int to, const struct stat &from)
{
    struct stat now;
    if (::fstat(to, &now) != 0)
        return false;
    if (from.st_uid == now.st_uid && from.st_gid == now.st_gid)
        return true;
    const uid_t owner = from.st_uid == now.st_uid ? uid_t(-1) : from.st_uid;
    return ::fchown(to, owner, from.st_gid) == 0;
}

// A leftover lock open to take it over: for writing where allowed, so that
// NFS grants the exclusive lock; never through a link, nor blocking on a FIFO.
int openLeftover(int folder, const char *name)
{
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = ::openat(folder, name, O_RDWR | flags);
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM))
        return fd;
    return ::openat(folder, name, O_RDONLY | flags);
}

}  // namespace

std::optional<Target> Target::of(const QString &path)
{
    auto [folderPath, name] = folderAndName(QFile::encodeName(path));
    int folder = ::openat(AT_FDCWD, folderPath.constData(), FolderFlags);
    for (int hops = 0;; ++hops) {
        if (folder < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return Target(-1, name);
            return std::nullopt;
        }
        struct stat s;
        if (::fstatat(folder, name.constData(), &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(s.st_mode))
            return Target(folder, name);
        const QByteArray link = linkText(folder, name);
        if (hops == MaxLinkHops || link.isEmpty()) {
            ::close(folder);
            return std::nullopt;
        }
        // On from the link's own folder, as the kernel goes.
        std::tie(folderPath, name) = folderAndName(link);
        const int next = ::openat(folder, folderPath.constData(), FolderFlags);
        const int error = errno;
        ::close(folder);
        folder = next;
        errno = error;
    }
}

Target::Target(Target &&other) noexcept : folder_(other.folder_), name_(std::move(other.name_))
{
    other.folder_ = -1;
}

Target &Target::operator=(Target &&other) noexcept
{
    std::swap(folder_, other.folder_);
    std::swap(name_, other.name_);
    return *this;
}

Target::~Target()
{
    if (folder_ >= 0)
        ::close(folder_);
}

bool Target::holdsOtherThanAFile() const
{
    struct stat s;
    return folder_ >= 0 && ::fstatat(folder_, name_.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(s.st_mode);
}

Opened Target::open(bool forWriting) const
{
    if (folder_ < 0)
        return {-1, Found::Missing};
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::openat(folder_, name_.constData(), flags);
    if (fd < 0)
        return {-1, foundFromErrno()};
    return {fd, Found::Yes};
}

Opened Target::create() const
{
    if (folder_ < 0)
        return {-1, Found::Missing};
    const int fd = ::openat(folder_, name_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return {-1, errno == EEXIST ? Found::Busy : foundFromErrno()};
    return {fd, Found::Yes};
}

void Target::remove() const
{
    if (folder_ >= 0)
        ::unlinkat(folder_, name_.constData(), 0);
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

bool isRegular(int fd)
{
    struct stat s;
    return ::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
}

FileState stateOf(int fd, const Target &target)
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
    state.mountPoint = isMountPoint(fd, target.folder_, s);
    state.attributes = hasAttributes(fd);
    return state;
}

Replacement::Replacement(const Target &target, const QByteArray &bytes, int from) : target_(target)
{
    struct stat old;
    if (target.folder_ < 0 || (from >= 0 && ::fstat(from, &old) != 0))
        return;
    // Named as QSaveFile names its copies: the file's name and six more.
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        const QByteArray name = target.name_ + '.' + QByteArray::number(QRandomGenerator::global()->bounded(0x1000000), 36);
        // Private until it has the old file's owner and mode.
        fd_ = ::openat(target.folder_, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, from >= 0 ? 0600 : 0666);
        if (fd_ >= 0)
            name_ = name;
        else if (errno != EEXIST)
            return;
    }
    ready_ = fd_ >= 0 && writeAll(fd_, bytes)
             && (from < 0 || (takeOwner(fd_, old) && ::fchmod(fd_, old.st_mode & 07777) == 0)) && syncToDisk(fd_);
}

Replacement::~Replacement()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlinkat(target_.folder_, name_.constData(), 0);
}

bool Replacement::commit()
{
    if (!ready_ || ::renameat(target_.folder_, name_.constData(), target_.folder_, target_.name_.constData()) != 0)
        return false;
    ::close(fd_);
    fd_ = -1;
    return true;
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

Lock tryLockFile(int fd, bool exclusive)
{
    int result;
    do
        result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Lock::Taken;
    return errno == EWOULDBLOCK ? Lock::Busy : Lock::Unsupported;
}

void unlockFile(int fd)
{
    ::flock(fd, LOCK_UN);
}

LockBeside::LockBeside(const Target &target) : target_(target), name_(target.name_ + ".lock"), state_(take()) {}

LockBeside::State LockBeside::take()
{
    const int folder = target_.folder_;
    const char *name = name_.constData();
    if (folder < 0)
        return Unusable;
    struct stat mine, named;
    const auto stillNamed = [&](int fd) {
        return ::fstat(fd, &mine) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(mine, named);
    };
    for (int round = 0; round < 3; ++round) {
        // 0644: another user's copy can open it to see whether it is held.
        int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Between the open and the lock another program may have taken
            // it for a leftover and removed it; then the name is its lock.
            const Lock lock = tryLockFile(fd, true);
            if (lock == Lock::Taken && stillNamed(fd)) {
                handle_ = fd;
                return Held;
            }
            if (lock == Lock::Unsupported && stillNamed(fd))
                ::unlinkat(folder, name, 0);  // made for nothing
            ::close(fd);
            return lock == Lock::Unsupported ? Unusable : Busy;
        }
        if (errno != EEXIST)
            return Unusable;  // the folder takes no new files
        fd = openLeftover(folder, name);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // let go meanwhile
            return Unusable;  // a link in its place (ELOOP), or no permission
        }
        const Lock lock = isRegular(fd) ? tryLockFile(fd, true) : Lock::Unsupported;
        if (lock != Lock::Taken) {
            ::close(fd);
            return lock == Lock::Busy ? Busy : Unusable;
        }
        // Nobody holds it: its program is gone. Removed, if it is still
        // the one the name leads to and the folder allows it.
        const bool leftover = stillNamed(fd);
        const bool removed = leftover && ::unlinkat(folder, name, 0) == 0;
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
    ::unlinkat(target_.folder_, name_.constData(), 0);
    ::close(int(handle_));
}

void letFileSizeLimitFailWrites()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace filelayer

#endif
