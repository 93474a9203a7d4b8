// Helper for the save tests.
//   save_helper init FILE          writes the starting settings file
//   save_helper hammer FILE        saves the sets A and B in turn, forever
//   save_helper saves FILE A|B N   saves one set N times, 5 ms apart, as a
//                               user saving again and again would
//   save_helper count FILE SECTION N
//                               writes n=1 .. n=N into SECTION, one save
//                               each, and reads each back: another
//                               program's save made without this one's
//                               lock would put back an older count
//   save_helper cells FILE N ROUNDS
//                               saver N of four, each owning box N's label:
//                               ROUNDS times reads the file again as
//                               "Settings..." does, sets its label to
//                               "saver N round R" and saves that cell alone;
//                               after each save the file holds its label, and
//                               no other saver's round goes back
//   save_helper beside [wait]      loads and saves set A with the settings
//                               file beside this program; prints its path,
//                               and with wait, says "loaded" and waits for a
//                               line of input between the load and the save
//   save_helper check FILE         exits 0 when FILE is the start or one whole
//                               save, 1 when it is torn, mixed or unknown
//   save_helper edge FILE [show|memory]
//                               loads FILE, prints what the load found
//                               (Read, Missing, Unreadable) on a line, then
//                               saves set A once, waiting for locks as the
//                               window does (through the file alone where
//                               the load could not read it); with show,
//                               then prints on a line how it saved (replaced
//                               or in place) and the file's bytes (for a file
//                               only this process can see); with memory,
//                               "memory: " and box 1's label as memory
//                               holds it after the save, failed or not
//   save_helper hold FILE HOW      holds FILE until its input ends, having
//                               printed "held": HOW is exclusive or shared
//                               (the file's lock), open (open for reading
//                               and writing, both shared, no lock), on
//                               Windows noshare (open, nothing shared), on
//                               Linux lease (a read lease, let go 300 ms after
//                               another program asks for the file)
#include "settings/FileLayer.h"
#include "support/FileFacts.h"
#include "support/SaveSets.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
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

#ifdef __linux__
volatile sig_atomic_t leaseBreaking = 0;

// Holds a read lease as a file server's client does: let go a moment after
// the kernel says another program wants the file, as the client does once
// it has flushed its cache.
int holdLease(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    std::signal(SIGIO, [](int) { leaseBreaking = 1; });
    if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 50);
        if (leaseBreaking) {
            ::usleep(300000);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            leaseBreaking = 0;
        }
        char c;
        if (ready > 0 && ::read(STDIN_FILENO, &c, 1) <= 0)
            return 0;
    }
}
#endif

