#include "RemoteError.h"
#include "settings/FileLayer.h"
#include "settings/IniText.h"
#include "settings/RemoteSettings.h"
#include "support/FileHolder.h"
#include "support/SaveSets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

using savesets::readFile;

QByteArray fixture(const QString &name)
{
    QFile f(QFINDTESTDATA(u"data/"_s + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

BoxRows sampleBoxes()
{
    return {{{"Living room", "192.168.1.20"},
             {"Bedroom", "192.168.1.11:8080"},
             {"Kitchen", "kitchen.local"},
             {"Spare", ""}}};
}

UserButtonRows sampleButtons()
{
    return {{{"FAV", "364"}, {"WWW", "150"}, {"SAT", "381"}, {"VMODE", "227"}, {"PREV", "412"}, {"NEXT", "abc"}}};
}

// Asserts that a save fails with the message for path and changes nothing
// in memory; the caller checks the file.
void saveFails(RemoteSettings &settings, const QString &path, const BoxRows &boxes = sampleBoxes(),
               const UserButtonRows &buttons = sampleButtons())
{
    const BoxSlot box1 = settings.box(1);
    const UserButton button1 = settings.userButton(1);
    const QByteArray current = settings.currentAddress();
    try {
        settings.save(boxes, buttons, OnBusy::Fail);
        QFAIL("save did not fail");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to write to "_s + QDir::toNativeSeparators(path));
    }
    QCOMPARE(settings.box(1).label, box1.label);
    QCOMPARE(settings.box(1).address, box1.address);
    QCOMPARE(settings.userButton(1).name, button1.name);
    QCOMPARE(settings.userButton(1).code, button1.code);
    QCOMPARE(settings.currentAddress(), current);
}

}  // namespace

Q_DECLARE_METATYPE(SaveRoute)

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void filePath_data();
    void filePath();
    void settingsLiveBesideTheProgram();
    void noFileGivesDefaults();
    void loadsWindowsFile();
    void saveEditsInPlace();
    void saveCreatesFile();
    void saveTakesValuesIntoMemory();
    void saveKeepsWhatOthersAddedSinceLoad();
    void writersAgainstASave_data();
    void writersAgainstASave();
    void fourSaversEachTheirOwnCells();
    void failedSaveChangesNothing();
    void unreadFileIsNotSavedOver();
    void saveRoute_data();
    void saveRoute();
    void lineBreaksNeverReachTheFile_data();
    void lineBreaksNeverReachTheFile();
    void ownerAndModeAreKept();
    void twoCopiesSavingAtOnce();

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

void TestSettings::settingsLiveBesideTheProgram()
{
    // A copy of a program, started from another folder, saves beside itself
    // under its own name.
    const QString copy = dir_->filePath(u"My Remote.2.exe"_s);
    QVERIFY(QFile::copy(savesets::helper(), copy));
    QProcess run;
    run.setWorkingDirectory(QDir::tempPath());
    run.start(copy, {u"beside"_s});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 0);
    const QString expected = dir_->filePath(u"My Remote.2.ini"_s);
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput().trimmed()), QDir::toNativeSeparators(expected));
    QVERIFY(QFile::exists(expected));
    QVERIFY(!QFile::exists(QDir::temp().filePath(u"My Remote.2.ini"_s)));
}

void TestSettings::noFileGivesDefaults()
{
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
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
    QVERIFY(savesets::writeFile(path_, fixture(u"windows.ini"_s)));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);

    QCOMPARE(settings.box(1).label, "Living room"_ba);
    QCOMPARE(settings.box(2).label, "  Bedroom  "_ba);
    QCOMPARE(settings.box(2).address, "192.168.1.11:8080"_ba);
    QCOMPARE(settings.box(3).label, "Kitchen"_ba);
    QCOMPARE(settings.box(3).address, QByteArray());
    QCOMPARE(settings.currentAddress(), "192.168.1.10"_ba);

    const QList<std::pair<QByteArray, int>> buttons = {{"&Fav", 26}, {"WWW", 26}, {"", 12},
                                                       {"", 0},      {"", -5},    {"Six", 0}};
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
    QVERIFY(savesets::writeFile(path_, fixture(u"windows.ini"_s)));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
    QCOMPARE(readFile(path_), fixture(u"windows-saved.ini"_s));
    // No temporary file or lock is left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"remote.ini"_s});
}

