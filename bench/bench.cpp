// The remote's benchmarks, side by side with their floors, in one run:
//   1 exchange cost          SendCommand on the event loop vs a blocking loop
//   2 click-to-wire latency  a click on "OK" until the whole request arrived
//   3 start-up and memory    the remote's start-up path vs a bare Qt window
//   4 responsiveness         timer ticks while a request hangs
//   5 settings file scaling  Load and Save on files of 1 KiB to 10 MiB
// Run it from a Release build: scripts/bench.
#include "BlockingClient.h"
#include "Clock.h"
#include "CommandClient.h"
#include "CommandUrl.h"
#include "RemoteSettings.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double Ms = 1e6;  // ns per ms
constexpr double Us = 1e3;  // ns per µs

QString helper(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// The receiver process.
class Receiver
{
public:
    explicit Receiver(bool silent = false)
    {
        process_.start(helper("vxbench_receiver"), silent ? QStringList{QStringLiteral("silent")} : QStringList());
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

void row(const char *figure, Stats ours, Stats floor, const char *goal, bool met)
{
    std::printf("| %-34s | %9.3f | %9.3f | %9.3f | %9.3f | %9.3f | %5.2f | %-22s | %-4s |\n", figure, ours.median,
                ours.p99, floor.median, floor.p99, ours.median - floor.median,
                floor.median > 0 ? ours.median / floor.median : 0.0, goal, met ? "met" : "MISS");
    std::fflush(stdout);
}

void header(const char *title)
{
    std::printf("\n%s\n\n", title);
    std::printf("| %-34s | %9s | %9s | %9s | %9s | %9s | %5s | %-22s | %-4s |\n", "figure", "median", "p99/max",
                "floor med", "floor p99", "minus fl.", "ratio", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(7, '-').c_str(), std::string(24, '-').c_str(),
                std::string(6, '-').c_str());
}

// 1. 2,000 commands in a row through SendCommand, each started when the
//    previous one ends, against the same exchange in a blocking loop.
void exchangeCost()
{
    constexpr int Count = 2000;
    Receiver receiver;
    CommandClient client;
    const QByteArray address = receiver.address();
    std::vector<double> ours, floor;

    const auto runOurs = [&](int count, std::vector<double> *times) {
        QEventLoop loop;
        int left = count;
        std::int64_t started = 0;
        const auto start = [&] {
            started = nowNs();
            client.get(commandUrl(address, 352, false));
        };
        const QMetaObject::Connection done = QObject::connect(&client, &CommandClient::finished, &loop, [&] {
            if (times)
                times->push_back(double(nowNs() - started) / Us);
            if (--left > 0)
                start();
            else
                loop.quit();
        });
        const QMetaObject::Connection failed = QObject::connect(&client, &CommandClient::failed, &loop, [&](const QString &m) {
            qFatal("exchange failed: %s", qPrintable(m));
        });
        start();
        loop.exec();
        QObject::disconnect(done);
        QObject::disconnect(failed);
    };
    const std::string request = commandRequest();
    const auto runFloor = [&](int count, std::vector<double> *times) {
        for (int i = 0; i < count; ++i) {
            const BlockingExchange e = blockingGet(receiver.port(), request);
            if (times)
                times->push_back(double(e.ended - e.started) / Us);
        }
    };
    runOurs(200, nullptr);
    runFloor(200, nullptr);
    const std::int64_t oursStart = nowNs();
    runOurs(Count, &ours);
    const double oursTotal = double(nowNs() - oursStart) / Ms;
    const std::int64_t floorStart = nowNs();
    runFloor(Count, &floor);
    const double floorTotal = double(nowNs() - floorStart) / Ms;
    receiver.arrivals();

    const Stats o = statsOf(ours), f = statsOf(floor);
    row("1 exchange, per command (us)", o, f, "ratio <= 1.3", o.median <= 1.3 * f.median);
    row("1 exchange, 2000 in a row (ms)", {0, oursTotal, oursTotal, 0}, {0, floorTotal, floorTotal, 0},
        "ratio <= 1.3", oursTotal <= 1.3 * floorTotal);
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
        form_ = std::make_unique<TForm1>(path);
        form_->show();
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

// 2. 1,000 clicks on "OK" of the real window until the receiver has the
//    whole request, against connect and send in a blocking loop.
void clickToWire()
{
    constexpr int Count = 1000;
    Receiver receiver;
    ShownRemote remote(receiver);
    CommandClient *client = &remote.client();
    QWidget *ok = remote.okButton();

    const auto clickAll = [&](int count) {
        std::vector<std::int64_t> clicks;
        for (int i = 0; i < count; ++i) {
            clicks.push_back(nowNs());
            QTest::mouseClick(ok, Qt::LeftButton);
            waitUntilIdle(*client);
        }
        return clicks;
    };
    clickAll(100);
    receiver.arrivals();
    const std::vector<std::int64_t> clicks = clickAll(Count);
    const std::vector<std::int64_t> arrivals = receiver.arrivals();

    const std::string request = commandRequest();
    std::vector<std::int64_t> starts;
    for (int i = 0; i < Count; ++i)
        starts.push_back(blockingGet(receiver.port(), request).started);
    const std::vector<std::int64_t> floorArrivals = receiver.arrivals();
    if (arrivals.size() != size_t(Count) || floorArrivals.size() != size_t(Count))
        qFatal("the receiver saw %zu and %zu requests", arrivals.size(), floorArrivals.size());

    std::vector<double> ours, floor;
    for (int i = 0; i < Count; ++i) {
        ours.push_back(double(arrivals[i] - clicks[i]) / Ms);
        floor.push_back(double(floorArrivals[i] - starts[i]) / Ms);
    }
    const Stats o = statsOf(ours), f = statsOf(floor);
    row("2 click-to-wire (ms)", o, f, "median <= floor + 0.2", o.median <= f.median + 0.2);
}

// 3. Process start to first paint, and peak RSS, of the remote's start-up
//    path and of a bare Qt Widgets window.
void startUp()
{
    constexpr int Runs = 15;
    struct Program {
        const char *name;
        std::vector<double> ms, kb;
    } remote{"vxbench_startup", {}, {}}, bare{"vxbench_bare", {}, {}}, text{"vxbench_bare_text", {}, {}};
    const auto once = [](Program &p) {
        QProcess process;
        const std::int64_t started = nowNs();
        process.start(helper(p.name), {});
        if (!process.waitForFinished(20000) || process.exitCode() != 0)
            qFatal("%s did not run", p.name);
        const QList<QByteArray> out = process.readAllStandardOutput().trimmed().split(' ');
        p.ms.push_back(double(out.value(0).toLongLong() - started) / Ms);
        p.kb.push_back(out.value(1).toDouble() / 1024);
    };
    for (Program *p : {&remote, &bare, &text}) {  // warm the caches
        once(*p);
        p->ms.clear();
        p->kb.clear();
    }
    for (int i = 0; i < Runs; ++i) {
        for (Program *p : {&remote, &bare, &text})
            once(*p);
    }
    const auto minMedMax = [](const std::vector<double> &v) {
        const Stats s = statsOf(v);
        return Stats{s.min, s.median, s.max, s.max};
    };
    const Stats t = minMedMax(remote.ms), tb = minMedMax(bare.ms), tt = minMedMax(text.ms);
    const Stats m = minMedMax(remote.kb), mb = minMedMax(bare.kb), mt = minMedMax(text.kb);
    row("3 start to first paint (ms)", t, tb, "ratio <= 1.15", t.median <= 1.15 * tb.median);
    row("3 peak RSS (MiB)", m, mb, "ratio <= 1.15", m.median <= 1.15 * mb.median);
    row("3' first paint, floor with text (ms)", t, tt, "(information)", true);
    row("3' peak RSS, floor with text (MiB)", m, mt, "(information)", true);
}

// The largest gap between the ticks of a 1 ms timer over two seconds.
double largestTickGap()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    std::int64_t last = nowNs(), largest = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        largest = std::max(largest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    last = nowNs();
    timer.start();
    loop.exec();
    return double(largest) / Ms;
}

// 4. The window's event loop while a request hangs on a receiver that
//    accepts and never answers, against the same loop with none pending.
void responsiveness()
{
    Receiver receiver(true);
    ShownRemote remote(receiver);
    CommandClient *client = &remote.client();
    std::vector<double> idle, pending;
    for (int round = 0; round < 3; ++round) {
        idle.push_back(largestTickGap());
        QTest::mouseClick(remote.okButton(), Qt::LeftButton);
        while (!client->isBusy())
            QCoreApplication::processEvents();
        pending.push_back(largestTickGap());
        if (!client->isBusy())
            qFatal("the hanging request ended");
        client->disconnectFromHost();
    }
    const Stats p = statsOf(pending), i = statsOf(idle);
    row("4 largest tick gap, pending (ms)", {p.min, p.median, p.max, p.max}, {i.min, i.median, i.max, i.max},
        "<= 5 ms", p.max <= 5.0);
}

QByteArray settingsFileOf(qsizetype size)
{
    QByteArray file = "[Box1]\r\nLabel=Living room\r\nIP=192.168.1.10\r\n[Buttons]\r\nName1=FAV\r\nCode1=364\r\n";
    for (int n = 0; file.size() < size; ++n)
        file += "[Unknown" + QByteArray::number(n) + "]\r\nkey=" + QByteArray(48, 'x') + "\r\nother=1\r\n";
    file.truncate(size);
    return file + "\r\n";
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

template <typename Work>
std::vector<double> timed(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const std::int64_t started = nowNs();
        work();
        times.push_back(double(nowNs() - started) / Ms);
    }
    return times;
}

// 5. Load and Save (the twenty key writes) on files padded with unknown
//    sections; floors: reading the file, and twenty atomic rewrites of it.
void settingsScaling()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("remote.ini"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.ini"));
    BoxRows boxes;
    UserButtonRows buttons;
    for (int n = 0; n < BoxCount; ++n)
        boxes[n] = {"Box " + QByteArray::number(n), "192.168.1." + QByteArray::number(10 + n)};
    for (int n = 0; n < UserButtonCount; ++n)
        buttons[n] = {"B" + QByteArray::number(n), QByteArray::number(100 + n)};

    struct Size {
        const char *name;
        qsizetype bytes;
        int runs;
    };
    const Size sizes[] = {{"1 KiB", 1 << 10, 21}, {"100 KiB", 100 << 10, 21}, {"1 MiB", 1 << 20, 11}, {"10 MiB", 10 << 20, 5}};
    double loadPerMiB[4] = {}, savePerMiB[4] = {};
    int i = 0;
    for (const Size &size : sizes) {
        const QByteArray bytes = settingsFileOf(size.bytes);
        writeFile(path, bytes);
        RemoteSettings settings(path);
        const Stats load = statsOf(timed(size.runs, [&] { settings.load(); }));
        const Stats read = statsOf(timed(size.runs, [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            (void)file.readAll();
        }));
        const int saveRuns = size.bytes >= (10 << 20) ? 3 : 5;
        const Stats save = statsOf(timed(saveRuns, [&] { settings.save(boxes, buttons); }));
        writeFile(floorPath, bytes);
        const Stats rewrite = statsOf(timed(saveRuns, [&] {
            for (int k = 0; k < 20; ++k) {
                QFile in(floorPath);
                in.open(QIODevice::ReadOnly);
                const QByteArray old = in.readAll();
                in.close();
                QSaveFile out(floorPath);
                out.open(QIODevice::WriteOnly);
                out.write(old);
                out.commit();
            }
        }));
        const double mib = double(size.bytes) / (1 << 20);
        loadPerMiB[i] = load.median / mib;
        savePerMiB[i] = save.median / mib;
        char figure[64];
        std::snprintf(figure, sizeof figure, "5 Load %s (ms)", size.name);
        const bool loadGoal = size.bytes != (1 << 20) || load.median <= 20.0;
        row(figure, {load.min, load.median, load.max, load.max}, {read.min, read.median, read.max, read.max},
            size.bytes == (1 << 20) ? "<= 20 ms" : "linear", loadGoal);
        std::snprintf(figure, sizeof figure, "5 Save %s (ms)", size.name);
        row(figure, {save.min, save.median, save.max, save.max}, {rewrite.min, rewrite.median, rewrite.max, rewrite.max},
            "linear", true);
        ++i;
    }
    std::printf("\nper MiB, 100 KiB / 1 MiB / 10 MiB: Load %.2f / %.2f / %.2f ms, Save %.1f / %.1f / %.1f ms"
                " (1 KiB is fixed costs: open, parse, fsync)\n",
                loadPerMiB[1], loadPerMiB[2], loadPerMiB[3], savePerMiB[1], savePerMiB[2], savePerMiB[3]);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    header("Columns: ours (median; p99, or max over runs), the floor measured in the same run, ours minus floor, "
           "ratio of medians.");
    exchangeCost();
    clickToWire();
    startUp();
    responsiveness();
    settingsScaling();
    return 0;
}
