#pragma once

// What a test reads off a file by its name, without reading its bytes: which
// file it is, what kind, its owner and mode; and the names made for tests.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace filefacts {

inline std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(path.toStdWString());
}

inline bool hardLink(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::create_hard_link(fsPath(from), fsPath(to), error);
    return !error;
}

inline bool symbolicLink(const QString &target, const QString &link)
{
    std::error_code error;
    std::filesystem::create_symlink(fsPath(target), fsPath(link), error);
    return !error;
}

inline bool sameFile(const QString &a, const QString &b)
{
    std::error_code error;
    return std::filesystem::equivalent(fsPath(a), fsPath(b), error);
}

// What the name itself is, links not followed: file, folder, link, other
// (a FIFO, a device), or none.
inline QByteArray kindOf(const QString &path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(fsPath(path), error);
    switch (status.type()) {
    case std::filesystem::file_type::regular: return "file";
    case std::filesystem::file_type::directory: return "folder";
    case std::filesystem::file_type::symlink: return "link";
    case std::filesystem::file_type::not_found: return "none";
    default: return "other";
    }
}

// Which file a name leads to (device and inode, or volume and file index).
inline QByteArray identity(const QString &path)
{
#ifdef _WIN32
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return known ? QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':'
                       + QByteArray::number((quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow)
                 : QByteArray();
#else
    struct stat s;
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return QByteArray();
    return QByteArray::number(quint64(s.st_dev)) + ':' + QByteArray::number(quint64(s.st_ino));
#endif
}

// When the file's bytes and its metadata last changed, as finely as the
// system says.
inline QByteArray modified(const QString &path)
{
#ifdef _WIN32
    const QFileInfo info(path);
    return QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' '
           + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch());
#else
    struct stat s;
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return QByteArray();
    const auto ns = [](const timespec &t) { return QByteArray::number(qint64(t.tv_sec) * 1000000000 + t.tv_nsec); };
    return ns(s.st_mtim) + ' ' + ns(s.st_ctim);
#endif
}

// Owner, group and mode, where the system has them.
inline QByteArray ownership(const QString &path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return QByteArray();
#else
    struct stat s;
    if (::lstat(QFile::encodeName(path).constData(), &s) != 0)
        return QByteArray();
    return QByteArray::number(s.st_uid) + ':' + QByteArray::number(s.st_gid) + ' '
           + QByteArray::number(s.st_mode & 07777, 8);
#endif
}

// Gives a name to a user and group with a mode; -1 leaves the user or
// group as it is.
inline bool setOwner(const QString &path, int user, int group, int mode)
{
#ifdef _WIN32
    Q_UNUSED(path);
    Q_UNUSED(user);
    Q_UNUSED(group);
    Q_UNUSED(mode);
    return true;
#else
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), uid_t(user), gid_t(group)) == 0 && ::chmod(name.constData(), mode_t(mode)) == 0;
#endif
}

// Every extended attribute of the name itself (an ACL among them), names
// and values; on Windows the file's hidden, system and read-only
// attributes; empty where the system has none.
inline QByteArray attributes(const QString &path)
{
#ifdef _WIN32
    const DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
    if (a == INVALID_FILE_ATTRIBUTES)
        return QByteArray();
    QByteArray all;
    if (a & FILE_ATTRIBUTE_HIDDEN)
        all += "hidden ";
    if (a & FILE_ATTRIBUTE_SYSTEM)
        all += "system ";
    if (a & FILE_ATTRIBUTE_READONLY)
        all += "read-only ";
    return all;
#elif defined(__linux__)
    const QByteArray name = QFile::encodeName(path);
    QByteArray names(4096, '\0');
    const ssize_t n = ::llistxattr(name.constData(), names.data(), size_t(names.size()));
    if (n <= 0)
        return QByteArray();
    QByteArray all;
    for (const QByteArray &attribute : names.left(n).split('\0')) {
        if (attribute.isEmpty())
            continue;
        QByteArray value(4096, '\0');
        const ssize_t size = ::lgetxattr(name.constData(), attribute.constData(), value.data(), size_t(value.size()));
        all += attribute + '=' + value.left(qMax<ssize_t>(size, 0)).toHex() + '\n';
    }
    return all;
#else
    Q_UNUSED(path);
    return QByteArray();
#endif
}

// What a set-up call found: done, not offered by this system or its file
// system (the one reason a test may skip), or failed, with the system's
// error (a failure of the test).
struct Outcome {
    enum Kind { Done, NotOffered, Failed } kind = Done;
    QString error;
};

#ifdef __linux__
// The outcome of a call that sets the file up, from errno where it failed:
// not offered where the system answers that it has no such thing.
inline Outcome outcomeOf(bool done, std::initializer_list<int> notOffered)
{
    const int error = errno;
    if (done)
        return {};
    const bool offered = std::find(notOffered.begin(), notOffered.end(), error) == notOffered.end();
    return {offered ? Outcome::Failed : Outcome::NotOffered, QString::fromLocal8Bit(std::strerror(error))};
}
#endif

