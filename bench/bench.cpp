// The remote's benchmarks that need no window system, side by side with
// their floors, in one run (the X server's rows are vxbench_x):
//   1 exchange cost          a command through the client vs a blocking loop
//   2 click-to-wire          a click on "OK" until the whole request arrived
//   3 start-up and memory    the remote's start-up path vs a bare Qt window
//   4 responsiveness         timer ticks while a request hangs
//   5 settings file          Load and Save on files of 1 KiB to 10 MiB, and
//                            what the locks cost
// Every ratio comes from runs that alternate with their floor's.
// Run it from a Release build: scripts/bench.
#include "BlockingClient.h"
#include "Table.h"
#include "command/CommandClient.h"
#include "command/CommandUrl.h"
#include "desktop/Placement.h"
#include "forms/Unit1.h"
#include "settings/FileLayer.h"
#include "settings/RemoteSettings.h"
#include "support/Programs.h"
#include "support/SaveSets.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr double Ms = 1e6;  // ns per ms
constexpr double Us = 1e3;  // ns per µs

// The receiver process.
class Receiver
{
public:
    // Silent: accepts a request and never answers it.
    enum Replies { Answers, Silent };
    explicit Receiver(Replies replies = Answers)
    {
        process_.start(siblingProgram("vxbench_receiver"),
                       replies == Silent ? QStringList{QStringLiteral("silent")} : QStringList());
        if (!process_.waitForReadyRead(5000))
            qFatal("the bench receiver did not start");
        port_ = quint16(process_.readLine().trimmed().toUInt());
    }
    ~Receiver()
    {
        process_.kill();
        process_.waitForFinished();
    }
    quint16 port() const { return port_; }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(port_); }

    // Arrival times noted since the last call.
    std::vector<std::int64_t> arrivals()
    {
        std::string reply;
        blockingGet(port_, "GET /dump HTTP/1.0\r\n\r\n", &reply);
        std::vector<std::int64_t> times;
        const size_t body = reply.find("\r\n\r\n");
        size_t at = body == std::string::npos ? reply.size() : body + 4;
        while (at < reply.size()) {
            const size_t end = reply.find('\n', at);
            times.push_back(std::stoll(reply.substr(at, end - at)));
            at = end + 1;
        }
        return times;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

std::string commandRequest()
{
    return requestBytes("/api/remotecontrol?command=352", "127.0.0.1").toStdString();
}

double median(std::vector<double> v)
{
    return statsOf(std::move(v)).median;
}

// 1. Commands one after the other, each started when the previous one
//    ends: through the client on the event loop, against the same exchange
//    in a blocking loop, in 20 alternating blocks of 100.
void exchangeCost()
{
    constexpr int Blocks = 20, PerBlock = 100;
    Receiver receiver;
    CommandClient client;
    const QByteArray url = commandUrl(receiver.address(), 352, false);
    const std::string request = commandRequest();

    const auto ours = [&](int count, std::vector<double> &times) {
        QEventLoop loop;
        int left = count;
        std::int64_t started = 0;
        const auto start = [&] {
            started = nowNs();
            client.get(url);
        };
        const QMetaObject::Connection done = QObject::connect(&client, &CommandClient::finished, &loop, [&] {
            times.push_back(double(nowNs() - started) / Us);
            if (--left > 0)
                start();
            else
                loop.quit();
        });
        const QMetaObject::Connection failed =
            QObject::connect(&client, &CommandClient::failed, &loop,
                             [](const QString &m) { qFatal("exchange failed: %s", qPrintable(m)); });
        start();
        loop.exec();
        QObject::disconnect(done);
        QObject::disconnect(failed);
    };
    const auto floor = [&](int count, std::vector<double> &times) {
        for (int i = 0; i < count; ++i) {
            const BlockingExchange e = blockingGet(receiver.port(), request);
            times.push_back(double(e.ended - e.started) / Us);
        }
    };
    std::vector<double> warm;
    ours(200, warm);
    floor(200, warm);

    std::vector<double> oursAll, floorAll, perCommandRatios, totalRatios;
    double oursTotal = 0, floorTotal = 0;
    for (int b = 0; b < Blocks; ++b) {
        std::vector<double> o, f;
        const std::int64_t t0 = nowNs();
        ours(PerBlock, o);
        const std::int64_t t1 = nowNs();
        floor(PerBlock, f);
        const std::int64_t t2 = nowNs();
        oursTotal += double(t1 - t0) / Ms;
        floorTotal += double(t2 - t1) / Ms;
        perCommandRatios.push_back(median(o) / median(f));
        totalRatios.push_back(double(t1 - t0) / double(t2 - t1));
        oursAll.insert(oursAll.end(), o.begin(), o.end());
        floorAll.insert(floorAll.end(), f.begin(), f.end());
    }
    receiver.arrivals();
    const Stats o = statsOf(oursAll), f = statsOf(floorAll);
    row("1 exchange, per command (us)", o, f, goal("ratio <= 1.3", o.median <= 1.3 * f.median),
        "connect, send, read to the close, against the same with blocking sockets; 2,000 each in 20 alternating "
        "blocks of 100; ratio of medians, range over the blocks",
        spreadOf(perCommandRatios));
    const Stats ot{0, oursTotal, oursTotal, oursTotal}, ft{0, floorTotal, floorTotal, floorTotal};
    row("1 exchange, 2000 in a row (ms)", ot, ft, goal("ratio <= 1.3", oursTotal <= 1.3 * floorTotal),
        "the blocks above end to end: sums of the 20 blocks' wall times", spreadOf(totalRatios));
}

// The real main window, shown offscreen, with box 1 at the receiver.
class ShownRemote
{
public:
    explicit ShownRemote(const Receiver &receiver)
    {
        const QString path = dir_.filePath(QStringLiteral("remote.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write("[Box1]\r\nLabel=Bench\r\nIP=" + receiver.address() + "\r\n");
        file.close();
        form_ = std::make_unique<TForm1>(SettingsFile(path));
        showPlaced(form_.get());
        if (!QTest::qWaitForWindowExposed(form_.get()))
            qFatal("the remote did not show");
    }
    CommandClient &client() { return *form_->findChild<CommandClient *>(QStringLiteral("NMHTTP1")); }
    QWidget *okButton() { return form_->findChild<QWidget *>(QStringLiteral("SpeedButton23")); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<TForm1> form_;
};

void waitUntilIdle(CommandClient &client)
{
    while (client.isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// 2. Clicks on "OK" of the real window, sent to the widget (no window
//    system), until the receiver has the whole request, against connect and
//    send in a blocking loop, one of each in turn.
void clickToWire()
{
    constexpr int Count = 1000;
    Receiver receiver;
    ShownRemote remote(receiver);
    CommandClient *client = &remote.client();
    QWidget *ok = remote.okButton();
    const std::string request = commandRequest();

    std::vector<std::int64_t> clicks, starts;
    for (int i = 0; i < 100 + Count; ++i) {
        const std::int64_t clicked = nowNs();
        QTest::mouseClick(ok, Qt::LeftButton);
        waitUntilIdle(*client);
        const std::int64_t started = blockingGet(receiver.port(), request).started;
        if (i >= 100) {
            clicks.push_back(clicked);
            starts.push_back(started);
        }
    }
    std::vector<std::int64_t> arrivals = receiver.arrivals();
    if (arrivals.size() != size_t(2 * (100 + Count)))
        qFatal("the receiver saw %zu requests", arrivals.size());
    arrivals.erase(arrivals.begin(), arrivals.begin() + 200);
    std::vector<double> ours, floor;
    for (int i = 0; i < Count; ++i) {
        ours.push_back(double(arrivals[2 * i] - clicks[i]) / Ms);
        floor.push_back(double(arrivals[2 * i + 1] - starts[i]) / Ms);
    }
    const Stats o = statsOf(ours), f = statsOf(floor);
    row("2 click-to-wire, offscreen (ms)", o, f, goal("median <= floor + 0.2", o.median <= f.median + 0.2),
        "QTest::mouseClick on \"OK\" (press and release through QApplication, no window system) until the "
        "receiver has the request, against connect and send with blocking sockets; 1,000 pairs in turn");
}

// 3. Process start to first paint, and peak RSS, of the remote's start-up
//    path and of a plain Qt Widgets window of 37 stock buttons and a label,
//    in turn.
void startUp()
{
    constexpr int Runs = 61;
    struct Program {
        const char *name;
        std::vector<double> ms, mib;
    } remote{"vxbench_startup", {}, {}}, bare{"vxbench_bare_text", {}, {}};
    const auto once = [](Program &p) {
        QProcess process;
        const std::int64_t started = nowNs();
        process.start(siblingProgram(p.name), {});
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            qFatal("%s did not run", p.name);
        // Missing figures would read as 0 and pass the memory goal.
        const QList<QByteArray> out = process.readAllStandardOutput().trimmed().split(' ');
        bool paintedOk = false, peakOk = false;
        const qint64 painted = out.value(0).toLongLong(&paintedOk);
        const double peakKiB = out.value(1).toDouble(&peakOk);
        if (out.size() != 2 || !paintedOk || !peakOk || painted <= started || peakKiB <= 0)
            qFatal("%s printed no paint time and peak memory", p.name);
        p.ms.push_back(double(painted - started) / Ms);
        p.mib.push_back(peakKiB / 1024);
    };
    for (Program *p : {&remote, &bare}) {  // warm the caches
        once(*p);
        p->ms.clear();
        p->mib.clear();
    }
    std::vector<double> timeRatios, memoryRatios;
    for (int i = 0; i < Runs; ++i) {
        once(remote);
        once(bare);
        timeRatios.push_back(remote.ms.back() / bare.ms.back());
        memoryRatios.push_back(remote.mib.back() / bare.mib.back());
    }
    const Stats t = overRuns(remote.ms), tb = overRuns(bare.ms);
    const Stats m = overRuns(remote.mib), mb = overRuns(bare.mib);
    row("3 start to first paint, offscreen (ms)", t, tb, goal("ratio <= 1.10", t.median <= 1.10 * tb.median),
        "from starting the process to the end of the main window's first paint (offscreen), against a plain "
        "window of 37 stock push buttons with captions and a two-line label at the remote's places, Qt Network "
        "loaded as the remote's is; 61 runs each in turn",
        spreadOf(timeRatios));
    row("3 peak RSS, offscreen (MiB)", m, mb, goal("ratio <= 1.15", m.median <= 1.15 * mb.median),
        "VmHWM at that first paint, same runs", spreadOf(memoryRatios));
}

// The gaps between the ticks of a 1 ms timer over two seconds, in ms.
std::vector<double> tickGaps()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    std::vector<double> gaps;
    std::int64_t last = nowNs();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        gaps.push_back(double(now - last) / Ms);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    last = nowNs();
    timer.start();
    loop.exec();
    return gaps;
}

// 4. The window's event loop while a request hangs on a receiver that
//    accepts and never answers, against the same loop with none pending,
//    in turn.
void responsiveness()
{
    Receiver receiver(Receiver::Silent);
    ShownRemote remote(receiver);
    CommandClient *client = &remote.client();
    std::vector<double> idle, pending, differences;
    for (int round = 0; round < 3; ++round) {
        const std::vector<double> i = tickGaps();
        QTest::mouseClick(remote.okButton(), Qt::LeftButton);
        while (!client->isBusy())
            QCoreApplication::processEvents();
        const std::vector<double> p = tickGaps();
        if (!client->isBusy())
            qFatal("the hanging request ended");
        client->disconnectFromHost();
        differences.push_back(statsOf(p).p99 - statsOf(i).p99);
        idle.insert(idle.end(), i.begin(), i.end());
        pending.insert(pending.end(), p.begin(), p.end());
    }
    const Stats p = statsOf(pending), i = statsOf(idle);
    const double worst = statsOf(differences).max;
    row("4 tick gap, request pending (ms)", p, i, goal("p99 <= idle p99 + 1 ms", p.p99 <= i.p99 + 1.0),
        "gaps between the ticks of a 1 ms timer over 2 s while a request hangs, against 2 s with none, 3 rounds in "
        "turn; verdict on the p99s (largest per-round difference "
            + std::to_string(worst) + " ms)");
    row("4 largest tick gap, pending (ms)", {p.max, p.max, p.max, p.max}, {i.max, i.max, i.max, i.max}, information(),
        "the largest single gap of the same runs, scheduling noise included");
}

QByteArray settingsFileOf(qsizetype size)
{
    QByteArray file = "[Box1]\r\nLabel=Living room\r\nIP=192.168.1.10\r\n[Buttons]\r\nName1=FAV\r\nCode1=364\r\n";
    for (int n = 0; file.size() < size; ++n)
        file += "[Unknown" + QByteArray::number(n) + "]\r\nkey=" + QByteArray(48, 'x') + "\r\nother=1\r\n";
    file.truncate(size);
    return file + "\r\n";
}

double msSince(std::int64_t started)
{
    return double(nowNs() - started) / Ms;
}

// The floors of a save, the rule's work done the plainest way: the file
// locked (one lock), read, the new bytes written and flushed. By
// replacement: QSaveFile (a new file, flushed, renamed over) and the
// folder flushed. In place: written from the start, cut, flushed.
void replaceFloor(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    ::flock(file.handle(), LOCK_EX);
    (void)file.readAll();
    QSaveFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    out.commit();
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
}

void inPlaceFloor(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    ::flock(file.handle(), LOCK_EX);
    (void)file.readAll();
    file.seek(0);
    file.write(bytes);
    file.resize(bytes.size());
    ::fdatasync(file.handle());
}

// How a save row's file is written between the saves: as memory last saw
// it, or changed meanwhile by another writer (then only the user's one
// cell is written).
enum class Between { Untouched, AnotherWriter };

// How a save row's save writes: by replacement, or in place (the file has
// a second name, which a replacement would cut off).
enum class Route { Replaced, InPlace };

struct SaveRow {
    const char *name;
    qsizetype bytes;
    int runs;
};
constexpr SaveRow SaveSizes[] = {
    {"1 KiB", 1 << 10, 21}, {"100 KiB", 100 << 10, 21}, {"1 MiB", 1 << 20, 11}, {"10 MiB", 10 << 20, 5}};

// One save row: ours and the floor in turn, each writing what ours wrote
// into a file holding what ours found. Returns the median save (ms).
double saveRow(const SaveRow &size, Route route, Between between)
{
    const bool inPlace = route == Route::InPlace;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.ini"));
    if (!savesets::writeFile(path, settingsFileOf(size.bytes)))
        qFatal("cannot write %s", qPrintable(path));
    if (inPlace && ::link(QFile::encodeName(path).constData(), QFile::encodeName(path + u".2"_s).constData()) != 0)
        qFatal("cannot make a hard link in %s", qPrintable(dir.path()));
    RemoteSettings settings{SettingsFile(path)};
    if (settings.readAgain(OnBusy::Fail) != RemoteSettings::Reading::Changed)
        qFatal("the settings file of %s was not read", size.name);
    // Every save changes bytes: sets A and B in turn, or box 1's label.
    const KeyTexts sets[2] = {savesets::textsOf('A'), savesets::textsOf('B')};
    const KeySet label = KeySet().set(size_t(keyOf(Slot::BoxLabel, 1)));
    for (const KeyTexts &texts : sets)
        settings.save(texts, OnBusy::Fail, KeySet().set());
    std::vector<double> save, floor, ratios;
    for (int run = 0; run < size.runs; ++run) {
        if (between == Between::AnotherWriter) {
            // Its value of an unknown key, the same length each time.
            QByteArray now = savesets::readFile(path);
            const char from = run % 2 ? 'y' : 'x', to = run % 2 ? 'x' : 'y';
            now.replace("key=" + QByteArray(48, from), "key=" + QByteArray(48, to));
            QFile other(path);
            other.open(QIODevice::ReadWrite);
            other.write(now);
        }
        const QByteArray before = savesets::readFile(path);
        if (between == Between::AnotherWriter && !before.contains("key=" + QByteArray(48, run % 2 ? 'x' : 'y')))
            qFatal("the other writer changed nothing");
        std::int64_t t = nowNs();
        if (between == Between::AnotherWriter) {
            KeyTexts typed = sets[0];
            typed[size_t(keyOf(Slot::BoxLabel, 1))] = run % 2 ? "Den" : "Hall";
            settings.save(typed, OnBusy::Fail, label);
        } else {
            settings.save(sets[run % 2], OnBusy::Fail, KeySet().set());
        }
        save.push_back(msSince(t));
        const QByteArray after = savesets::readFile(path);
        if (after == before)
            qFatal("a save of the bench changed nothing");
        savesets::writeFile(floorPath, before);
        t = nowNs();
        (inPlace ? inPlaceFloor : replaceFloor)(floorPath, after);
        floor.push_back(msSince(t));
        ratios.push_back(save.back() / floor.back());
    }
    const Stats s = overRuns(save), f = overRuns(floor);
    const std::string name = std::string("5 Save") + (inPlace ? " in place " : " ")
                             + (between == Between::AnotherWriter ? "over another's change " : "") + size.name
                             + " (ms)";
    const Verdict verdict = size.bytes <= (1 << 20) ? goal("ratio <= 1.3", s.median <= 1.3 * f.median) : information();
    row(name, s, f, verdict,
        std::string(between == Between::AnotherWriter ? "box 1's label alone saved over a file another writer changed "
                                                        "since the last save (only the user's key written), "
                                                      : "all twenty keys saved, sets A and B in turn, ")
            + (inPlace ? "in place (a file with a second name: the locks, read, edit, write from the start, cut, "
                         "flush); floor: lock, read, the same bytes written from the start, cut, fdatasync"
                       : "by replacement (the locks, read, edit, a new file with the old one's owner, mode and "
                         "attributes, fsync, rename, the folder's fsync); floor: lock, read, the same bytes by "
                         "QSaveFile (write, fsync, rename), the folder's fsync")
            + "; in turn, " + std::to_string(size.runs) + " runs",
        spreadOf(ratios));
    return s.median;
}

// 5. Load and Save on files padded with unknown sections: Load against
//    reading the bytes; Save by replacement and in place, over a file as
//    the last save left it and over one another writer changed, each
//    against its floor; and how both grow.
void settingsScaling()
{
    std::vector<double> loadPerMiB, savePerMiB;
    for (const SaveRow &size : SaveSizes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("remote.ini"));
        if (!savesets::writeFile(path, settingsFileOf(size.bytes)))
            qFatal("cannot write %s", qPrintable(path));
        std::vector<double> load, read;
        for (int run = 0; run < size.runs; ++run) {
            RemoteSettings settings{SettingsFile(path)};
            std::int64_t t = nowNs();
            const RemoteSettings::Reading reading = settings.readAgain(OnBusy::Fail);
            load.push_back(msSince(t));
            if (reading != RemoteSettings::Reading::Changed)  // a read that failed would pass the goal
                qFatal("the settings file of %s was not read", size.name);
            t = nowNs();
            (void)savesets::readFile(path);
            read.push_back(msSince(t));
        }
        const Stats l = overRuns(load), r = overRuns(read);
        const double mib = double(size.bytes) / (1 << 20);
        loadPerMiB.push_back(l.median / mib);
        row(std::string("5 Load ") + size.name + " (ms)", l, r,
            size.bytes == (1 << 20) ? goal("<= 20 ms", l.median <= 20.0) : information(),
            "Load of all twenty keys against reading the file's bytes, in turn, " + std::to_string(size.runs)
                + " runs");
        savePerMiB.push_back(saveRow(size, Route::Replaced, Between::Untouched) / mib);
    }
    for (const SaveRow &size : SaveSizes)
        saveRow(size, Route::Replaced, Between::AnotherWriter);
    for (const SaveRow &size : SaveSizes)
        saveRow(size, Route::InPlace, Between::Untouched);
    // Linear: the time per MiB at 10 MiB over that at 1 MiB (below that,
    // fixed costs dominate).
    const double loadGrowth = loadPerMiB[3] / loadPerMiB[2], saveGrowth = savePerMiB[3] / savePerMiB[2];
    row("5 Load per MiB, 10 MiB (ms)", {0, loadPerMiB[3], loadPerMiB[3], 0}, {0, loadPerMiB[2], loadPerMiB[2], 0},
        goal("linear: ratio <= 1.5", loadGrowth <= 1.5), "Load's time per MiB at 10 MiB; floor column: at 1 MiB");
    row("5 Save per MiB, 10 MiB (ms)", {0, savePerMiB[3], savePerMiB[3], 0}, {0, savePerMiB[2], savePerMiB[2], 0},
        goal("linear: ratio <= 1.5", saveGrowth <= 1.5), "Save's time per MiB at 10 MiB; floor column: at 1 MiB");
}

// 5 also: what a save's locks cost on their own, against the same opens
//    and closes without them. The file's own lock: open, lock, check that
//    the name still leads to the file, unlock, close. The lock beside:
//    make the lock file, lock it, check its name, remove it. Floors: open
//    and close the file; make and remove a file. In turn, 2001 runs.
void lockCosts()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    if (!savesets::writeFile(path, settingsFileOf(1 << 10)))
        qFatal("cannot write %s", qPrintable(path));
    const std::optional<filelayer::Target> target = filelayer::Target::of(path);
    const std::optional<filelayer::Target> floor = filelayer::Target::of(dir.filePath(QStringLiteral("floor")));
    if (!target || !floor)
        qFatal("the bench folder cannot be reached");
    constexpr int Runs = 2001;
    std::vector<double> locked, opened, beside, made;
    for (int run = 0; run < Runs; ++run) {
        std::int64_t t = nowNs();
        {
            const filelayer::Opened file = target->open(true);
            if (filelayer::tryLockFile(file.fd, true) != filelayer::Lock::Taken
                || filelayer::naming(path, file.fd) != filelayer::Naming::Same)
                qFatal("the settings file cannot be locked");
            filelayer::unlockFile(file.fd);
            ::close(file.fd);
        }
        locked.push_back(double(nowNs() - t) / Us);
        t = nowNs();
        ::close(target->open(true).fd);
        opened.push_back(double(nowNs() - t) / Us);
        t = nowNs();
        {
            const filelayer::LockBeside lock(*target);
            if (lock.state() != filelayer::LockBeside::Held)
                qFatal("the lock beside cannot be had");
        }
        beside.push_back(double(nowNs() - t) / Us);
        t = nowNs();
        const int fd = floor->create().fd;
        floor->removeMade(fd);
        ::close(fd);
        made.push_back(double(nowNs() - t) / Us);
    }
    row("5 file lock (µs)", statsOf(locked), statsOf(opened), information(),
        "open, lock, name checked, unlock, close the settings file, against open and close, in turn, "
            + std::to_string(Runs) + " runs");
    row("5 lock beside (µs)", statsOf(beside), statsOf(made), information(),
        "make, lock, name checked, remove the lock file, against making and removing a file, in turn, "
            + std::to_string(Runs) + " runs");
}

// Rows a run could not measure, named: the bench then fails.
std::vector<std::string> &notMeasured()
{
    static std::vector<std::string> rows;
    return rows;
}

// 6 to 8, at the X server: vxbench_x's rows. Each it named and did not
// print is one not measured, as are all where it cannot run.
void atTheXServer()
{
    const QString program = siblingProgram("vxbench_x");
    const char *cannot = qEnvironmentVariableIsEmpty("DISPLAY") ? "no DISPLAY (scripts/bench starts a private Xvfb)"
                         : !QFile::exists(program) ? "vxbench_x was not built (libx11-dev libxtst-dev libxdamage-dev)"
                                                   : nullptr;
    if (cannot) {
        notMeasured().push_back(std::string("rows 6 to 8, at a real X server: ") + cannot);
        return;
    }
    QProcess x;
    x.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    x.start(program, {QCoreApplication::applicationDirPath() + QStringLiteral("/../app/vxremote"),
                      siblingProgram("vxbench_floor_button"), siblingProgram("vxbench_bare_text"),
                      siblingProgram("vxbench_receiver")});
    enum { Names, Table, Methods, Before } part = Before;
    std::vector<std::string> rows;
    while (x.state() != QProcess::NotRunning || x.canReadLine()) {
        if (!x.canReadLine() && !x.waitForReadyRead(300000))
            break;
        while (x.canReadLine()) {
            const QByteArray line = x.readLine().trimmed();
            if (line == "ROWS" || line == "TABLE" || line == "METHODS") {
                part = line == "ROWS" ? Names : line == "TABLE" ? Table : Methods;
                continue;
            }
            switch (part) {
            case Names: rows.push_back(line.toStdString()); break;
            case Methods: methods().push_back(line.toStdString()); break;
            case Table:
            case Before:
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
                // "| name |": the row measured.
                if (line.startsWith("| "))
                    rows.erase(std::remove(rows.begin(), rows.end(),
                                           line.mid(2, line.indexOf(" |") - 2).trimmed().toStdString()),
                               rows.end());
            }
        }
    }
    x.waitForFinished();
    if (part == Before)
        notMeasured().push_back("rows 6 to 8: vxbench_x said nothing");
    for (const std::string &row : rows)
        notMeasured().push_back(row + ": vxbench_x ended before it");
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The rows' groups, in order; vxbench GROUP... runs those alone.
    const std::vector<std::pair<const char *, void (*)()>> groups = {
        {"1", exchangeCost},    {"2", clickToWire}, {"3", startUp},       {"4", responsiveness},
        {"5", settingsScaling}, {"5", lockCosts},   {"6-8", atTheXServer}};
    const QStringList asked = app.arguments().mid(1);
    std::printf("Columns: ours (median; p99, or the largest of few runs), the floor measured in the same run, "
                "ours minus floor, ratio of medians, the ratio's range over alternating blocks.\n\n");
    tableHeader();
    for (const auto &[group, rows] : groups) {
        if (asked.isEmpty() || asked.contains(QString::fromLatin1(group)))
            rows();
    }
    printMethods();
    if (notMeasured().empty())
        return 0;
    std::printf("\nNot measured, so this run fails:\n");
    for (const std::string &row : notMeasured())
        std::printf("- %s\n", row.c_str());
    return 1;
}
