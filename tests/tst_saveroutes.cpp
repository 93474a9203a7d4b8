// Two users' copies of the remote saving one file at once, one by
// replacement and one in place: over and over, and with the one in place
// held at a moment of its save. Each save runs in a helper process.
#include "settings/IniText.h"
#include "settings/RemoteSettings.h"
#include "support/EdgeFiles.h"
#include "support/FaultShim.h"
#include "support/SaveSets.h"
#include "support/Unprivileged.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using edgefiles::countIn;
using edgefiles::folderOf;
using edgefiles::setOwner;
using edgefiles::startOfSize;
using filefacts::ownership;
using unprivileged::Nobody;

class TestSaveRoutes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void twoRoutesAtOnce();
    void inPlaceSaveHeldAtAMoment_data();
    void inPlaceSaveHeldAtAMoment();

private:
    // A copy of the helper, and an environment, for a child any user can be.
    QString helperForAnyone() { return unprivileged::copyForAnyone(savesets::helper(), dir_->path()); }
    QProcessEnvironment environmentForAnyone() { return unprivileged::environmentForAnyone(dir_->path()); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSaveRoutes::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

namespace {

// The counters' file, whole: the start padding, then A's and B's counts.
QByteArray counters(const QByteArray &padding, int a, int b)
{
    return padding + "[A]\r\nn=" + QByteArray::number(a) + "\r\n[B]\r\nn=" + QByteArray::number(b) + "\r\n";
}

// A file of the unprivileged user's in root's folder: root's copy saves
// it by replacement, the user's copy, which can make no file there, in place.
QString fileOfTwoRoutes(const QString &dir, const QByteArray &bytes)
{
    const QString path = folderOf(dir, "roots", 0, 0755) + u"/remote.ini"_s;
    savesets::writeFile(path, bytes);
    setOwner(path, Nobody, Nobody, 0644);
    return path;
}

}  // namespace

void TestSaveRoutes::twoRoutesAtOnce()
{
#ifdef _WIN32
    QSKIP("a second user is a POSIX owner here");
#endif
    if (!savesets::runningAsRoot())
        QSKIP("needs root, for a second user whose copy saves in place");
    // Root's copy and the user's count, each in a section of its own, one
    // by replacement and one in place, while a third reads: every read is
    // one whole file, no count goes back, each copy reads its own count
    // after each save, and the file ends with both last counts.
    const QByteArray padding = startOfSize(2 << 20);
    const QString path = fileOfTwoRoutes(dir_->path(), counters(padding, 0, 0));
    constexpr int Rounds = 200;
    QProcess roots, users;
    roots.start(savesets::helper(), {u"count"_s, path, u"A"_s, QString::number(Rounds)});
    users.setProcessEnvironment(environmentForAnyone());
    unprivileged::runAsNobody(users);
    users.start(helperForAnyone(), {u"count"_s, path, u"B"_s, QString::number(Rounds)});
    QVERIFY(roots.waitForStarted() && users.waitForStarted());

    const SettingsFile file(path);
    int seenA = 0, seenB = 0;
    for (;;) {
        const bool running = roots.state() != QProcess::NotRunning || users.state() != QProcess::NotRunning;
        const QByteArray now = savesets::readWaiting(file, savesets::Wait::Patiently).bytes;
        const IniText ini(now);
        const int a = countIn(ini, "A"), b = countIn(ini, "B");
        QVERIFY2(now == counters(padding, a, b), qPrintable(u"a damaged file of %1 bytes"_s.arg(now.size())));
        QVERIFY2(a >= seenA && b >= seenB,
                 qPrintable(u"A %1 after %2, B %3 after %4"_s.arg(a).arg(seenA).arg(b).arg(seenB)));
        seenA = a;
        seenB = b;
        if (!running)
            break;
        QTest::qWait(2);
    }
    QVERIFY2(roots.exitCode() == 0, roots.readAllStandardError().constData());
    QVERIFY2(users.exitCode() == 0, users.readAllStandardError().constData());
    QVERIFY(savesets::readFile(path) == counters(padding, Rounds, Rounds));
    QCOMPARE(ownership(path), "65534:65534 644"_ba);
}

void TestSaveRoutes::inPlaceSaveHeldAtAMoment_data()
{
    QTest::addColumn<QByteArray>("pauseAt");
    QTest::addColumn<bool>("otherWaits");  // root's save waits for the held one

    // B's count shrinks from 1000 to 1 in its bytes, cut afterwards.
    QTest::newRow("between its write and its cut") << "ftruncate"_ba << true;
    // Opened before root's replacement, locked after it: the name leads on.
    QTest::newRow("between its open and its lock") << "flock"_ba << false;
}

void TestSaveRoutes::inPlaceSaveHeldAtAMoment()
{
#ifdef _WIN32
    QSKIP("the pause is an LD_PRELOAD shim");
#else
    QFETCH(QByteArray, pauseAt);
    QFETCH(bool, otherWaits);
    if (!savesets::runningAsRoot())
        QSKIP("needs root, for a second user whose copy saves in place");
    // The user's copy saves in place and is held at a moment of its save
    // while root's copy saves by replacement: the file holds the save
    // reported last, with both counts, and each copy reads its own back.
    const QByteArray padding = startOfSize(64 << 10);
    const QString path = fileOfTwoRoutes(dir_->path(), counters(padding, 0, 1000));
    const QString flag = dir_->filePath(u"held"_s);
    QVERIFY(savesets::writeFile(flag, "while this file is here"));

    QProcess users;
    const QProcessEnvironment environment = faultshim::with(
        environmentForAnyone(), {u"VX_PAUSE_AT="_s + QString::fromLatin1(pauseAt), u"VX_PAUSE_WHILE="_s + flag});
    users.setProcessEnvironment(environment);
    unprivileged::runAsNobody(users);
    users.start(helperForAnyone(), {u"count"_s, path, u"B"_s, u"1"_s});
    QVERIFY(users.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT((said += users.readAllStandardError()).contains("paused"), said.constData(), 10000);

    QProcess roots;
    roots.start(savesets::helper(), {u"count"_s, path, u"A"_s, u"1"_s});
    QVERIFY(roots.waitForStarted());
    if (otherWaits)
        QVERIFY2(!roots.waitForFinished(500), "root's save did not wait for the one in place");
    else
        QVERIFY(roots.waitForFinished(10000));
    QVERIFY(QFile::remove(flag));
    QVERIFY(users.waitForFinished(10000));
    if (otherWaits)
        QVERIFY(roots.waitForFinished(10000));
    QVERIFY2(users.exitCode() == 0, users.readAllStandardError().constData());
    QVERIFY2(roots.exitCode() == 0, roots.readAllStandardError().constData());
    QVERIFY(savesets::readFile(path) == counters(padding, 1, 1));
#endif
}

QTEST_GUILESS_MAIN(TestSaveRoutes)
#include "tst_saveroutes.moc"