// An extended attribute given to the name.
inline Outcome setAttribute(const QString &path, const char *name, const QByteArray &value)
{
#ifdef __linux__
    const QByteArray file = QFile::encodeName(path);
    Outcome o = outcomeOf(::setxattr(file.constData(), name, value.constData(), size_t(value.size()), 0) == 0,
                          {ENOTSUP, EOPNOTSUPP});
    // The kernel also answers so for a value it cannot take (an ACL of
    // another version): a file system that has the kind answers the probe
    // with "no such attribute".
    if (o.kind == Outcome::NotOffered && ::getxattr(file.constData(), name, nullptr, 0) < 0 && errno == ENODATA)
        o.kind = Outcome::Failed;
    return o;
#else
    Q_UNUSED(path);
    Q_UNUSED(name);
    Q_UNUSED(value);
    return {Outcome::NotOffered, QStringLiteral("extended attributes are Linux's here")};
#endif
}

// Whether this process may give files security.* attributes: the kernel
// keeps them for the machine's root (CAP_SYS_ADMIN outside any user
// namespace) and answers the root of a user namespace, as the arm64 suite
// runs under qemu, with EPERM. Probed on a file of its own in the folder.
inline bool securityAttributesAllowed(const QString &folder)
{
#ifdef __linux__
    QTemporaryFile probe(folder + QStringLiteral("/probe-XXXXXX"));
    if (!probe.open())
        return true;  // the set-up itself then says why
    const QByteArray name = QFile::encodeName(probe.fileName());
    return ::setxattr(name.constData(), "security.vxprobe", "x", 1, 0) == 0 || errno != EPERM;
#else
    Q_UNUSED(folder);
    return true;
#endif
}

#ifdef __linux__
// The kernel's form of a POSIX ACL that lets the user read and write, as
// `setfacl -m u:<user>:rw` makes it (the owner's rw, the group's and
// others' r): its header, then entries of tag, permissions and id, in the
// order of their tags.
inline QByteArray aclLettingWrite(int user)
{
    constexpr quint16 ReadWrite = ACL_READ | ACL_WRITE;
    const posix_acl_xattr_header header = {POSIX_ACL_XATTR_VERSION};
    const posix_acl_xattr_entry entries[] = {{ACL_USER_OBJ, ReadWrite, quint32(ACL_UNDEFINED_ID)},
                                             {ACL_USER, ReadWrite, quint32(user)},
                                             {ACL_GROUP_OBJ, ACL_READ, quint32(ACL_UNDEFINED_ID)},
                                             {ACL_MASK, ReadWrite, quint32(ACL_UNDEFINED_ID)},
                                             {ACL_OTHER, ACL_READ, quint32(ACL_UNDEFINED_ID)}};
    QByteArray acl(reinterpret_cast<const char *>(&header), sizeof header);
    acl.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return acl;
}
#else
inline QByteArray aclLettingWrite(int)
{
    return QByteArray();
}
#endif

// Lets the user write the file through its ACL.
inline Outcome letWriteThroughAcl(const QString &path, int user)
{
    return setAttribute(path, "system.posix_acl_access", aclLettingWrite(user));
}

// Gives the folder a default ACL that lets the user write whatever is
// made in it (`setfacl -d -m u:<user>:rw`).
inline Outcome setDefaultAcl(const QString &folder, int user)
{
    return setAttribute(folder, "system.posix_acl_default", aclLettingWrite(user));
}

#ifdef __linux__
// chattr's letters for the inode flags the tests give files.
inline const std::pair<char, int> InodeFlagLetters[] = {{'s', FS_SECRM_FL}, {'u', FS_UNRM_FL}, {'d', FS_NODUMP_FL}};
#endif

// Gives the file chattr's flags of these letters; not offered where its
// file system keeps no such flags, or keeps one of them not.
inline Outcome setInodeFlags(const QString &path, std::initializer_list<char> letters)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        const Outcome o = outcomeOf(false, {ENOTTY, ENOTSUP, EOPNOTSUPP});
        if (fd >= 0)
            ::close(fd);
        return o;
    }
    for (const auto &[letter, flag] : InodeFlagLetters) {
        if (std::find(letters.begin(), letters.end(), letter) != letters.end())
            flags |= flag;
    }
    int now = 0;
    Outcome o = outcomeOf(::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0,
                          {ENOTTY, ENOTSUP, EOPNOTSUPP});
    ::close(fd);
    if (o.kind == Outcome::Done && now != flags)
        o = {Outcome::NotOffered, QStringLiteral("the file system keeps not every one of them")};
    return o;
#else
    Q_UNUSED(path);
    Q_UNUSED(letters);
    return {Outcome::NotOffered, QStringLiteral("inode flags are Linux's here")};
#endif
}

// The letters of the tests' inode flags the file has, as lsattr shows them.
inline QByteArray inodeFlags(const QString &path)
{
    QByteArray letters;
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        for (const auto &[letter, flag] : InodeFlagLetters) {
            if (flags & flag)
                letters += letter;
        }
    }
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
    return letters;
}

}  // namespace filefacts
