#include "RemoteError.h"
#include "settings/FileEncoding.h"
#include "settings/FileLayer.h"
#include "settings/IniText.h"
#include "settings/RemoteSettings.h"
#include "support/FileFacts.h"
#include "support/FileHolder.h"
#include "support/SaveSets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

using savesets::readFile;

// Text as UTF-16 after its byte-order mark, as Notepad's "Unicode" saves it.
QByteArray utf16(const QString &text, bool bigEndian = false)
{
    QByteArray out = bigEndian ? "\xFE\xFF"_ba : "\xFF\xFE"_ba;
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

QByteArray fixture(const QString &name)
{
    QFile f(QFINDTESTDATA(u"data/"_s + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// The dialog's cells, in the order a save writes their keys: box 1's label
// and address to box 4's, then button 1's name and code to button 6's.
KeyTexts sample()
{
    return {"Living room", "192.168.1.20",  "Bedroom", "192.168.1.11:8080",
            "Kitchen",     "kitchen.local", "Spare",   "",
            "FAV",         "364",           "WWW",     "150",
            "SAT",         "381",           "VMODE",   "227",
            "PREV",        "412",           "NEXT",    "abc"};
}

// The place of "Section/Key" among the cells.
int cell(const QByteArray &where)
{
    const QByteArrayList name = where.split('/');
    for (int key = 0; key < KeyCount; ++key) {
        if (name[0] == SettingsKeys[size_t(key)].section && name[1] == SettingsKeys[size_t(key)].name)
            return key;
    }
    qFatal("no key %s", where.constData());
}

const KeySet Everything = KeySet().set();

// Asserts that a save fails with the message for path and changes nothing
// in memory; the caller checks the file.
void saveFails(RemoteSettings &settings, const QString &path, const KeyTexts &typed = sample())
{
    const KeyTexts before = settings.shown();
    const QByteArray current = settings.currentAddress();
    try {
        settings.save(typed, OnBusy::Fail, Everything);
        QFAIL("save did not fail");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to write to "_s + QDir::toNativeSeparators(path));
    }
    QVERIFY(settings.shown() == before);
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
    void saveEditsInPlace_data();
    void saveEditsInPlace();
    void aCopyAKilledSaveLeftGoes();
    void saveCreatesFile();
    void saveTakesValuesIntoMemory();
    void memoryHoldsWhatTheFileReads_data();
    void memoryHoldsWhatTheFileReads();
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
    void aRefusalNamesItsKey();
    void ownerAndModeAreKept();
    void twoCopiesSavingAtOnce();
    void utf16FilesStayUtf16_data();
    void utf16FilesStayUtf16();
    void utf16KeepsEveryUnit_data();
    void utf16KeepsEveryUnit();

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
    settings.readAgain(OnBusy::Fail);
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
    settings.readAgain(OnBusy::Fail);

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

void TestSettings::saveEditsInPlace_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("label");  // box 1's, as read
    QTest::addColumn<QString>("after");

    QTest::newRow("a file the profile functions wrote")
        << u"windows.ini"_s << "Living room"_ba << u"windows-saved.ini"_s;
    // The mark is no part of the first line, and stays; the lines added
    // end in LF, as the file's do.
    QTest::newRow("Notepad's UTF-8 (a byte-order mark), LF line ends") << u"notepad-utf8-lf.ini"_s
                                                                       << "K\xC3\xBC"
                                                                          "che"_ba
                                                                       << u"notepad-utf8-lf-saved.ini"_s;
}

void TestSettings::saveEditsInPlace()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, label);
    QFETCH(QString, after);

    QVERIFY(savesets::writeFile(path_, fixture(before)));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    QCOMPARE(settings.box(1).label, label);
    settings.save(sample(), OnBusy::Fail, Everything);
    QCOMPARE(readFile(path_), fixture(after));
    // No temporary file or lock is left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"remote.ini"_s});
}

void TestSettings::aCopyAKilledSaveLeftGoes()
{
    // What a save killed before its rename left beside the file is the
    // next save's to remove.
    QVERIFY(savesets::writeFile(path_, savesets::Start));
    QVERIFY(savesets::writeFile(path_ + u".vxsave"_s, "[Box1]\r\nLabel=half"));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    QVERIFY(settings.save(sample(), OnBusy::Fail, Everything));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"remote.ini"_s});
    QCOMPARE(settings.box(1).label, "Living room"_ba);
}