void TestSettings::saveCreatesFile()
{
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
    QCOMPARE(readFile(path_), fixture(u"fresh-saved.ini"_s));
}

void TestSettings::saveTakesValuesIntoMemory()
{
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    settings.selectBox(2);

    // Another box's address leaves the current address alone...
    BoxRows boxes = sampleBoxes();
    boxes[1].address = "";
    settings.save(boxes, sampleButtons(), OnBusy::Fail);
    QCOMPARE(settings.currentAddress(), QByteArray());
    QCOMPARE(settings.box(1).address, "192.168.1.20"_ba);
    QCOMPARE(settings.userButton(6).name, "NEXT"_ba);
    QCOMPARE(settings.userButton(6).code, 0);  // "abc"
    QCOMPARE(settings.userButton(1).code, 364);

    // ...the selected box's new one becomes current.
    boxes[1].address = "10.0.0.2";
    UserButtonRows buttons = sampleButtons();
    buttons[0].code = "12 ";
    settings.save(boxes, buttons, OnBusy::Fail);
    QCOMPARE(settings.currentAddress(), "10.0.0.2"_ba);
    QCOMPARE(settings.userButton(1).code, 0);

    // The file keeps the text as typed; reading drops the blank.
    RemoteSettings next{SettingsFile(path_)};
    next.load(OnBusy::Fail);
    QCOMPARE(next.userButton(1).code, 12);
    QCOMPARE(next.userButton(6).code, 0);
}

void TestSettings::saveKeepsWhatOthersAddedSinceLoad()
{
    QVERIFY(savesets::writeFile(path_, "[Box1]\r\nIP=192.0.2.1\r\n"));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    QVERIFY(savesets::writeFile(path_, "[Box1]\r\nIP=192.0.2.1\r\n[Theirs]\r\nk=v\r\n"));
    settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
    const IniText ini(readFile(path_));
    QCOMPARE(ini.value("Theirs", "k"), std::optional<QByteArray>("v"));
    QCOMPARE(ini.value("Box1", "IP"), std::optional<QByteArray>("192.168.1.20"));
}

namespace {

// What the user has in the file when the other writers come: four boxes
// in part, a button and a section of another program's.
const QByteArray UsersFile = "[Box1]\r\nLabel=Kitchen\r\nIP=10.0.0.2\r\n[Box2]\r\nLabel=Attic\r\nIP=10.0.0.3:8080\r\n"
                             "[Box3]\r\nLabel=Garage\r\nIP=box4.lan\r\n[Buttons]\r\nName1=Netflix\r\nCode1=77\r\n"
                             "Name2=Radio\r\n[Theirs]\r\nk=v\r\n";

// Another writer of the settings file, acting on its path.
enum class Writer {
    Appears,         // the file comes (a first run's copy, a share mounted, a sync client)
    EditorReplaces,  // an editor saves box 2's label by a new file renamed over it
    EditorInPlace,   // the same written into the file itself
    AnotherCopy,     // another copy of the remote saves box 3's label and address
    Deletes,         // the file goes
    Nobody,
};

void write(Writer writer, const QString &path)
{
    QByteArray edited = UsersFile;
    edited.replace("Label=Attic", "Label=Loft");
    switch (writer) {
    case Writer::Appears: QVERIFY(savesets::writeFile(path, UsersFile)); break;
    case Writer::EditorReplaces:
        QVERIFY(savesets::writeFile(path + u".new"_s, edited));
        QVERIFY(QFile::remove(path) && QFile::rename(path + u".new"_s, path));
        break;
    case Writer::EditorInPlace: QVERIFY(savesets::writeFile(path, edited)); break;
    case Writer::AnotherCopy: {
        RemoteSettings other{SettingsFile(path)};
        QCOMPARE(other.load(OnBusy::Fail), SettingsFile::Status::Read);
        savesets::Rows rows = savesets::rowsShown(other);
        rows.boxes[2] = {"Shed", "10.0.0.9"};
        QVERIFY(other.save(rows.boxes, rows.buttons, OnBusy::Fail, KeySet().set(boxLabelKey(3)).set(boxAddressKey(3))));
        break;
    }
    case Writer::Deletes: QVERIFY(QFile::remove(path)); break;
    case Writer::Nobody: break;
    }
}

// The value memory holds for one of the twenty keys, as its text.
QByteArray heldInMemory(const RemoteSettings &settings, const QByteArray &section, const QByteArray &key)
{
    if (section.startsWith("Box")) {
        const BoxSlot &box = settings.box(section.right(1).toInt());
        return key == "Label" ? box.label : box.address;
    }
    const UserButton &button = settings.userButton(key.right(1).toInt());
    return key.startsWith("Name") ? button.name : QByteArray::number(button.code);
}

}  // namespace

