#pragma once

// A child whose file system answers as a test says: the shim
// tests/fsfaults.cpp preloaded, with its settings.

#include "Unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace faultshim {

// The environment with the shim, copied for any user into a folder of its
// own (not the test's, whose entries the tests count), and the settings
// (VAR=value) it reads.
inline QProcessEnvironment with(QProcessEnvironment environment, const QStringList &settings)
{
    // Named without the application's name, which may hold blanks, which
    // LD_PRELOAD takes for separators.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vxfaults-XXXXXX"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       unprivileged::copyForAnyone(
                           QCoreApplication::applicationDirPath() + QStringLiteral("/libfsfaults.so"), folder.path()));
    // A sanitizer's runtime, where it is a library of its own, would have
    // to come first; the shim calls only the system's.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? QString() : QStringLiteral(":"))
                                                           + QStringLiteral("verify_asan_link_order=0"));
    for (const QString &setting : settings) {
        const qsizetype equals = setting.indexOf(QLatin1Char('='));
        environment.insert(setting.left(equals), setting.mid(equals + 1));
    }
    return environment;
}

}  // namespace faultshim
