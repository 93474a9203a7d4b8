#include "FileLayer.h"

#include "Text8.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <optional>

#ifdef __linux__
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace filelayer {

namespace {

#ifdef __linux__
// The file that holds this very code, as /proc/self/maps names it: the
// program itself, however it was started (the dynamic loader, started
// with the program as its argument, is what /proc/self/exe names then).
struct MappedFile {
    QByteArray name;  // a line feed in it written as "\012"
    quint64 inode = 0;
};

std::optional<MappedFile> fileOfThisCode()
{
    const auto here = reinterpret_cast<quintptr>(&fileOfThisCode);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nullopt;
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
        if (at < 0 || line.endsWith(" (deleted)"))
            return std::nullopt;
        return MappedFile{line.mid(at), fields[4].toULongLong()};
    }
    return std::nullopt;
}

bool isFile(const QByteArray &path, quint64 inode)
{
    struct stat s;
    return ::stat(path.constData(), &s) == 0 && quint64(s.st_ino) == inode;
}

// The name the kernel wrote: it writes a line feed as "\012" and a
// backslash as it is, so each "\012" may be either. Of the names it can
// stand for, the one that leads to that very file; all line feeds where
// none does.
QByteArray nameOf(const MappedFile &file)
{
    QByteArrayList parts;
    for (qsizetype from = 0;;) {
        const qsizetype at = file.name.indexOf("\\012", from);
        parts << file.name.mid(from, at < 0 ? -1 : at - from);
        if (at < 0)
            break;
        from = at + 4;
    }
    const int choices = int(qMin(parts.size() - 1, qsizetype(12)));
    for (int literal = 0; literal < (1 << choices); ++literal) {
        QByteArray name = parts[0];
        for (int i = 1; i < parts.size(); ++i)
            name += (i <= choices && literal & (1 << (i - 1)) ? "\\012" : "\n") + parts[i];
        if (isFile(name, file.inode))
            return name;
    }
    return parts.join('\n');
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
    const std::optional<MappedFile> mapped = fileOfThisCode();
    const QByteArray bytes = mapped ? nameOf(*mapped) : exeLink();
    if (!bytes.isEmpty())
        return {textFromBytes(bytes), QFile::decodeName(bytes)};
#endif
    const QString path = QCoreApplication::applicationFilePath();
    return {path, QDir::toNativeSeparators(path)};
}

}  // namespace filelayer
