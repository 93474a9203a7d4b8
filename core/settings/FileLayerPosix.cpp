// The file layer on POSIX: every name taken as bytes, relative to a folder
// held open, as the kernel takes it.
#ifndef _WIN32

#include "FileLayer.h"
#include "Text8.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// Whether the name in the folder still leads to the open file.
bool stillNamed(int folder, const char *name, int fd)
{
    struct stat mine, named;
    return ::fstat(fd, &mine) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0
           && sameInode(mine, named);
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

#ifdef __linux__
// The names of the file's extended attributes that are the file's own: not
// those a file system keeps for itself on it (overlayfs' trusted.overlay.*,
// which it lists in a size but never in the list). Nothing where it has
// none or the system keeps none; false where they cannot be read.
bool attributeNames(int fd, QByteArrayList &names)
{
    QByteArray list(1024, '\0');
    for (;;) {
        const ssize_t n = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (n >= 0) {
            list.truncate(n);
            break;
        }
        if (errno == ENOTSUP)
            return true;
        if (errno != ERANGE || list.size() > (1 << 20))
            return false;
        list.resize(list.size() * 4);
    }
    for (const QByteArray &name : list.split('\0')) {
        if (!name.isEmpty() && !name.startsWith("trusted.overlay."))
            names << name;
    }
    return true;
}

QByteArray attributeValue(int fd, const QByteArray &name, bool &ok)
{
    QByteArray value(256, '\0');
    for (;;) {
        const ssize_t n = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (n >= 0) {
            ok = true;
            return value.left(n);
        }
        ok = false;
        if (errno != ERANGE || value.size() > (1 << 20))
            return QByteArray();
        value.resize(value.size() * 4);
    }
}

// The access ACL a new file gets from its folder's default ACL.
constexpr char AccessAcl[] = "system.posix_acl_access";

// Gives to every extended attribute of from, and takes from it an access
// ACL that from has not (one the folder's default gave it).
bool carryAttributes(int to, int from)
{
    QByteArrayList names, mine;
    if (!attributeNames(from, names) || !attributeNames(to, mine))
        return false;
    for (const QByteArray &name : names) {
        bool ok = false;
        const QByteArray value = attributeValue(from, name, ok);
        if (!ok || ::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return false;
    }
    return names.contains(AccessAcl) || !mine.contains(AccessAcl) || ::fremovexattr(to, AccessAcl) == 0;
}

// The inode flags that say how the file is kept (chattr's s, u, c, S, d,
// A, C, m and P), which a new file does not get from the old one;
// immutable and append-only ones never reach a save, which cannot open
// such a file for writing.
constexpr int KeptFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL
                          | FS_NOCOW_FL | FS_NOCOMP_FL | FS_PROJINHERIT_FL;

// Gives to from's kept flags, leaving its others; nothing to do where the
// file system has no such flags.
bool carryFlags(int to, int from)
{
    int old = 0, now = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL;
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return (old & KeptFlags) == 0;
    const int wanted = (now & ~KeptFlags) | (old & KeptFlags);
    return wanted == now || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0;
}
#else
bool carryAttributes(int, int)
{
    return true;
}

bool carryFlags(int, int)
{
    return true;
}
#endif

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

// The one name a replacement of the file named so ever has: only one save
// at a time makes it, under the lock beside.
QByteArray replacementName(const QByteArray &name)
{
    return name + ".vxsave";
}

// The whole file system that fd is on, to the disk.
bool flushFileSystem(int fd)
{
#ifdef __linux__
    return ::syncfs(fd) == 0;
#else
    Q_UNUSED(fd);
    ::sync();
    return true;
#endif
}

// A rename that never replaces: EEXIST where a file is at `to` already.
bool renameWithoutReplacing(int folder, const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system that has no such rename: a second name, which is never
    // made over a file, then the first removed.
    if (::linkat(folder, from, folder, to, 0) != 0)
        return false;
    ::unlinkat(folder, from, 0);
    return true;
}

}  // namespace

std::optional<Target> Target::of(const QString &path)
{
    auto [folderPath, name] = folderAndName(bytesFromText(path));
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
            errno = link.isEmpty() ? EIO : ELOOP;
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
        return {-1, errno == EWOULDBLOCK ? Found::Busy : foundFromErrno()};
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

void Target::removeMade(int fd) const
{
    if (folder_ >= 0 && stillNamed(folder_, name_.constData(), fd))
        ::unlinkat(folder_, name_.constData(), 0);
}

bool Target::flushFolder(int fileOnIt) const
{
    // The folder is held for its path only; flushed through a descriptor
    // of its own.
    const int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES && flushFileSystem(fileOnIt);
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

Naming naming(const QString &path, int fd)
{
    struct stat mine, named;
    if (::fstat(fd, &mine) != 0)
        return Naming::Unresolvable;
    if (::stat(bytesFromText(path).constData(), &named) != 0)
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
    return state;
}

Replacement::Replacement(const Target &target, const QByteArray &bytes, int from)
    : target_(target), replacing_(from >= 0)
{
    struct stat old;
    if (target.folder_ < 0 || (from >= 0 && ::fstat(from, &old) != 0))
        return;
    const QByteArray name = replacementName(target.name_);
    // Private until it has the old file's owner and mode.
    fd_ = ::openat(target.folder_, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, from >= 0 ? 0600 : 0666);
    if (fd_ < 0)
        return;
    name_ = name;
    // Flags first: some (no copy-on-write, compression) take only on an
    // empty file. The mode last, after the owner (chown drops set-id bits)
    // and the ACL (whose mask it sets).
    const auto givenAllOfTheOld = [&] {
        return takeOwner(fd_, old) && carryAttributes(fd_, from) && ::fchmod(fd_, old.st_mode & 07777) == 0;
    };
    const bool written =
        (from < 0 || carryFlags(fd_, from)) && writeAll(fd_, bytes) && (from < 0 || givenAllOfTheOld());
    flushFailed_ = written && !flushAll(fd_);
    ready_ = written && !flushFailed_;
}

Replacement::~Replacement()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlinkat(target_.folder_, name_.constData(), 0);
}

Replacement::Commit Replacement::commit()
{
    if (!ready_)
        return Commit::Refused;
    const int folder = target_.folder_;
    const bool moved = replacing_ ? ::renameat(folder, name_.constData(), folder, target_.name_.constData()) == 0
                                  : renameWithoutReplacing(folder, name_.constData(), target_.name_.constData());
    if (!moved)
        return errno == EEXIST ? Commit::Appeared : Commit::Refused;
    const bool flushed = target_.flushFolder(fd_);
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
    return flushed ? Commit::Done : Commit::Unflushed;
}

void removeLeftoverReplacement(const Target &target)
{
    const QByteArray name = replacementName(target.name_);
    struct stat s;
    if (target.folder_ >= 0 && ::fstatat(target.folder_, name.constData(), &s, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(s.st_mode) && s.st_uid == ::geteuid())
        ::unlinkat(target.folder_, name.constData(), 0);
}

bool flushData(int fd)
{
#ifdef __linux__
    return ::fdatasync(fd) == 0 || errno == EINVAL;
#else
    return flushAll(fd);
#endif
}

bool flushAll(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL;
}

QString lastErrorText()
{
    return qt_error_string(errno);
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

namespace {

// The lock file this program just made: held, unless between the open and
// the lock another program took it for a leftover and removed it (then
// the name is its lock). *held is the file, where it is held.
LockBeside::State holdMade(int folder, const char *name, int fd, int *held)
{
    const Lock lock = tryLockFile(fd, true);
    if (lock == Lock::Taken && stillNamed(folder, name, fd)) {
        *held = fd;
        return LockBeside::Held;
    }
    if (lock == Lock::Unsupported && stillNamed(folder, name, fd))
        ::unlinkat(folder, name, 0);  // made for nothing
    ::close(fd);
    // Held by another, or taken and the name moved on: another's.
    return lock == Lock::Unsupported ? LockBeside::Unusable : LockBeside::Busy;
}

// The lock file found there: another running program's, or a leftover of
// one gone, which is removed. Nothing where the name is free again.
std::optional<LockBeside::State> leaveOrRemoveFound(int folder, const char *name)
{
    const int fd = openLeftover(folder, name);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;      // let go meanwhile
        return LockBeside::Unusable;  // a link in its place (ELOOP), or no permission
    }
    const Lock lock = isRegular(fd) ? tryLockFile(fd, true) : Lock::Unsupported;
    if (lock != Lock::Taken) {
        ::close(fd);
        return lock == Lock::Busy ? LockBeside::Busy : LockBeside::Unusable;
    }
    // Nobody holds it: its program is gone. Removed, if it is still the
    // one the name leads to and the folder allows it.
    const bool leftover = stillNamed(folder, name, fd);
    const bool removed = leftover && ::unlinkat(folder, name, 0) == 0;
    ::close(fd);
    if (leftover && !removed)
        return LockBeside::Unusable;
    return std::nullopt;
}

}  // namespace

LockBeside::State LockBeside::take()
{
    const int folder = target_.folder_;
    const char *name = name_.constData();
    if (folder < 0)
        return Unusable;
    for (int round = 0; round < 3; ++round) {
        // 0644: another user's copy can open it to see whether it is held.
        const int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            int held = -1;
            const State state = holdMade(folder, name, fd, &held);
            handle_ = held;
            return state;
        }
        if (errno != EEXIST)
            return Unusable;  // the folder takes no new files
        if (const std::optional<State> found = leaveOrRemoveFound(folder, name))
            return *found;
    }
    return Busy;  // others keep taking and letting go of it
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