Q_DECLARE_METATYPE(Writer)
using KeyValues = QList<std::pair<QByteArray, QByteArray>>;  // "Section/Key" and the value it reads as

void TestSettings::writersAgainstASave_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("atStart");  // the file at start; null: none
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("whileOpen");  // the writer acts while the dialog is open, or before "Settings..."
    QTest::addColumn<bool>("typed");      // the user types "Den" as box 1's label
    QTest::addColumn<KeyValues>("after");

    const QByteArray none;
    QTest::newRow("no file at start, then the user's file, nothing typed")
        << none << Writer::Appears << false << false
        << KeyValues{{"Box1/Label", "Kitchen"}, {"Box1/IP", "10.0.0.2"},    {"Box2/Label", "Attic"},
                     {"Box2/IP", "10.0.0.3:8080"}, {"Box3/Label", "Garage"}, {"Box3/IP", "box4.lan"},
                     {"Buttons/Name1", "Netflix"}, {"Buttons/Code1", "77"},  {"Buttons/Name2", "Radio"},
                     {"Buttons/Code2", "0"},       {"Theirs/k", "v"}};
    QTest::newRow("no file at start, the user's file while the dialog is open")
        << none << Writer::Appears << true << true
        << KeyValues{{"Box1/Label", "Den"},        {"Box1/IP", "10.0.0.2"},       {"Box2/Label", "Attic"},
                     {"Buttons/Name1", "Netflix"}, {"Buttons/Code1", "77"},       {"Buttons/Code2", "-"}};
    QTest::newRow("an editor's save by replacement while the remote runs")
        << UsersFile << Writer::EditorReplaces << false << false
        << KeyValues{{"Box1/Label", "Kitchen"}, {"Box2/Label", "Loft"}, {"Box2/IP", "10.0.0.3:8080"},
                     {"Buttons/Code1", "77"}};
    QTest::newRow("an editor's save in place while the remote runs, box 1 typed")
        << UsersFile << Writer::EditorInPlace << false << true
        << KeyValues{{"Box1/Label", "Den"}, {"Box2/Label", "Loft"}, {"Buttons/Name2", "Radio"}};
    QTest::newRow("an editor's save while the dialog is open")
        << UsersFile << Writer::EditorInPlace << true << true
        << KeyValues{{"Box1/Label", "Den"}, {"Box1/IP", "10.0.0.2"}, {"Box2/Label", "Loft"}, {"Buttons/Code2", "-"}};
    QTest::newRow("another copy's save while the dialog is open")
        << UsersFile << Writer::AnotherCopy << true << true
        << KeyValues{{"Box1/Label", "Den"},  {"Box1/IP", "10.0.0.2"},      {"Box2/Label", "Attic"},
                     {"Box3/Label", "Shed"}, {"Box3/IP", "10.0.0.9"},      {"Buttons/Name1", "Netflix"},
                     {"Buttons/Code1", "77"}, {"Theirs/k", "v"}};
    // No file to keep anything of: all twenty as the dialog has them.
    QTest::newRow("the file deleted while the dialog is open")
        << UsersFile << Writer::Deletes << true << true
        << KeyValues{{"Box1/Label", "Den"},  {"Box1/IP", "10.0.0.2"},     {"Box3/IP", "box4.lan"},
                     {"Box4/Label", ""},     {"Box4/IP", ""},             {"Buttons/Name1", "Netflix"},
                     {"Buttons/Code1", "77"}, {"Buttons/Name6", ""},       {"Buttons/Code6", "0"},
                     {"Theirs/k", "-"}};
    // Where nothing else wrote, all twenty as shown: a code that is no
    // number is saved as the 0 the dialog shows.
    QTest::newRow("nobody else, a code that is no number")
        << "[Buttons]\r\nCode1=abc\r\n"_ba << Writer::Nobody << false << false
        << KeyValues{{"Buttons/Code1", "0"}, {"Buttons/Name1", ""}, {"Box1/Label", ""}};
    // clang-format on
}

