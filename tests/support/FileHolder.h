#pragma once

// Another program holding the settings file, as a sync client or a second
// copy of the remote would (the save helper's hold mode): from when it is
// made until release() or its end.

#include "SaveSets.h"

#include <QProcess>
#include <QString>

class FileHolder
{
public:
    // how: exclusive or shared (the file's lock), open (reading and writing
    // shared), noshare (Windows: nothing shared).
    FileHolder(const QString &path, const QString &how)
    {
        process_.start(savesets::helper(), {QStringLiteral("hold"), path, how});
        held_ = process_.waitForReadyRead(20000) && process_.readLine().trimmed() == "held";
    }
    ~FileHolder() { release(); }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

    bool held() const { return held_; }

    void release()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(20000))
            process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    bool held_ = false;
};
