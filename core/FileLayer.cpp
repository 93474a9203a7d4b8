#include "FileLayer.h"

#include "Text8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace filelayer {

namespace {

#ifdef __linux__
QByteArray readAllOf(const char *path)
{
    QByteArray bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// The file that holds this very code, as /proc/self/maps names it: the
// program itself, however it was started (the dynamic loader, started
// with the program as its argument, is what /proc/self/exe names then).
QByteArray fileOfThisCode()
{
    const auto here = reinterpret_cast<quintptr>(&fileOfThisCode);
    for (const QByteArray &line : readAllOf("/proc/self/maps").split('\n')) {
        // start-end perms offset device inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype dash = line.indexOf('-');
        if (fields.size() < 6 || dash < 0)
            continue;
        bool ok = false;
        const quintptr start = line.left(dash).toULongLong(&ok, 16);
        const quintptr end = ok ? fields[0].mid(dash + 1).toULongLong(&ok, 16) : 0;
        if (!ok || here < start || here >= end)
            continue;
        // The path is the rest of the line, blanks and all.
        const qsizetype at = line.indexOf('/');
        const QByteArray path = at < 0 ? QByteArray() : line.mid(at);
        return path.endsWith(" (deleted)") ? QByteArray() : path;
    }
    return QByteArray();
}

QByteArray exeLink()
{
    QByteArray bytes(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), size_t(bytes.size()));
    return n > 0 && n < bytes.size() ? bytes.left(n) : QByteArray();
}
#endif

}  // namespace

ProgramPath programPath()
{
#ifdef __linux__
    // Qt reads /proc/self/exe too, but through UTF-8, and names the dynamic
    // loader where it started the program.
    QByteArray bytes = fileOfThisCode();
    if (bytes.isEmpty())
        bytes = exeLink();
    if (!bytes.isEmpty())
        return {textFromBytes(bytes), QFile::decodeName(bytes)};
#endif
    const QString path = QCoreApplication::applicationFilePath();
    return {path, QDir::toNativeSeparators(path)};
}

}  // namespace filelayer
