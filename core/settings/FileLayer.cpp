#include "FileLayer.h"

#include "Text8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#ifdef __linux__
#include <unistd.h>
#endif

namespace filelayer {

namespace {

#ifdef __linux__
// The file that holds this very code, as /proc/self/maps names it: the
// program itself, however it was started (the dynamic loader, started
// with the program as its argument, is what /proc/self/exe names then).
QByteArray fileOfThisCode()
{
    const auto here = reinterpret_cast<quintptr>(&fileOfThisCode);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // start-end perms offset device inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields[0].split('-');
        if (fields.size() < 6 || range.size() != 2)
            continue;
        bool startOk = false, endOk = false;
        const quintptr start = range[0].toULongLong(&startOk, 16), end = range[1].toULongLong(&endOk, 16);
        if (!startOk || !endOk || here < start || here >= end)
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