void TestSettings::writersAgainstASave()
{
    QFETCH(QByteArray, atStart);
    QFETCH(Writer, writer);
    QFETCH(bool, whileOpen);
    QFETCH(bool, typed);
    QFETCH(KeyValues, after);

    // As the window does it: a load at start, a reading at "Settings...",
    // the dialog showing memory, the user's edits, "Save settings".
    if (!atStart.isNull())
        QVERIFY(savesets::writeFile(path_, atStart));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    if (!whileOpen)
        write(writer, path_);
    QVERIFY(settings.readAgain(OnBusy::Fail) != RemoteSettings::Reading::Unreadable);
    savesets::Rows rows = savesets::rowsShown(settings);
    KeySet changed;
    if (typed) {
        rows.boxes[0].label = "Den";
        changed.set(boxLabelKey(1));
    }
    if (whileOpen)
        write(writer, path_);
    QVERIFY(settings.save(rows.boxes, rows.buttons, OnBusy::Fail, changed));

    const IniText file(readFile(path_));
    for (const auto &[where, value] : after) {
        const QList<QByteArray> name = where.split('/');
        const std::optional<QByteArray> expected = value == "-" ? std::nullopt : std::optional<QByteArray>(value);
        QVERIFY2(file.value(name[0], name[1]) == expected, where.constData());
        // Memory holds what the file holds, for the window to show.
        if (expected && name[0] != "Theirs")
            QCOMPARE(heldInMemory(settings, name[0], name[1]), value);
    }
}

void TestSettings::fourSaversEachTheirOwnCells()
{
    // Four copies save in turn, each its own box's label only, over and
    // over: none loses another's latest (each checks after every save),
    // and the file ends with every copy's last round.
    QVERIFY(savesets::writeFile(path_, savesets::Start));
    constexpr int Rounds = 60;
    std::array<QProcess, 4> savers;
    for (int n = 1; n <= 4; ++n)
        savers[n - 1].start(savesets::helper(), {u"cells"_s, path_, QString::number(n), QString::number(Rounds)});
    for (QProcess &saver : savers) {
        QVERIFY(saver.waitForFinished(120000));
        QVERIFY2(saver.exitCode() == 0, saver.readAllStandardError().constData());
    }
    const IniText file(readFile(path_));
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(file.value("Box" + QByteArray::number(n), "Label"),
                 std::optional<QByteArray>("saver " + QByteArray::number(n) + " round " + QByteArray::number(Rounds)));
    QCOMPARE(file.value("Other", "keep"), std::optional<QByteArray>("me"));
}

void TestSettings::failedSaveChangesNothing()
{
    // A read-only file is never replaced, by root neither.
    const QByteArray before = fixture(u"windows.ini"_s);
    QVERIFY(savesets::writeFile(path_, before));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(path_, readOnly));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    settings.selectBox(2);
    saveFails(settings, path_);
    QCOMPARE(readFile(path_), before);

    // Choosing a box shows what was loaded, not what the failed save held.
    settings.selectBox(1);
    QCOMPARE(settings.currentAddress(), "192.168.1.10"_ba);

    // Once writable, the same save goes through.
    QVERIFY(QFile::setPermissions(path_, readOnly | QFile::WriteOwner | QFile::WriteUser));
    settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
    QCOMPARE(settings.currentAddress(), "192.168.1.20"_ba);
}