void TestSettings::saveCreatesFile()
{
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    settings.save(sample(), OnBusy::Fail, Everything);
    QCOMPARE(readFile(path_), fixture(u"fresh-saved.ini"_s));
}

void TestSettings::saveTakesValuesIntoMemory()
{
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    settings.selectBox(2);

    // Another box's address leaves the current address alone...
    KeyTexts typed = sample();
    typed[size_t(cell("Box2/IP"))] = "";
    settings.save(typed, OnBusy::Fail, Everything);
    QCOMPARE(settings.currentAddress(), QByteArray());
    QCOMPARE(settings.box(1).address, "192.168.1.20"_ba);
    QCOMPARE(settings.userButton(6).name, "NEXT"_ba);
    QCOMPARE(settings.userButton(6).code, 0);  // "abc"
    QCOMPARE(settings.userButton(1).code, 364);

    // ...the selected box's new one becomes current.
    typed[size_t(cell("Box2/IP"))] = "10.0.0.2";
    typed[size_t(cell("Buttons/Code1"))] = "12 ";
    settings.save(typed, OnBusy::Fail, Everything);
    QCOMPARE(settings.currentAddress(), "10.0.0.2"_ba);

    // The file keeps the text as typed, which reads without the blank: so
    // does memory, as the next start does.
    QCOMPARE(IniText(readFile(path_)).value("Buttons", "Code1"), std::optional<QByteArray>("12"));
    QCOMPARE(settings.userButton(1).code, 12);
    RemoteSettings next{SettingsFile(path_)};
    next.readAgain(OnBusy::Fail);
    QCOMPARE(next.userButton(1).code, 12);
    QCOMPARE(next.userButton(6).code, 0);
}

void TestSettings::memoryHoldsWhatTheFileReads_data()
{
    QTest::addColumn<QByteArray>("where");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("shown");  // what memory holds, as the dialog shows it

    QTest::newRow("a code with a blank after it") << "Buttons/Code1"_ba
                                                  << "12 "_ba
                                                  << "12"_ba;
    QTest::newRow("a code in hexadecimal, blanks before it") << "Buttons/Code2"_ba
                                                             << "  0x1A"_ba
                                                             << "26"_ba;
    QTest::newRow("a code that is no number") << "Buttons/Code3"_ba
                                              << "abc"_ba
                                              << "0"_ba;
    QTest::newRow("a code past 32 bits") << "Buttons/Code4"_ba
                                         << "4294967296"_ba
                                         << "0"_ba;
    QTest::newRow("a label in double quotes") << "Box1/Label"_ba
                                              << "\"Den\""_ba
                                              << "Den"_ba;
    QTest::newRow("a label in single quotes, blanks inside") << "Box2/Label"_ba
                                                             << "'  Den '"_ba
                                                             << "  Den "_ba;
    QTest::newRow("a label with blanks around it") << "Box3/Label"_ba
                                                   << "\t Den  "_ba
                                                   << "Den"_ba;
    QTest::newRow("an address with blanks around it") << "Box1/IP"_ba
                                                      << " 192.168.1.5 "_ba
                                                      << "192.168.1.5"_ba;
    QTest::newRow("a name longer than a read takes")
        << "Buttons/Name6"_ba << QByteArray(3000, 'n') << QByteArray(2047, 'n');
}

