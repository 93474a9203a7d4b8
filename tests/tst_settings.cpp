#include "RemoteError.h"
#include "RemoteSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture(const QString &name)
{
    QFile f(QFINDTESTDATA(u"data/"_s + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

BoxRows sampleBoxes()
{
    return {{{"Living room", "192.168.1.20"}, {"Bedroom", "192.168.1.11:8080"}, {"Kitchen", "kitchen.local"}, {"Spare", ""}}};
}

UserButtonRows sampleButtons()
{
    return {{{"FAV", "364"}, {"WWW", "150"}, {"SAT", "381"}, {"VMODE", "227"}, {"PREV", "412"}, {"NEXT", "abc"}}};
}

// A settings file whose write of one key fails, as a full disk would.
class FailingFile : public SettingsFile
{
public:
    FailingFile(const QString &path, QByteArray section, QByteArray key)
        : SettingsFile(path), section_(std::move(section)), key_(std::move(key))
    {
    }
    void writeKey(QByteArrayView section, QByteArrayView key, QByteArrayView value) override
    {
        if (section == section_ && key == key_)
            throw RemoteError(u"Unable to write to "_s + path());
        SettingsFile::writeKey(section, key, value);
    }

private:
    QByteArray section_, key_;
};

}  // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void filePath_data();
    void filePath();
    void noFileGivesDefaults();
    void loadsWindowsFile();
    void saveEditsInPlace();
    void saveCreatesFile();
    void saveTakesValuesIntoMemory();
    void failedSaveStopsAtThatKey();
    void unwritableLocation_data();
    void unwritableLocation();
    void readOnlyFile();
    void saveKeepsPermissions();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

void TestSettings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath(u"remote.ini"_s);
}

void TestSettings::filePath_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");

    QTest::newRow("no extension") << u"/opt/vx/remote"_s << u"/opt/vx/remote.ini"_s;
    QTest::newRow("extension replaced") << u"/opt/vx/remote.exe"_s << u"/opt/vx/remote.ini"_s;
    QTest::newRow("renamed copy") << u"/home/me/My Remote.2.exe"_s << u"/home/me/My Remote.2.ini"_s;
    QTest::newRow("dot in folder only") << u"/opt/v.x/remote"_s << u"/opt/v.x/remote.ini"_s;
    QTest::newRow("windows drive") << u"C:/Program Files/VX/Remote.exe"_s << u"C:/Program Files/VX/Remote.ini"_s;
}

void TestSettings::filePath()
{
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QCOMPARE(settingsFilePath(executable), settings);
}

void TestSettings::noFileGivesDefaults()
{
    RemoteSettings settings(path_);
    settings.load();
    for (int n = 1; n <= BoxCount; ++n) {
        QCOMPARE(settings.box(n).label, QByteArray());
        QCOMPARE(settings.box(n).address, QByteArray());
    }
    for (int n = 1; n <= UserButtonCount; ++n) {
        QCOMPARE(settings.userButton(n).name, QByteArray());
        QCOMPARE(settings.userButton(n).code, 0);
    }
    QCOMPARE(settings.selectedBox(), 1);
    QVERIFY(settings.currentAddress().isEmpty());
    QVERIFY(!QFile::exists(path_));
}

void TestSettings::loadsWindowsFile()
{
    writeFile(path_, fixture(u"windows.ini"_s));
    RemoteSettings settings(path_);
    settings.load();

    QCOMPARE(settings.box(1).label, "Living room"_ba);
    QCOMPARE(settings.box(2).label, "  Bedroom  "_ba);
    QCOMPARE(settings.box(2).address, "192.168.1.11:8080"_ba);
    QCOMPARE(settings.box(3).label, "Kitchen"_ba);
    QCOMPARE(settings.box(3).address, QByteArray());
    QCOMPARE(settings.currentAddress(), "192.168.1.10"_ba);

    const QList<std::pair<QByteArray, int>> buttons = {{"&Fav", 26}, {"WWW", 26}, {"", 12}, {"", 0}, {"", -5}, {"Six", 0}};
    for (int n = 1; n <= UserButtonCount; ++n) {
        QCOMPARE(settings.userButton(n).name, buttons[n - 1].first);
        QCOMPARE(settings.userButton(n).code, buttons[n - 1].second);
    }

    settings.selectBox(2);
    QCOMPARE(settings.selectedBox(), 2);
    QCOMPARE(settings.currentAddress(), "192.168.1.11:8080"_ba);
}

void TestSettings::saveEditsInPlace()
{
    writeFile(path_, fixture(u"windows.ini"_s));
    RemoteSettings settings(path_);
    settings.load();
    settings.save(sampleBoxes(), sampleButtons());
    QCOMPARE(readFile(path_), fixture(u"windows-saved.ini"_s));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{u"remote.ini"_s});
}