void TestSettings::unreadFileIsNotSavedOver()
{
    // Held by another program when loaded: memory has the defaults, which
    // no save may put over what the file holds.
    const QByteArray before = fixture(u"windows.ini"_s);
    QVERIFY(savesets::writeFile(path_, before));
    RemoteSettings settings{SettingsFile(path_)};
    {
        FileHolder holder(path_, u"exclusive"_s);
        QVERIFY(holder.held());
        QCOMPARE(settings.load(OnBusy::Fail), SettingsFile::Status::Unreadable);
    }
    QVERIFY(!settings.holdsFile());
    settings.selectBox(2);
    try {
        settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
        QFAIL("saved over a file that was not read");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to read "_s + QDir::toNativeSeparators(path_));
    }
    QCOMPARE(readFile(path_), before);
    QCOMPARE(settings.box(2).label, QByteArray());

    // Read again: what the file holds, the chosen box kept, and saves again.
    QCOMPARE(settings.readAgain(OnBusy::Fail), RemoteSettings::Reading::Changed);
    QVERIFY(settings.holdsFile());
    QCOMPARE(settings.selectedBox(), 2);
    QCOMPARE(settings.currentAddress(), "192.168.1.11:8080"_ba);
    QVERIFY(settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail));
    QCOMPARE(IniText(readFile(path_)).value("Box1", "Label"), std::optional<QByteArray>("Living room"));
}

void TestSettings::saveRoute_data()
{
    // clang-format off
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("regular");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("ownerKept");
    QTest::addColumn<bool>("plainMode");
    QTest::addColumn<bool>("mountPoint");
    QTest::addColumn<bool>("lockBeside");
    QTest::addColumn<SaveRoute>("route");

    //                                              exists regular writable links owner plain mount beside
    QTest::newRow("no file, the folder takes files") << false << false << false << 0 << false << true << false << true
                                                      << SaveRoute::Replace;
    QTest::newRow("no file, no lock beside") << false << false << false << 0 << false << true << false << false
                                              << SaveRoute::InPlace;
    QTest::newRow("a plain file") << true << true << true << 1 << true << true << false << true << SaveRoute::Replace;
    QTest::newRow("no lock beside") << true << true << true << 1 << true << true << false << false << SaveRoute::InPlace;
    QTest::newRow("a second name") << true << true << true << 2 << true << true << false << true << SaveRoute::InPlace;
    QTest::newRow("another's owner or group") << true << true << true << 1 << false << true << false << true
                                              << SaveRoute::InPlace;
    QTest::newRow("a set-group or sticky bit") << true << true << true << 1 << true << false << false << true
                                               << SaveRoute::InPlace;
    QTest::newRow("a mount point") << true << true << true << 1 << true << true << true << true << SaveRoute::InPlace;
    QTest::newRow("not a regular file") << true << false << true << 1 << true << true << false << true
                                        << SaveRoute::Refuse;
    QTest::newRow("no write permission") << true << true << false << 1 << true << true << false << true
                                         << SaveRoute::Refuse;
    QTest::newRow("no write permission, a second name") << true << true << false << 2 << true << true << false << false
                                                        << SaveRoute::Refuse;
    // clang-format on
}

void TestSettings::saveRoute()
{
    QFETCH(bool, exists);
    QFETCH(bool, regular);
    QFETCH(bool, writable);
    QFETCH(int, links);
    QFETCH(bool, ownerKept);
    QFETCH(bool, plainMode);
    QFETCH(bool, mountPoint);
    QFETCH(bool, lockBeside);
    QFETCH(SaveRoute, route);

    std::optional<filelayer::FileState> state;
    if (exists)
        state = filelayer::FileState{regular, writable, links, ownerKept, plainMode, mountPoint};
    QCOMPARE(::saveRoute(state, lockBeside), route);
}