void TestSettings::memoryHoldsWhatTheFileReads()
{
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, shown);

    // One cell typed and saved: memory holds what a start would read from
    // the file, and a later save of another cell leaves that value be.
    QVERIFY(savesets::writeFile(path_, fixture(u"windows.ini"_s)));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    const auto saveCell = [&](const QByteArray &cellName, const QByteArray &text) {
        KeyTexts cells = settings.shown();
        cells[size_t(cell(cellName))] = text;
        QVERIFY(settings.save(cells, OnBusy::Fail, KeySet().set(size_t(cell(cellName)))));
        RemoteSettings start{SettingsFile(path_)};
        start.readAgain(OnBusy::Fail);
        QVERIFY(start.shown() == settings.shown());
        QCOMPARE(settings.shown()[size_t(cell(where))], shown);
    };
    saveCell(where, typed);
    QCOMPARE(settings.currentAddress(), settings.box(1).address);
    saveCell("Box4/Label", "Shed");
}

void TestSettings::saveKeepsWhatOthersAddedSinceLoad()
{
    QVERIFY(savesets::writeFile(path_, "[Box1]\r\nIP=192.0.2.1\r\n"));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    QVERIFY(savesets::writeFile(path_, "[Box1]\r\nIP=192.0.2.1\r\n[Theirs]\r\nk=v\r\n"));
    settings.save(sample(), OnBusy::Fail, Everything);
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
        QCOMPARE(other.readAgain(OnBusy::Fail), RemoteSettings::Reading::Changed);
        KeyTexts typed = other.shown();
        typed[size_t(cell("Box3/Label"))] = "Shed";
        typed[size_t(cell("Box3/IP"))] = "10.0.0.9";
        QVERIFY(other.save(typed, OnBusy::Fail, KeySet().set(size_t(cell("Box3/Label"))).set(size_t(cell("Box3/IP")))));
        break;
    }
    case Writer::Deletes: QVERIFY(QFile::remove(path)); break;
    case Writer::Nobody: break;
    }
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

    // As the window does it: a reading at start, another at "Settings...",
    // the dialog showing memory, the user's edits, "Save settings".
    if (!atStart.isNull())
        QVERIFY(savesets::writeFile(path_, atStart));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    if (!whileOpen)
        write(writer, path_);
    QVERIFY(settings.readAgain(OnBusy::Fail) != RemoteSettings::Reading::Unreadable);
    KeyTexts cells = settings.shown();
    KeySet changed;
    if (typed) {
        cells[size_t(cell("Box1/Label"))] = "Den";
        changed.set(size_t(cell("Box1/Label")));
    }
    if (whileOpen)
        write(writer, path_);
    QVERIFY(settings.save(cells, OnBusy::Fail, changed));

    const IniText file(readFile(path_));
    for (const auto &[where, value] : after) {
        const QList<QByteArray> name = where.split('/');
        const std::optional<QByteArray> expected = value == "-" ? std::nullopt : std::optional<QByteArray>(value);
        QVERIFY2(file.value(name[0], name[1]) == expected, where.constData());
        // Memory holds what the file holds, for the window to show.
        if (expected && name[0] != "Theirs")
            QCOMPARE(settings.shown()[size_t(cell(where))], value);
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
        QVERIFY(saver.waitForFinished(savesets::PatientMs));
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
    settings.readAgain(OnBusy::Fail);
    settings.selectBox(2);
    saveFails(settings, path_);
    QCOMPARE(readFile(path_), before);

    // Choosing a box shows what was loaded, not what the failed save held.
    settings.selectBox(1);
    QCOMPARE(settings.currentAddress(), "192.168.1.10"_ba);

    // Once writable, the same save goes through.
    QVERIFY(QFile::setPermissions(path_, readOnly | QFile::WriteOwner | QFile::WriteUser));
    settings.save(sample(), OnBusy::Fail, Everything);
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
        QCOMPARE(settings.readAgain(OnBusy::Fail), RemoteSettings::Reading::Unreadable);
    }
    settings.selectBox(2);
    try {
        settings.save(sample(), OnBusy::Fail, Everything);
        QFAIL("saved over a file that was not read");
    } catch (const RemoteError &e) {
        QCOMPARE(e.message(), u"Unable to read "_s + QDir::toNativeSeparators(path_));
    }
    QCOMPARE(readFile(path_), before);
    QCOMPARE(settings.box(2).label, QByteArray());

    // Read again: what the file holds, the chosen box kept, and saves again.
    QCOMPARE(settings.readAgain(OnBusy::Fail), RemoteSettings::Reading::Changed);
    QCOMPARE(settings.selectedBox(), 2);
    QCOMPARE(settings.currentAddress(), "192.168.1.11:8080"_ba);
    QVERIFY(settings.save(sample(), OnBusy::Fail, Everything));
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
    QTest::addColumn<QByteArray>("where");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("CR LF and a section in a label") << "Box2/Label"_ba
                                                    << "Lbl\r\n[Box3]\r\nIP=10.0.0.1"_ba;
    QTest::newRow("LF in an address") << "Box2/IP"_ba
                                      << "192.0.2.1\nx"_ba;
    QTest::newRow("CR in a name") << "Buttons/Name3"_ba
                                  << "a\rb"_ba;
    QTest::newRow("NUL in a code") << "Buttons/Code3"_ba << QByteArray("1\0002", 3);
}