void TestSettings::saveCreatesFile()
{
    RemoteSettings settings(path_);
    settings.load();
    settings.save(sampleBoxes(), sampleButtons());
    QCOMPARE(readFile(path_), fixture(u"fresh-saved.ini"_s));
}

void TestSettings::saveTakesValuesIntoMemory()
{
    RemoteSettings settings(path_);
    settings.load();
    settings.selectBox(2);

    // Another box's address leaves the current address alone...
    BoxRows boxes = sampleBoxes();
    boxes[1].address = "";
    settings.save(boxes, sampleButtons());
    QCOMPARE(settings.currentAddress(), QByteArray());
    QCOMPARE(settings.box(1).address, "192.168.1.20"_ba);
    QCOMPARE(settings.userButton(6).name, "NEXT"_ba);
    QCOMPARE(settings.userButton(6).code, 0);  // "abc"
    QCOMPARE(settings.userButton(1).code, 364);

    // ...the selected box's new one becomes current.
    boxes[1].address = "10.0.0.2";
    UserButtonRows buttons = sampleButtons();
    buttons[0].code = "12 ";
    settings.save(boxes, buttons);
    QCOMPARE(settings.currentAddress(), "10.0.0.2"_ba);
    QCOMPARE(settings.userButton(1).code, 0);

    // The file keeps the text as typed; reading drops the blank.
    RemoteSettings next(path_);
    next.load();
    QCOMPARE(next.userButton(1).code, 12);
    QCOMPARE(next.userButton(6).code, 0);
}

void TestSettings::failedSaveStopsAtThatKey()
{
    writeFile(path_, fixture(u"windows.ini"_s));
    RemoteSettings settings(std::make_unique<FailingFile>(path_, "Box2", "IP"));
    settings.load();
    settings.selectBox(1);

    BoxRows boxes = sampleBoxes();
    boxes[1] = {"New bedroom", "10.0.0.2"};
    try {
        settings.save(boxes, sampleButtons());
        QFAIL("save did not fail");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to write to "_s + path_);
    }

    // Box 1 and box 2's label went in, on disk and in memory; nothing else.
    QCOMPARE(settings.box(1).address, "192.168.1.20"_ba);
    QCOMPARE(settings.box(2).label, "New bedroom"_ba);
    QCOMPARE(settings.box(2).address, "192.168.1.11:8080"_ba);
    QCOMPARE(settings.currentAddress(), "192.168.1.10"_ba);
    QCOMPARE(settings.userButton(1).name, "&Fav"_ba);
    QCOMPARE(settings.userButton(1).code, 26);

    RemoteSettings onDisk(path_);
    onDisk.load();
    QCOMPARE(onDisk.box(1).address, "192.168.1.20"_ba);
    QCOMPARE(onDisk.box(2).label, "New bedroom"_ba);
    QCOMPARE(onDisk.box(2).address, "192.168.1.11:8080"_ba);
    QCOMPARE(onDisk.userButton(1).name, "&Fav"_ba);

    // Choosing the box again uses what was taken in.
    settings.selectBox(1);
    QCOMPARE(settings.currentAddress(), "192.168.1.20"_ba);
}

void TestSettings::unwritableLocation_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("directoryInTheWay");

    QTest::newRow("directory where the file should be") << u"remote.ini"_s << true;
    QTest::newRow("missing folder") << u"gone/remote.ini"_s << false;
}

void TestSettings::unwritableLocation()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, directoryInTheWay);

    const QString path = dir_->filePath(relativePath);
    if (directoryInTheWay)
        QVERIFY(QDir().mkpath(path));
    RemoteSettings settings(path);
    settings.load();
    QVERIFY(settings.currentAddress().isEmpty());

    try {
        settings.save(sampleBoxes(), sampleButtons());
        QFAIL("save did not fail");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to write to "_s + QDir::toNativeSeparators(path));
    }
    QCOMPARE(settings.box(1).label, QByteArray());
    QCOMPARE(QFileInfo(path).isDir(), directoryInTheWay);
}

void TestSettings::readOnlyFile()
{
#ifndef _WIN32
    if (geteuid() == 0)
        QSKIP("root writes read-only files; the failure needs an ordinary user");
#endif
    const QByteArray before = fixture(u"windows.ini"_s);
    writeFile(path_, before);
    QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    RemoteSettings settings(path_);
    settings.load();
    QVERIFY_THROWS_EXCEPTION(RemoteError, settings.save(sampleBoxes(), sampleButtons()));
    QCOMPARE(readFile(path_), before);
    QCOMPARE(settings.box(1).address, "192.168.1.10"_ba);
}

void TestSettings::saveKeepsPermissions()
{
    writeFile(path_, fixture(u"windows.ini"_s));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path_, permissions));
    RemoteSettings settings(path_);
    settings.load();
    settings.save(sampleBoxes(), sampleButtons());
    QCOMPARE(QFile::permissions(path_) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), permissions);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
