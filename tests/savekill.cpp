// Helper for the save tests.
//   savekill init FILE          writes the starting settings file
//   savekill hammer FILE        saves the sets A and B in turn, forever
//   savekill saves FILE A|B N   saves one set N times, 5 ms apart, as a
//                               user saving again and again would
//   savekill limited FILE BYTES saves set A once under a file-size limit,
//                               with SIGXFSZ ignored as a full disk would
//                               act; prints the error, exits 1 on failure
//   savekill count FILE SECTION N
//                               writes n=1 .. n=N into SECTION, one save
//                               each, and reads each back: another
//                               program's save made without this one's
//                               lock would put back an older count
//   savekill beside             loads and saves set A with the settings
//                               file beside this program; prints its path
//   savekill check FILE         exits 0 when FILE is the start or one whole
//                               save, 1 when it is torn, mixed or unknown
#include "FileLayer.h"
#include "support/SaveSets.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

// Runs the saves; a failure is printed and ends the helper with status 1.
template <typename Saves>
int reportingFailure(Saves saves)
{
    try {
        saves();
    } catch (const RemoteError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    // As the program does at start.
    filelayer::letFileSizeLimitFailWrites();
    if (argc == 2 && !std::strcmp(argv[1], "beside")) {
        QCoreApplication app(argc, argv);
        RemoteSettings settings(SettingsFile::besideProgram());
        std::printf("%s\n", settings.file().shownPath().toLocal8Bit().constData());
        settings.load();
        return reportingFailure([&] { savesets::save(settings, 'A'); });
    }
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    const char *mode = argv[1];
    if (!std::strcmp(mode, "init"))
        return savesets::writeFile(path, savesets::Start) ? 0 : 2;

    if (!std::strcmp(mode, "hammer") || (!std::strcmp(mode, "saves") && argc == 5)) {
        RemoteSettings settings{SettingsFile(path)};
        settings.load();
        const bool endless = argc == 3;
        const int count = endless ? 0 : std::atoi(argv[4]);
        return reportingFailure([&] {
            for (int i = 0; endless || i < count; ++i) {
                savesets::save(settings, endless ? "AB"[i % 2] : argv[3][0]);
                if (!endless)
                    QThread::msleep(5);
            }
        });
    }

    if (!std::strcmp(mode, "count") && argc == 5) {
        SettingsFile file(path);
        const int count = std::atoi(argv[4]);
        const QByteArray section = argv[3];
        return reportingFailure([&] {
            for (int n = 1; n <= count; ++n) {
                file.write({{section, "n", QByteArray::number(n)}});
                const QByteArray now = IniText(file.read().bytes).value(section, "n").value_or("none");
                if (now != QByteArray::number(n))
                    throw RemoteError(QStringLiteral("%1 was saved as %2, reads %3").arg(section).arg(n).arg(now));
            }
        });
    }

#ifndef _WIN32
    if (!std::strcmp(mode, "limited") && argc == 4) {
        RemoteSettings settings{SettingsFile(path)};
        settings.load();
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t bytes = rlim_t(std::atoll(argv[3]));
        const rlimit limit = {bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        return reportingFailure([&] { savesets::save(settings, 'A'); });
    }
#endif

    if (!std::strcmp(mode, "check")) {
        const QByteArray found = savesets::readFile(path);
        if (savesets::wholeVersions().contains(found))
            return 0;
        std::fprintf(stderr, "torn or mixed settings file:\n%s\n", found.constData());
        return 1;
    }
    return 2;
}