void TestSettings::aRefusalNamesItsKey()
{
    QString why;
    QVERIFY(!savedBytes(IniText(QByteArray()), {{"Box2", "IP", "192.0.2.1"}, {"Box2", "Label", QByteArray("a\0b", 3)}},
                        &why));
    QCOMPARE(why, u"the value of [Box2] Label holds CR, LF or NUL"_s);
}

void TestSettings::lineBreaksNeverReachTheFile()
{
    QFETCH(QByteArray, where);
    QFETCH(QByteArray, text);

    const QByteArray before = fixture(u"windows.ini"_s);
    QVERIFY(savesets::writeFile(path_, before));
    RemoteSettings settings{SettingsFile(path_)};
    settings.readAgain(OnBusy::Fail);
    KeyTexts typed = sample();
    typed[size_t(cell(where))] = text;
    saveFails(settings, path_, typed);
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
    settings.readAgain(OnBusy::Fail);
    settings.save(sample(), OnBusy::Fail, Everything);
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

void TestSettings::utf16FilesStayUtf16_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("inPlace");  // a second name: rewritten in place, a shorter text padded, then cut

    QTest::newRow("FF FE, replaced") << false << false;
    QTest::newRow("FF FE, in place") << false << true;
    QTest::newRow("FE FF, replaced") << true << false;
}

