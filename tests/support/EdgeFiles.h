#pragma once

// Settings files made for the save tests at the edges: of a size, in
// folders of an owner and mode, holding counts.

#include "FileFacts.h"
#include "SaveSets.h"

#include <QDir>
#include <QString>

#include <optional>

namespace edgefiles {

// Another user and a group of theirs, as ids nobody here has.
constexpr int OtherUser = 4241;
constexpr int OtherGroup = 4242;

inline void setOwner(const QString &path, int user, int group, int mode)
{
    if (!filefacts::setOwner(path, user, group, mode))
        qFatal("cannot give %s to %d:%d", qPrintable(path), user, group);
}

// The start file padded with comment lines to `size` bytes.
inline QByteArray startOfSize(qsizetype size)
{
    QByteArray bytes = savesets::Start;
    const QByteArray line = "; " + QByteArray(60, 'p') + "\r\n";
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size - 2)
        bytes += line;
    return bytes + QByteArray(size - 2 - bytes.size(), ';') + "\r\n";
}

// A folder of its own in dir, for the unprivileged user to save in; -1
// leaves its owner as it is.
inline QString folderOf(const QString &dir, const char *name, int owner, int mode)
{
    const QString folder = dir + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(folder);
    setOwner(folder, owner, savesets::runningAsRoot() ? owner : -1, mode);
    return folder;
}

// The count a save helper keeps in the section; -1 where there is none.
inline int countIn(const IniText &ini, const char *section)
{
    bool ok = false;
    const int n = ini.value(section, "n").value_or("x").toInt(&ok);
    return ok ? n : -1;
}

}  // namespace edgefiles