void TestSettings::lineBreaksNeverReachTheFile_data()
{
    QTest::addColumn<int>("field");  // 0 label, 1 address, 2 name, 3 code
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("CR LF and a section in a label") << 0 << "Lbl\r\n[Box3]\r\nIP=10.0.0.1"_ba;
    QTest::newRow("LF in an address") << 1 << "192.0.2.1\nx"_ba;
    QTest::newRow("CR in a name") << 2 << "a\rb"_ba;
    QTest::newRow("NUL in a code") << 3 << QByteArray("1\0002", 3);
}

void TestSettings::lineBreaksNeverReachTheFile()
{
    QFETCH(int, field);
    QFETCH(QByteArray, text);

    const QByteArray before = fixture(u"windows.ini"_s);
    QVERIFY(savesets::writeFile(path_, before));
    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    BoxRows boxes = sampleBoxes();
    UserButtonRows buttons = sampleButtons();
    QByteArray *fields[] = {&boxes[1].label, &boxes[1].address, &buttons[2].name, &buttons[2].code};
    *fields[field] = text;
    saveFails(settings, path_, boxes, buttons);
    QCOMPARE(readFile(path_), before);
}

void TestSettings::ownerAndModeAreKept()
{
#ifdef _WIN32
    QSKIP("owners and permission bits are POSIX; the read-only attribute is in unwritableLocation");
#else
    QVERIFY(savesets::writeFile(path_, fixture(u"windows.ini"_s)));
    // Root gives the file to nobody; another user to a group of its own
    // that is not its first, as a shared folder's file would be.
    uid_t owner = 65534;
    gid_t group = 65534;
    if (!savesets::runningAsRoot()) {
        owner = geteuid();
        std::vector<gid_t> groups(size_t(qMax(::getgroups(0, nullptr), 0)));
        groups.resize(size_t(qMax(::getgroups(int(groups.size()), groups.data()), 0)));
        const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != getegid(); });
        if (other == groups.end())
            QSKIP("the tester has no second group to give the file (as root, another user's file is tried)");
        group = *other;
    }
    QCOMPARE(::chown(QFile::encodeName(path_).constData(), owner, group), 0);
    QCOMPARE(::chmod(QFile::encodeName(path_).constData(), 0640), 0);

    RemoteSettings settings{SettingsFile(path_)};
    settings.load(OnBusy::Fail);
    settings.save(sampleBoxes(), sampleButtons(), OnBusy::Fail);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path_).constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    QCOMPARE(after.st_uid, owner);
    QCOMPARE(after.st_gid, group);
    QCOMPARE(readFile(path_), fixture(u"windows-saved.ini"_s));
#endif
}

void TestSettings::twoCopiesSavingAtOnce()
{
    // Two programs save their own whole settings, over and over, while a
    // third one loads the file: every load is one whole save, never a mix
    // of the two.
    QVERIFY(savesets::writeFile(path_, savesets::Start));
    const QSet<QByteArray> whole = savesets::wholeVersions();
    QProcess a, b;
    a.start(savesets::helper(), {u"saves"_s, path_, u"A"_s, u"50"_s});
    b.start(savesets::helper(), {u"saves"_s, path_, u"B"_s, u"50"_s});
    QVERIFY(a.waitForStarted() && b.waitForStarted());
    int reads = 0;
    const SettingsFile file(path_);
    while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
        const QByteArray now = savesets::readWaiting(file, savesets::Wait::Patiently).bytes;
        QVERIFY2(whole.contains(now), now.constData());
        ++reads;
        QTest::qWait(1);
    }
    QVERIFY2(a.exitCode() == 0 && b.exitCode() == 0, a.readAllStandardError() + b.readAllStandardError());
    QVERIFY(whole.contains(readFile(path_)) && readFile(path_) != savesets::Start);
    QVERIFY(reads > 0);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