void TestSettings::utf16FilesStayUtf16()
{
    QFETCH(bool, bigEndian);
    QFETCH(bool, inPlace);
    // Read as its letters; saved in its own form and mark, its own line
    // ends (LF here, CRLF there), no 8-bit line among them: a value the
    // dialog keeps in the code page (as typed on Windows) as its letters.
    QVERIFY(savesets::writeFile(
        path_, utf16(u"[Box1]\nLabel=Küche und Stube\nIP=192.0.2.1\n[Buttons]\r\nName1=Fav\r\n"_s, bigEndian)));
    if (inPlace && !filefacts::hardLink(path_, dir_->filePath(u"second.ini"_s)))
        QSKIP("this file system makes no hard links");
    const QByteArray identity = filefacts::identity(path_);
    RemoteSettings settings{SettingsFile(path_)};
    QCOMPARE(settings.readAgain(OnBusy::Fail), RemoteSettings::Reading::Changed);
    QCOMPARE(settings.box(1).label, "K\xC3\xBC"
                                    "che und Stube"_ba);
    QCOMPARE(settings.currentAddress(), "192.0.2.1"_ba);
    KeyTexts typed = settings.shown();
    typed[size_t(keyOf(Slot::BoxLabel, 1))] = "K\xFC"
                                              "che";
    typed[size_t(keyOf(Slot::BoxLabel, 2))] = "Gr\xC3\xB6\xC3\x9F"
                                              "e";
    typed[size_t(keyOf(Slot::ButtonName, 1))] = "Fav";
    const KeySet changed = KeySet()
                               .set(size_t(keyOf(Slot::BoxLabel, 1)))
                               .set(size_t(keyOf(Slot::BoxLabel, 2)))
                               .set(size_t(keyOf(Slot::ButtonName, 1)));
    QVERIFY(settings.save(typed, OnBusy::Fail, changed));
    const QString expected =
        u"[Box1]\nLabel=Küche\nIP=192.0.2.1\n[Buttons]\r\nName1=Fav\r\nCode1=0\r\nName2=\r\nCode2=0\r\n"
        u"Name3=\r\nCode3=0\r\nName4=\r\nCode4=0\r\nName5=\r\nCode5=0\r\nName6=\r\nCode6=0\r\n"
        u"[Box2]\nLabel=Größe\nIP=\n[Box3]\nLabel=\nIP=\n[Box4]\nLabel=\nIP=\n"_s;
    QCOMPARE(QString::fromUtf8(FileEncoding::of(readFile(path_)).textOf(readFile(path_))), expected);
    QVERIFY(readFile(path_) == utf16(expected, bigEndian));
    QCOMPARE(filefacts::identity(path_) == identity, inPlace);
    QCOMPARE(settings.box(1).label, "K\xC3\xBC"
                                    "che"_ba);
    // Read again, it is what memory holds.
    QCOMPARE(settings.readAgain(OnBusy::Fail), RemoteSettings::Reading::Unchanged);
#ifdef _WIN32
    // As Windows' own reader takes it: the W call's letters, the A call's
    // code page.
    const std::wstring path = QDir::toNativeSeparators(path_).toStdWString();
    wchar_t letters[64];
    GetPrivateProfileStringW(L"Box2", L"Label", L"", letters, 64, path.c_str());
    QCOMPARE(QString::fromWCharArray(letters), u"Größe"_s);
    GetPrivateProfileStringW(L"Buttons", L"Code6", L"x", letters, 64, path.c_str());
    QCOMPARE(QString::fromWCharArray(letters), u"0"_s);
    if (GetACP() == 1252) {
        char bytes[64];
        const DWORD n = GetPrivateProfileStringA("Box1", "Label", "", bytes, 64,
                                                 QDir::toNativeSeparators(path_).toLocal8Bit().constData());
        QCOMPARE(QByteArray(bytes, int(n)), "K\xFC"
                                            "che"_ba);
    }
#endif
}

void TestSettings::utf16KeepsEveryUnit_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");  // as the INI rules read it

    QTest::newRow("a letter past the BMP") << "\xFF\xFE"
                                              "a\0=\0\x3D\xD8\xFA\xDC"_ba
                                           << "a=\xF0\x9F\x93\xBA"_ba;
    QTest::newRow("a surrogate alone") << "\xFF\xFE"
                                          "a\0\x00\xD8=\0"_ba
                                       << "a\xED\xA0\x80="_ba;
    QTest::newRow("an odd last byte") << "\xFF\xFE"
                                         "a\0b\0c"_ba
                                      << "ab"_ba;
    QTest::newRow("a mark alone") << "\xFF\xFE"_ba
                                  << ""_ba;
    QTest::newRow("8-bit") << "[A]\r\nk=K\xFC"
                              "che"_ba
                           << "[A]\r\nk=K\xFC"
                              "che"_ba;
}

void TestSettings::utf16KeepsEveryUnit()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    // Whatever units the file holds, it comes back byte for byte.
    const FileEncoding form = FileEncoding::of(file);
    QCOMPARE(form.textOf(file), text);
    QCOMPARE(form.fileOf(text), file);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
