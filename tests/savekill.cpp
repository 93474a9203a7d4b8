// Helper for the kill-during-save test.
//   savekill init FILE     writes the starting settings file
//   savekill hammer FILE   saves two sets of settings in turn, forever
//   savekill check FILE    exits 0 when FILE is one of the versions a save
//                          can leave on disk, 1 when it is torn or unknown
#include "RemoteSettings.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

const QByteArray Start = "; settings of the kill test\r\n[Other]\r\nkeep=me\r\n[Box1]\r\nLabel=Start\r\nIP=192.0.2.1\r\n"
                         "[Buttons]\r\nName1=Zero\r\n; tail comment\r\n";

void rows(char which, BoxRows &boxes, UserButtonRows &buttons)
{
    for (int n = 0; n < BoxCount; ++n)
        boxes[n] = {QByteArray(1 + n, which) + " box", "192.0.2." + QByteArray::number(10 * n + (which == 'A' ? 1 : 2))};
    for (int n = 0; n < UserButtonCount; ++n)
        buttons[n] = {QByteArray(3 + n, which), QByteArray::number(which == 'A' ? 100 + n : -n)};
}

void save(RemoteSettings &settings, char which)
{
    BoxRows boxes;
    UserButtonRows buttons;
    rows(which, boxes, buttons);
    settings.save(boxes, buttons);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The real save path, remembering the file after every key it writes.
class RecordingFile : public SettingsFile
{
public:
    using SettingsFile::SettingsFile;
    QSet<QByteArray> versions;
    void writeKey(QByteArrayView section, QByteArrayView key, QByteArrayView value) override
    {
        SettingsFile::writeKey(section, key, value);
        versions.insert(readAll(path()));
    }
};

bool writeStart(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(Start) == Start.size();
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (!std::strcmp(argv[1], "init"))
        return writeStart(path) ? 0 : 2;

    if (!std::strcmp(argv[1], "hammer")) {
        RemoteSettings settings(path);
        settings.load();
        for (;;) {
            save(settings, 'A');
            save(settings, 'B');
        }
    }

    if (!std::strcmp(argv[1], "check")) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("remote.ini"));
        if (!writeStart(copy))
            return 2;
        auto file = std::make_unique<RecordingFile>(copy);
        RecordingFile *recorder = file.get();
        RemoteSettings settings(std::move(file));
        settings.load();
        // A, then B, then A again: after that the versions repeat.
        save(settings, 'A');
        save(settings, 'B');
        save(settings, 'A');
        recorder->versions.insert(Start);
        const QByteArray found = readAll(path);
        if (recorder->versions.contains(found))
            return 0;
        std::fprintf(stderr, "torn or unknown settings file:\n%s\n", found.constData());
        return 1;
    }
    return 2;
}
