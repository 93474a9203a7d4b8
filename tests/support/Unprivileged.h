#pragma once

// Children that drop root for an unprivileged user (65534), and what they
// need to run, copied into a folder of the test's own that any user can
// reach: the program, and the sanitizers' suppression files their options
// name. So they run wherever the checkout lives, in root's 0700 home too.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#ifndef _WIN32
#include <grp.h>
#include <unistd.h>
#endif

#include <vector>

namespace unprivileged {

constexpr int Nobody = 65534;

// folder, opened to every user, with a copy of the file in it; the copy's path.
inline QString copyForAnyone(const QString &file, const QString &folder)
{
    const QFileDevice::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(folder, open);
    const QString copy = folder + QLatin1Char('/') + QFileInfo(file).fileName();
    if (!QFile::exists(copy) && !QFile::copy(file, copy))
        return QString();
    QFile::setPermissions(copy, QFile::permissions(file) | QFile::ReadOther | QFile::ReadGroup);
    return copy;
}

// The environment with every suppressions=PATH of the sanitizers' options
// pointing to a copy in folder.
inline QProcessEnvironment
environmentForAnyone(const QString &folder, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const QString variable = QString::fromLatin1(name);
        if (!environment.contains(variable))
            continue;
        QStringList options = environment.value(variable).split(QLatin1Char(':'));
        for (QString &option : options) {
            if (!option.startsWith(QLatin1String("suppressions=")))
                continue;
            // In quotes where the path may hold blanks.
            QString path = option.mid(13);
            if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
                path = path.mid(1, path.size() - 2);
            option = QLatin1String("suppressions=\"") + copyForAnyone(path, folder) + QLatin1Char('"');
        }
        environment.insert(variable, options.join(QLatin1Char(':')));
    }
    return environment;
}

// The child, once forked, becomes the unprivileged user with these groups.
inline void runAsNobody(QProcess &process, const std::vector<int> &groupList = {})
{
#ifndef _WIN32
    const std::vector<gid_t> groups(groupList.begin(), groupList.end());
    process.setChildProcessModifier([groups] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(3);
    });
#else
    Q_UNUSED(process);
    Q_UNUSED(groupList);
#endif
}

}  // namespace unprivileged