// Holds the file as asked until the input ends; 2 when it cannot.
int hold(const QString &path, const char *how)
{
#ifdef __linux__
    if (!std::strcmp(how, "lease"))
        return holdLease(path);
#endif
    const bool lock = !std::strcmp(how, "exclusive") || !std::strcmp(how, "shared");
#ifdef _WIN32
    const DWORD sharing = !std::strcmp(how, "noshare") ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                 GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 2;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
#else
    if (!std::strcmp(how, "noshare"))
        return 2;  // POSIX opens share everything
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
#endif
    if (fd < 0 || (lock && filelayer::tryLockFile(fd, !std::strcmp(how, "exclusive")) != filelayer::Lock::Taken))
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    // As the program does at start.
    SettingsFile::letSavesFailAtTheSizeLimit();
    if (argc >= 2 && !std::strcmp(argv[1], "beside")) {
        QCoreApplication app(argc, argv);
        RemoteSettings settings(SettingsFile::besideProgram());
        std::printf("%s\n", settings.file().shownPath().toLocal8Bit().constData());
        std::fflush(stdout);
        savesets::readAgainWaiting(settings);
        if (argc == 3 && !std::strcmp(argv[2], "wait")) {
            std::printf("loaded\n");
            std::fflush(stdout);
            while (std::fgetc(stdin) != '\n' && !std::feof(stdin)) {
            }
        }
        return reportingFailure([&] { savesets::save(settings, 'A'); });
    }
    if (argc < 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    const char *mode = argv[1];
    if (!std::strcmp(mode, "init"))
        return savesets::writeFile(path, savesets::Start) ? 0 : 2;

    // Racing savers: what they leave is the point, not how long they wait.
    const savesets::Wait patiently = savesets::Wait::Patiently;
    if (!std::strcmp(mode, "hammer") || (!std::strcmp(mode, "saves") && argc == 5)) {
        RemoteSettings settings{SettingsFile(path)};
        savesets::readAgainWaiting(settings, patiently);
        const bool endless = argc == 3;
        const int count = endless ? 0 : std::atoi(argv[4]);
        return reportingFailure([&] {
            for (int i = 0; endless || i < count; ++i) {
                savesets::save(settings, endless ? "AB"[i % 2] : argv[3][0], patiently);
                if (!endless)
                    QThread::msleep(5);
            }
        });
    }

    if (!std::strcmp(mode, "cells") && argc == 5) {
        const int me = std::atoi(argv[3]), rounds = std::atoi(argv[4]);
        if (me < 1 || me > BoxCount)
            return 2;
        RemoteSettings settings{SettingsFile(path)};
        savesets::readAgainWaiting(settings, patiently);
        std::array<int, BoxCount> seen{};  // each saver's round, as last seen
        const auto roundOf = [](const QByteArray &label, int saver) {
            const QByteArray prefix = "saver " + QByteArray::number(saver) + " round ";
            return label.startsWith(prefix) ? label.mid(prefix.size()).toInt() : 0;
        };
        return reportingFailure([&] {
            for (int round = 1; round <= rounds; ++round) {
                savesets::readAgainWaiting(settings, patiently);
                KeyTexts texts = settings.shown();
                const QByteArray mine = "saver " + QByteArray::number(me) + " round " + QByteArray::number(round);
                const int myLabel = keyOf(Slot::BoxLabel, me);
                texts[size_t(myLabel)] = mine;
                savesets::saveWaiting(settings, texts, patiently, KeySet().set(size_t(myLabel)));
                const SettingsValues now =
                    settingsFrom(IniText(savesets::readWaiting(SettingsFile(path), patiently).bytes));
                for (int n = 1; n <= BoxCount; ++n) {
                    const int r = roundOf(now.boxes[n - 1].label, n);
                    if (n == me ? r < round : r < seen[n - 1])
                        throw RemoteError(QStringLiteral("saver %1 saw saver %2 at round %3 after %4")
                                              .arg(me)
                                              .arg(n)
                                              .arg(r)
                                              .arg(n == me ? round : seen[n - 1]));
                    seen[n - 1] = r;
                }
                if (settings.box(me).label != mine)
                    throw RemoteError(QStringLiteral("saver %1 holds %2 after saving round %3")
                                          .arg(me)
                                          .arg(QString::fromLatin1(settings.box(me).label))
                                          .arg(round));
            }
        });
    }

    if (!std::strcmp(mode, "count") && argc == 5) {
        SettingsFile file(path);
        const int count = std::atoi(argv[4]);
        const QByteArray section = argv[3];
        return reportingFailure([&] {
            for (int n = 1; n <= count; ++n) {
                savesets::writeWaiting(file, {{section, "n", QByteArray::number(n)}}, patiently);
                const QByteArray now =
                    IniText(savesets::readWaiting(file, patiently).bytes).value(section, "n").value_or("none");
                if (now != QByteArray::number(n))
                    throw RemoteError(QStringLiteral("%1 was saved as %2, reads %3").arg(section).arg(n).arg(now));
            }
        });
    }

    if (!std::strcmp(mode, "edge")) {
        const QByteArray fileBefore = filefacts::identity(path);
        SettingsFile file(path);
        std::printf("%s\n", savesets::statusName(savesets::readWaiting(file).status));
        std::fflush(stdout);
        RemoteSettings settings{SettingsFile(path)};
        const bool read = savesets::readAgainWaiting(settings) != RemoteSettings::Reading::Unreadable;
        // Where the file could not be read, the settings refuse any save;
        // the file's own refusal is what is tried then.
        const int status = reportingFailure([&] {
            if (read)
                savesets::save(settings, 'A');
            else
                savesets::writeWaiting(file, entriesOf(savesets::textsOf('A'), KeySet().set()));
        });
        if (argc == 4 && !std::strcmp(argv[3], "memory"))
            std::printf("memory: %s\n", settings.box(1).label.constData());
        if (argc == 4 && !std::strcmp(argv[3], "show")) {
#ifdef _WIN32
            _setmode(_fileno(stdout), _O_BINARY);
#endif
            std::printf("%s\n", filefacts::identity(path) == fileBefore ? "in place" : "replaced");
            const QByteArray bytes = savesets::readFile(path);
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        }
        return status;
    }

    if (!std::strcmp(mode, "hold") && argc == 4)
        return hold(path, argv[3]);

    if (!std::strcmp(mode, "check")) {
        const QByteArray found = savesets::readFile(path);
        if (savesets::wholeVersions().contains(found))
            return 0;
        std::fprintf(stderr, "torn or mixed settings file:\n%s\n", found.constData());
        return 1;
    }
    return 2;
}
