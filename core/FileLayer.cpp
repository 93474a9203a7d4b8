#include "FileLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef __linux__
#include <fcntl.h>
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

}  // namespace filelayer
