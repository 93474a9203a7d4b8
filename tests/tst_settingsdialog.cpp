#include "forms/Unit2.h"
#include "settings/IniText.h"
#include "settings/LockRetry.h"
#include "support/FaultShim.h"
#include "support/FileHolder.h"
#include "support/GridEditor.h"
#include "support/RemoteFixture.h"
#include "widgets/SpeedButton.h"
#include "widgets/StaticText.h"
#include "widgets/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QWindow>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QByteArray Settings = "[Box1]\r\nLabel=Living\r\nIP=192.0.2.1\r\n[Box2]\r\nLabel=Bedroom\r\nIP=192.0.2.2\r\n"
                            "[Buttons]\r\nName1=FAV\r\nCode1=364\r\n";

StringGrid *grid(TForm2 *dialog, int n)
{
    return dialog->findChild<StringGrid *>(u"StringGrid%1"_s.arg(n));
}

QPushButton *button(TForm2 *dialog, int n)
{
    return dialog->findChild<QPushButton *>(u"Button%1"_s.arg(n));
}

// Checks that a settings file's keys ("Section/Key") read as these values.
void holdsValues(const QByteArray &file, const QList<std::pair<QByteArray, QByteArray>> &values)
{
    const IniText saved(file);
    for (const auto &[where, value] : values) {
        const QList<QByteArray> parts = where.split('/');
        QCOMPARE(saved.value(parts[0], parts[1]), std::optional<QByteArray>(value));
    }
}

// The remote started with these settings, its settings dialog open.
TForm2 *openedWith(RemoteFixture &f, const QByteArray &settings)
{
    f.writeSettings(settings);
    f.start();
    return f.openSettings();
}

// Types into a cell the way the user does: select it, type; the edit stays open.
void typeIntoCell(StringGrid *g, int column, int row, const QString &text)
{
    g->setFocus();
    g->setCurrentCell(row - 1, column - 1);
    QTest::keyClicks(g, text.left(1));  // opens the editor, which takes the rest
    QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
}

// The dialog's own controls that Tab would visit from the first one, in order.
QStringList tabOrder(QWidget *first)
{
    QStringList names;
    QWidget *w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->parentWidget() == first->parentWidget())
            names << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    return names;
}

}  // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void referenceList_data();
    void referenceList();
    void examplePreset_data();
    void examplePreset();
    void showsTheSettings();
    void codePageTextsAsTheOriginalShowsThem();
    void exampleThenCancelChangesNothing();
    void clearThenSaveStoresEmptyButtons();
    void codeTextIsStoredAsTyped();
    void addressChangesTakeEffectAtOnce();
    void cellBeingEditedIsSaved();
    void pastedLineBreaksBecomeBlanks();
    void tabWrapsInsideEachGrid();
    void keyboardAloneReachesEveryControl();
    void escapeDuringAnEditCancels();
    void enterPressesOnlyAFocusedButton();
    void failedWriteKeepsTheDialogOpen();
    void fileSizeLimitIsAnErrorNotADeath();
    void aSaveNotKnownFlushedShowsWhatTheFileHolds();
    void typingAtOnceAfterAClickCounts_data();
    void typingAtOnceAfterAClickCounts();
    void longTextStaysInsideItsCell();
    void gridLayout_data();
    void gridLayout();
    void gridIsEvenOnScreen();
    void saveWaitsForAHeldFile_data();
    void saveWaitsForAHeldFile();
    void openingAfterAStartThatCouldNotRead_data();
    void openingAfterAStartThatCouldNotRead();
    void otherWritersAreKept_data();
    void otherWritersAreKept();
    void exampleAndClearOverAnotherWritersChange_data();
    void exampleAndClearOverAnotherWritersChange();
};

void TestSettingsDialog::layout()
{
    RemoteFixture f;
    if (qApp->devicePixelRatio() != 1.0)
        QSKIP("logical places at 100 %; gridLayout has the device ones at other scales");
    f.start();
    TForm2 *dialog = f.openSettings();
    QVERIFY(dialog);

    for (int n : {1, 2}) {
        StringGrid *g = grid(dialog, n);
        QCOMPARE(g->geometry(), n == 1 ? QRect(8, 32, 232, 99) : QRect(8, 176, 129, 137));
    }
    // Inside a frame of 2: the fixed column 12 wide and the fixed row 18
    // high, each cell followed by its grid line; the last column as wide as
    // its width says, what is left beside it empty, and the rows fill the box.
    const auto cellAt = [&](int n, int column, int row) {
        return grid(dialog, n)->visualRect(grid(dialog, n)->model()->index(row - 1, column - 1));
    };
    QCOMPARE(cellAt(1, 1, 1), QRect(15, 21, 112, 18));
    QCOMPARE(cellAt(1, 2, 4), QRect(128, 78, 100, 18));
    QCOMPARE(cellAt(2, 1, 1), QRect(15, 21, 80, 18));
    QCOMPARE(cellAt(2, 2, 6), QRect(96, 116, 30, 18));

    const QList<std::pair<int, QRect>> buttons = {{3, QRect(8, 332, 64, 25)},
                                                  {4, QRect(72, 332, 64, 25)},
                                                  {1, QRect(32, 376, 75, 25)},
                                                  {2, QRect(144, 376, 75, 25)}};
    for (const auto &[n, geometry] : buttons)
        QCOMPARE(button(dialog, n)->geometry(), geometry);
    QCOMPARE(button(dialog, 1)->text(), u"Save settings"_s);

    auto *names = dialog->findChild<QLabel *>(u"Label3"_s);
    auto *codes = dialog->findChild<QLabel *>(u"Label4"_s);
    QCOMPARE(names->mapTo(dialog, QPoint(names->width(), 0)).x(), 217);
    QCOMPARE(codes->mapTo(dialog, QPoint(0, 0)), QPoint(220, 152));
}

void TestSettingsDialog::referenceList_data()
{
    // clang-format off
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");

    // The further codes beside the user-button grid, line by line.
    const char *const lines[][2] = {
        {"F1 =", "59"},      {"F2 =", "60"},        {"F3 =", "61"},         {"PAUSE =", "119"},
        {"STOP =", "128"},   {"HELP =", "138"},     {"SLEEP =", "142"},     {"WWW =", "150"},
        {"RECORD =", "167"}, {"PLAY =", "207"},     {"VMODE =", "227"},     {"FAVORITES =", "364"},
        {"SUBTITLE =", "370"}, {"SAT =", "381"},    {"NEXT =", "407"},      {"PREVIOUS =", "412"},
    };
    for (int i = 0; i < 16; ++i)
        QTest::newRow(lines[i][0]) << i << QString::fromLatin1(lines[i][0]) << QString::fromLatin1(lines[i][1]);
    // clang-format on
}

void TestSettingsDialog::referenceList()
{
    QFETCH(int, line);
    QFETCH(QString, name);
    QFETCH(QString, code);

    RemoteFixture f;
    f.start();
    TForm2 *dialog = f.openSettings();
    const QStringList names = dialog->findChild<QLabel *>(u"Label3"_s)->text().split(u'\n');
    const QStringList codes = dialog->findChild<QLabel *>(u"Label4"_s)->text().split(u'\n');
    QCOMPARE(names.size(), 16);
    QCOMPARE(codes.size(), 16);
    QCOMPARE(names[line], name);
    QCOMPARE(codes[line], code);
}

void TestSettingsDialog::examplePreset_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");

    QTest::newRow("1 FAV") << 1 << u"FAV"_s << u"364"_s;
    QTest::newRow("2 WWW") << 2 << u"WWW"_s << u"150"_s;
    QTest::newRow("3 SAT") << 3 << u"SAT"_s << u"381"_s;
    QTest::newRow("4 VMODE") << 4 << u"VMODE"_s << u"227"_s;
    QTest::newRow("5 PREV") << 5 << u"PREV"_s << u"412"_s;
    QTest::newRow("6 NEXT") << 6 << u"NEXT"_s << u"407"_s;
}

void TestSettingsDialog::examplePreset()
{
    QFETCH(int, n);
    QFETCH(QString, name);
    QFETCH(QString, code);

    // "Example" fills user button n, and "Save settings" stores it and puts
    // it on the remote.
    RemoteFixture f;
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    QTest::mouseClick(button(dialog, 3), Qt::LeftButton);
    QCOMPARE(grid(dialog, 2)->cell(1, n), name);
    QCOMPARE(grid(dialog, 2)->cell(2, n), code);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));
    const IniText ini(f.readSettings());
    QCOMPARE(ini.value("Buttons", "Name" + QByteArray::number(n)), std::optional<QByteArray>(name.toLatin1()));
    QCOMPARE(ini.value("Buttons", "Code" + QByteArray::number(n)), std::optional<QByteArray>(code.toLatin1()));
    auto *b = f.child<SpeedButton>(u"SpeedButton%1"_s.arg(FirstUserButton + n - 1));
    QCOMPARE(b->caption(), name);
    QCOMPARE(b->code(), code.toInt());
}

void TestSettingsDialog::showsTheSettings()
{
    RemoteFixture f;
    TForm2 *dialog = openedWith(f, Settings);
    StringGrid *boxes = grid(dialog, 1), *buttons = grid(dialog, 2);
    QCOMPARE(boxes->cell(1, 0), u"Label"_s);
    QCOMPARE(boxes->cell(2, 0), u"IP address"_s);
    QCOMPARE(boxes->cell(0, 4), u"4"_s);
    QCOMPARE(boxes->cell(1, 2), u"Bedroom"_s);
    QCOMPARE(boxes->cell(2, 1), u"192.0.2.1"_s);
    QCOMPARE(buttons->cell(1, 0), u"Button name"_s);
    QCOMPARE(buttons->cell(2, 0), u"Code"_s);
    QCOMPARE(buttons->cell(0, 6), u"6"_s);
    QCOMPARE(buttons->cell(1, 1), u"FAV"_s);
    QCOMPARE(buttons->cell(2, 1), u"364"_s);
    QCOMPARE(buttons->cell(2, 2), u"0"_s);
    QCOMPARE(QApplication::focusWidget(), boxes);
}

void TestSettingsDialog::codePageTextsAsTheOriginalShowsThem()
{
    // A file the original wrote in Windows-1252 beside one in UTF-8: both
    // show as their letters; a label typed anew goes to the file as the
    // original would read it (Windows' ANSI code page), the others keep
    // their bytes.
    RemoteFixture f;
    const QByteArray file = "[Box1]\r\nLabel=K\xFC"
                            "che\r\nIP=192.0.2.1\r\n[Box2]\r\nLabel=Caf\xC3\xA9\r\n"_ba;
    TForm2 *dialog = openedWith(f, file);
    QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"Küche\n192.0.2.1"_s);
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), u"1 - Küche"_s);
    QCOMPARE(f.child<QAction>(u"N21"_s)->text(), u"2 - Café"_s);
    QCOMPARE(grid(dialog, 1)->cell(1, 1), u"Küche"_s);
    QCOMPARE(grid(dialog, 1)->cell(1, 2), u"Café"_s);
    typeIntoCell(grid(dialog, 1), 1, 3, u"Gr"_s);
    for (const QChar c : u"öße"_s) {
        // Letters the test's key map has not, as a keyboard layout gives them.
        QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    button(dialog, 1)->click();
    const QByteArray saved = f.readSettings();
#ifdef _WIN32
    if (GetACP() != 1252)
        QSKIP(qPrintable(u"the ANSI code page here is %1, not 1252"_s.arg(GetACP())));
    const QByteArray typed = "Gr\xF6\xDF"
                             "e";
#else
    const QByteArray typed = "Gr\xC3\xB6\xC3\x9F"
                             "e";
#endif
    holdsValues(saved, {{"Box1/Label", "K\xFC"
                                       "che"},
                        {"Box2/Label", "Caf\xC3\xA9"},
                        {"Box3/Label", typed}});
    QCOMPARE(f.child<QAction>(u"N31"_s)->text(), u"3 - Größe"_s);
#ifdef _WIN32
    // As the original reads it: the A call's bytes, the W call's letters.
    const std::wstring path = QDir::toNativeSeparators(f.settingsPath()).toStdWString();
    wchar_t letters[64];
    GetPrivateProfileStringW(L"Box3", L"Label", L"", letters, 64, path.c_str());
    QCOMPARE(QString::fromWCharArray(letters), u"Größe"_s);
    GetPrivateProfileStringW(L"Box1", L"Label", L"", letters, 64, path.c_str());
    QCOMPARE(QString::fromWCharArray(letters), u"Küche"_s);
#endif
}

void TestSettingsDialog::exampleThenCancelChangesNothing()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    QTest::mouseClick(button(dialog, 3), Qt::LeftButton);
    QCOMPARE(grid(dialog, 2)->cell(1, 1), u"FAV"_s);
    QCOMPARE(grid(dialog, 2)->cell(1, 6), u"NEXT"_s);
    QCOMPARE(grid(dialog, 2)->cell(2, 5), u"412"_s);
    QTest::mouseClick(button(dialog, 2), Qt::LeftButton);
    QVERIFY(RemoteFixture::closed(dialog));

    QCOMPARE(f.readSettings(), Settings);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton33"_s)->caption(), QString());
    QCOMPARE(f.form().settings().userButton(2).code, 0);

    // A new dialog shows the stored values, not the cancelled ones.
    dialog = f.openSettings();
    QCOMPARE(grid(dialog, 2)->cell(1, 2), QString());
    dialog->close();
    QVERIFY(RemoteFixture::closed(dialog));
}

void TestSettingsDialog::clearThenSaveStoresEmptyButtons()
{
    RemoteFixture f;
    f.writeSettings(Settings + "Name6=Six\r\nCode6=6\r\n");
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    QTest::mouseClick(button(dialog, 4), Qt::LeftButton);
    QTest::mouseClick(button(dialog, 1), Qt::LeftButton);
    QVERIFY(RemoteFixture::closed(dialog));

    const IniText ini(f.readSettings());
    for (int n = 1; n <= UserButtonCount; ++n) {
        QCOMPARE(ini.value("Buttons", "Name" + QByteArray::number(n)), std::optional<QByteArray>(""));
        QCOMPARE(ini.value("Buttons", "Code" + QByteArray::number(n)), std::optional<QByteArray>("0"));
        auto *b = f.child<SpeedButton>(u"SpeedButton%1"_s.arg(FirstUserButton + n - 1));
        QCOMPARE(b->caption(), QString());
        QCOMPARE(b->code(), 0);
    }
    QCOMPARE(ini.value("Box1", "Label"), std::optional<QByteArray>("Living"));
}

void TestSettingsDialog::codeTextIsStoredAsTyped()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    typeIntoCell(grid(dialog, 2), 2, 1, u"abc"_s);
    typeIntoCell(grid(dialog, 2), 1, 3, u"&Zap"_s);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));

    QCOMPARE(IniText(f.readSettings()).value("Buttons", "Code1"), std::optional<QByteArray>("abc"));
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->code(), 0);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton34"_s)->caption(), u"&Zap"_s);
    dialog = f.openSettings();
    QCOMPARE(grid(dialog, 2)->cell(2, 1), u"0"_s);
    dialog->close();
}

void TestSettingsDialog::addressChangesTakeEffectAtOnce()
{
    RemoteFixture f;
    f.writeSettings(Settings);
    f.start();
    auto *display = f.child<StaticText>(u"StaticText1"_s);

    // Another box's address: the current one stays.
    QPointer<TForm2> dialog = f.openSettings();
    typeIntoCell(grid(dialog, 1), 2, 2, u"192.0.2.99"_s);
    typeIntoCell(grid(dialog, 1), 1, 3, u"Kitchen"_s);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(f.form().settings().currentAddress(), "192.0.2.1"_ba);
    QCOMPARE(display->text(), u"Living\n192.0.2.1"_s);
    QCOMPARE(f.child<QAction>(u"N31"_s)->text(), u"3 - Kitchen"_s);

    // The selected box's: the next command goes there, the display shows it.
    dialog = f.openSettings();
    typeIntoCell(grid(dialog, 1), 2, 1, QString::fromLatin1(f.receiver.address()));
    typeIntoCell(grid(dialog, 1), 1, 1, u"Den"_s);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(display->text(), u"Den\n"_s + QString::fromLatin1(f.receiver.address()));
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), u"1 - Den"_s);
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    f.settle();
    QCOMPARE(f.receiver.commands(), QList<QByteArray>{"352"});
}

void TestSettingsDialog::cellBeingEditedIsSaved()
{
    RemoteFixture f;
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    StringGrid *g = grid(dialog, 1);
    typeIntoCell(g, 1, 4, u"Attic"_s);
    QVERIFY(isEditing(g));
    button(dialog, 1)->click();  // the editor never loses the focus
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(f.form().settings().box(4).label, "Attic"_ba);
    QCOMPARE(IniText(f.readSettings()).value("Box4", "Label"), std::optional<QByteArray>("Attic"));
}

void TestSettingsDialog::pastedLineBreaksBecomeBlanks()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    QApplication::clipboard()->setText(u"Lbl\r\n[Box3]\r\nIP=10.0.0.1"_s);
    typeIntoCell(grid(dialog, 1), 1, 2, u"x"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(grid(dialog, 1)->cell(1, 2), u"xLbl  [Box3]  IP=10.0.0.1"_s);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));

    // One label, on one line; no section or key of its own.
    const QByteArray saved = f.readSettings();
    QCOMPARE(IniText(saved).value("Box2", "Label"), std::optional<QByteArray>("xLbl  [Box3]  IP=10.0.0.1"));
    QCOMPARE(saved.count("[Box3]"), 2);  // its own header, and inside the label
    QVERIFY(!saved.contains("\nIP=10.0.0.1"));
}

void TestSettingsDialog::tabWrapsInsideEachGrid()
{
    RemoteFixture f;
    f.start();
    TForm2 *dialog = f.openSettings();
    for (int n : {1, 2}) {
        StringGrid *g = grid(dialog, n);
        const int lastRow = g->rowCount() - 1, lastColumn = g->columnCount() - 1;
        g->setFocus();
        g->setCurrentCell(0, 0);
        QTest::keyClick(g, Qt::Key_Tab);
        QCOMPARE(g->currentIndex(), g->model()->index(0, 1));
        QTest::keyClick(g, Qt::Key_Tab);
        QCOMPARE(g->currentIndex(), g->model()->index(1, 0));  // first cell of the next row

        g->setCurrentCell(lastRow, lastColumn);
        QTest::keyClick(g, Qt::Key_Tab);
        QCOMPARE(g->currentIndex(), g->model()->index(0, 0));
        QCOMPARE(QApplication::focusWidget(), g);
        QTest::keyClick(g, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(g->currentIndex(), g->model()->index(lastRow, lastColumn));
        QCOMPARE(QApplication::focusWidget(), g);

        // From inside an edit as well.
        QTest::keyClicks(g, u"x"_s);
        QVERIFY(isEditing(g));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(g->currentIndex(), g->model()->index(0, 0));
        QVERIFY(g->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == g);
        QCOMPARE(g->cell(lastColumn + 1, lastRow + 1), u"x"_s);
    }
    // The tab order of the dialog.
    QCOMPARE(tabOrder(grid(dialog, 1)),
             (QStringList{u"StringGrid1"_s, u"StringGrid2"_s, u"Button3"_s, u"Button4"_s, u"Button1"_s, u"Button2"_s}));
}

void TestSettingsDialog::keyboardAloneReachesEveryControl()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    StringGrid *boxes = grid(dialog, 1), *buttons = grid(dialog, 2);
    const auto strong = [](StringGrid *g) { return g->palette().color(QPalette::Highlight); };
    QCOMPARE(QApplication::focusWidget(), boxes);
    QVERIFY(strong(boxes) != strong(buttons));  // the current cell shows strongly only where typing goes
    const QColor focusedHighlight = strong(boxes);

    // Ctrl+Tab leaves a grid, from an edit too, keeping what was typed.
    typeIntoCell(boxes, 1, 1, u"Den"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), buttons);
    QCOMPARE(boxes->cell(1, 1), u"Den"_s);
    QVERIFY(!isEditing(boxes));
    QCOMPARE(strong(buttons), focusedHighlight);
    QVERIFY(strong(boxes) != focusedHighlight);
    QTest::keyClick(buttons, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), boxes);

    // On to "Save settings", and Enter saves.
    QTest::keyClick(boxes, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(buttons, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), button(dialog, 3));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(dialog, 1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(f.form().settings().box(1).label, "Den"_ba);
}

void TestSettingsDialog::escapeDuringAnEditCancels()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    typeIntoCell(grid(dialog, 1), 1, 1, u"Changed"_s);
    QVERIFY(isEditing(grid(dialog, 1)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(f.form().settings().box(1).label, "Living"_ba);
    QCOMPARE(f.readSettings(), Settings);
}

void TestSettingsDialog::enterPressesOnlyAFocusedButton()
{
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    QTest::keyClick(grid(dialog, 1), Qt::Key_Return);
    QVERIFY(!dialog.isNull());
    QVERIFY(dialog->isVisible());

    button(dialog, 4)->setFocus();
    QTest::keyClick(button(dialog, 4), Qt::Key_Return);
    QCOMPARE(grid(dialog, 2)->cell(2, 1), u"0"_s);  // "Clear" pressed
    QVERIFY(!dialog.isNull());
    button(dialog, 2)->setFocus();
    QTest::keyClick(button(dialog, 2), Qt::Key_Return);
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(f.readSettings(), Settings);
}

void TestSettingsDialog::failedWriteKeepsTheDialogOpen()
{
    // A read-only settings file: every write fails, for root too.
    RemoteFixture f;
    f.writeSettings(QByteArray());
    QVERIFY(QFile::setPermissions(f.settingsPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    typeIntoCell(grid(dialog, 1), 1, 1, u"Den"_s);
    typeIntoCell(grid(dialog, 2), 1, 1, u"Fav"_s);
    const ErrorSink recorder = replaceErrorSink(nullptr);  // the real message box
    button(dialog, 1)->click();

    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QCOMPARE(box->text(), u"Unable to write to "_s + QDir::toNativeSeparators(f.settingsPath()) + u'.');
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE(QApplication::activeModalWidget(), dialog.data());
    replaceErrorSink(recorder);

    QVERIFY(!dialog.isNull());
    QCOMPARE(grid(dialog, 1)->cell(1, 1), u"Den"_s);
    QCOMPARE(grid(dialog, 2)->cell(1, 1), u"Fav"_s);
    QCOMPARE(f.form().settings().box(1).label, QByteArray());
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), u"1 - "_s);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->caption(), QString());
    button(dialog, 2)->click();
    QVERIFY(RemoteFixture::closed(dialog));
}

void TestSettingsDialog::fileSizeLimitIsAnErrorNotADeath()
{
#ifdef _WIN32
    QSKIP("file-size limits (RLIMIT_FSIZE) are POSIX");
#else
    // SIGXFSZ as a process starts with it: it would end the program at the
    // first write past the limit, unless the program sees to it.
    ::signal(SIGXFSZ, SIG_DFL);
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    typeIntoCell(grid(dialog, 1), 1, 3, u"A label long enough to grow the file past its limit"_s);

    rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit small = {rlim_t(Settings.size() + 8), old.rlim_max};
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    button(dialog, 1)->click();
    ::setrlimit(RLIMIT_FSIZE, &old);

    QCOMPARE(f.errors, QStringList{u"Unable to write to "_s + f.settingsPath()});
    QVERIFY(!dialog.isNull());
    QCOMPARE(grid(dialog, 1)->cell(1, 3), u"A label long enough to grow the file past its limit"_s);
    QCOMPARE(f.readSettings(), Settings);
    QCOMPARE(QDir(QFileInfo(f.settingsPath()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"remote.ini"_s});
    button(dialog, 2)->click();
    QVERIFY(RemoteFixture::closed(dialog));
#endif
}

void TestSettingsDialog::aSaveNotKnownFlushedShowsWhatTheFileHolds()
{
#ifdef _WIN32
    QSKIP("the failing disk is an LD_PRELOAD shim");
#else
    if (!qEnvironmentVariableIsSet("VX_FOLDER_FLUSH_FAILS")) {
        // This very test, in a child on a disk that fails to flush folders.
        QProcess child;
        child.setProcessEnvironment(
            faultshim::with(QProcessEnvironment::systemEnvironment(), {u"VX_FOLDER_FLUSH_FAILS=EIO"_s}));
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(300000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
        return;
    }
    // Renamed in, but not known to survive a power cut: the save says it
    // failed, and the window shows what the file holds all the same.
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    typeIntoCell(grid(dialog, 1), 1, 1, u"Den"_s);
    typeIntoCell(grid(dialog, 1), 2, 1, u"192.0.2.9"_s);
    button(dialog, 1)->click();
    QCOMPARE(f.errors, QStringList{u"Unable to write to "_s + f.settingsPath()});
    holdsValues(f.readSettings(), {{"Box1/Label", "Den"}, {"Box1/IP", "192.0.2.9"}, {"Box2/Label", "Bedroom"}});
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), u"1 - Den"_s);
    QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"Den\n192.0.2.9"_s);
    QCOMPARE(f.form().settings().currentAddress(), "192.0.2.9"_ba);
    QVERIFY(!dialog.isNull());
    button(dialog, 2)->click();
    QVERIFY(RemoteFixture::closed(dialog));
#endif
}

void TestSettingsDialog::typingAtOnceAfterAClickCounts_data()
{
    QTest::addColumn<int>("row");  // of the box grid, whose current cell is box 1's label

    QTest::newRow("a click on the current cell") << 1;
    QTest::newRow("a click on another cell") << 3;
}

void TestSettingsDialog::typingAtOnceAfterAClickCounts()
{
    QFETCH(int, row);

    // A click on a label, then "EDITED" typed at once, 30 ms a key, the
    // way the window system delivers them: every key counts.
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    StringGrid *g = grid(dialog, 1);
    QWindow *window = dialog->windowHandle();
    const QPoint cell = g->viewport()->mapTo(dialog, g->visualRect(g->model()->index(row - 1, 0)).center());
    QTest::mouseClick(window, Qt::LeftButton, {}, cell);
    for (const QChar c : u"EDITED"_s) {
        QTest::keyClick(window, c.toLatin1());
        QTest::qWait(30);
    }
    // Longer than any delayed edit a click on the current cell could start.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QCOMPARE(g->cell(1, row), u"EDITED"_s);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));
    QCOMPARE(IniText(f.readSettings()).value("Box" + QByteArray::number(row), "Label"),
             std::optional<QByteArray>("EDITED"));
}

void TestSettingsDialog::longTextStaysInsideItsCell()
{
    // A label longer than its cell scrolls in the editor, which keeps to
    // the cell and leaves the grid line and the address beside it alone.
    RemoteFixture f;
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    StringGrid *g = grid(dialog, 1);
    typeIntoCell(g, 1, 2, u"A living room with a very long name indeed"_s);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(isEditing(g) && editor && editor != g);
    const QRect cell = g->visualRect(g->currentIndex());
    const auto text = [](const QRect &r) {
        return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(cell.contains(editor->geometry()),
             qPrintable(u"editor %1 in cell %2"_s.arg(text(editor->geometry()), text(cell))));
    QCOMPARE(g->cell(1, 2), u"A living room with a very long name indeed"_s);
}

void TestSettingsDialog::gridLayout_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<int>("line");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QList<int>>("rows");

    // The box grid (232 x 99 at 8, 32; columns 12, 112, 100; rows 18) as
    // the window's device pixels hold it; what is left beside the last
    // column stays empty.
    QTest::newRow("100 %") << 1.0 << QRect(8, 32, 232, 99) << 1 << QList<int>{10, 23, 136, 237}
                           << QList<int>{34, 53, 72, 91, 110, 129};
    QTest::newRow("125 %") << 1.25 << QRect(10, 40, 290, 123) << 1 << QList<int>{12, 28, 169, 295}
                           << QList<int>{42, 65, 88, 111, 134, 157};
    QTest::newRow("150 %") << 1.5 << QRect(12, 48, 348, 148) << 1 << QList<int>{14, 33, 202, 353}
                           << QList<int>{50, 78, 106, 134, 162, 190};
    QTest::newRow("200 %") << 2.0 << QRect(16, 64, 464, 198) << 2 << QList<int>{20, 46, 272, 474}
                           << QList<int>{68, 106, 144, 182, 220, 258};
}

void TestSettingsDialog::gridLayout()
{
    QFETCH(qreal, ratio);
    QFETCH(QRect, box);
    QFETCH(int, line);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, rows);

    const GridGeometry grid = gridGeometry(box, {12, 112, 100}, 18, 5, ratio);
    QCOMPARE(grid.line, line);
    QCOMPARE(grid.edge, 2 * line);
    QCOMPARE(grid.columns, columns);
    QCOMPARE(grid.rows, rows);
}

namespace {

// Where a colour runs along a line of `count` pixels: each run's start and length.
QList<std::pair<int, int>> runsOf(const QImage &image, QPoint from, QPoint step, int count, QRgb colour)
{
    QList<std::pair<int, int>> runs;
    int at = 0;
    for (QPoint p = from; at < count && image.rect().contains(p); p += step, ++at) {
        if ((image.pixel(p) & 0xFFFFFF) != (colour & 0xFFFFFF))
            continue;
        if (!runs.isEmpty() && runs.last().first + runs.last().second == at)
            ++runs.last().second;
        else
            runs.append({at, 1});
    }
    return runs;
}

}  // namespace

void TestSettingsDialog::gridIsEvenOnScreen()
{
    // As the screen shows the grids, at this run's scale: every grid line
    // as wide as the others, every row as high, every column's line alike.
    RemoteFixture f;
    f.start();
    QPointer<TForm2> dialog = f.openSettings();
    QVERIFY(dialog);
    QTest::qWait(100);
    QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
    if (shot.isNull() || shot.size() != (QSizeF(dialog->size()) * dialog->devicePixelRatioF()).toSize())
        shot = dialog->grab().toImage();
    const qreal ratio = dialog->devicePixelRatioF();
    qInfo("at %g device pixels to a logical one", ratio);
    for (const int n : {1, 2}) {
        StringGrid *g = grid(dialog, n);
        QStyleOptionViewItem option;
        const QRgb lines = QRgb(g->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, g));
        // Down the end of the label or name column and across the foot of
        // row 2, where no text reaches.
        const QRect cell = g->visualRect(g->model()->index(1, 0));
        const auto device = [&](QPoint logical) {
            return (QPointF(g->viewport()->mapTo(dialog, logical)) * ratio).toPoint();
        };
        const QSize size = (QSizeF(g->size()) * ratio).toSize();
        const auto down = runsOf(shot, device(QPoint(cell.right() - 2, 0)), QPoint(0, 1), size.height(), lines);
        const auto across = runsOf(shot, device(QPoint(0, cell.bottom() - 2)), QPoint(1, 0), size.width(), lines);
        QCOMPARE(down.size(), n == 1 ? 5 : 7);
        QCOMPARE(across.size(), 3);
        for (const auto &runs : {down, across}) {
            for (const auto &run : runs)
                QCOMPARE(run.second, runs.first().second);
        }
        for (qsizetype i = 1; i < down.size(); ++i)
            QCOMPARE(down[i].first - down[i - 1].first, down[1].first - down[0].first);
    }
}

void TestSettingsDialog::saveWaitsForAHeldFile_data()
{
    QTest::addColumn<QString>("then");  // what happens while the save waits

    QTest::newRow("let go: saved with what was typed meanwhile") << u"let go"_s;
    QTest::newRow("cancelled: nothing saved, not even later") << u"cancel"_s;
    QTest::newRow("held past the wait: the error, the edits kept") << u"hold"_s;
}

void TestSettingsDialog::saveWaitsForAHeldFile()
{
    QFETCH(QString, then);

    // "Save settings" while another program holds the file: the dialog
    // stays as it is and takes keys while the save waits for the file.
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, Settings);
    QVERIFY(dialog);
    typeIntoCell(grid(dialog, 1), 1, 1, u"Den"_s);
    FileHolder holder(f.settingsPath(), u"exclusive"_s);
    QVERIFY(holder.held());
    button(dialog, 1)->click();
    QVERIFY(dialog->isVisible());
    QTest::keyClicks(QApplication::focusWidget(), u"X"_s);
    QCOMPARE(grid(dialog, 1)->cell(1, 1), u"DenX"_s);

    if (then == u"let go") {
        holder.release();
        QVERIFY(RemoteFixture::closed(dialog));
        QCOMPARE(IniText(f.readSettings()).value("Box1", "Label"), std::optional<QByteArray>("DenX"));
        QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"DenX\n192.0.2.1"_s);
        QCOMPARE(f.errors, QStringList());
    } else if (then == u"cancel") {
        button(dialog, 2)->click();
        QVERIFY(RemoteFixture::closed(dialog));
        holder.release();
        QTest::qWait(20 * LockRetry::RetryMs);
        QCOMPARE(f.readSettings(), Settings);
        QCOMPARE(f.errors, QStringList());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(f.errors,
                                  QStringList{u"Unable to write to "_s + QDir::toNativeSeparators(f.settingsPath())},
                                  LockRetry::WaitMs + 5000);
        QVERIFY(dialog->isVisible());
        QCOMPARE(grid(dialog, 1)->cell(1, 1), u"DenX"_s);
        QCOMPARE(f.readSettings(), Settings);
    }
}

void TestSettingsDialog::openingAfterAStartThatCouldNotRead_data()
{
    // clang-format off
    QTest::addColumn<QString>("how");  // what keeps the start from reading the file
    QTest::addColumn<bool>("readable");  // when "Settings..." is chosen

    QTest::newRow("locked past the start's wait, then let go") << u"exclusive"_s << true;
#ifdef _WIN32
    QTest::newRow("open without sharing past the start's wait, then let go") << u"noshare"_s << true;
#endif
    QTest::newRow("still locked") << u"exclusive"_s << false;
    QTest::newRow("a folder in its place") << u"folder"_s << false;
    QTest::newRow("no read permission") << u"no read"_s << false;
    // clang-format on
}

void TestSettingsDialog::openingAfterAStartThatCouldNotRead()
{
    QFETCH(QString, how);
    QFETCH(bool, readable);

    // The start could not read the file, so memory has the defaults:
    // "Settings..." reads the file again before the dialog shows anything,
    // and no save puts the defaults over what the file holds.
    RemoteFixture f;
    const QByteArray stored = Settings + "[Other]\r\nkeep=me\r\n";
    std::unique_ptr<FileHolder> holder;
    if (how == u"folder") {
        QVERIFY(QDir().mkdir(f.settingsPath()));
    } else {
        f.writeSettings(stored);
    }
    if (how == u"no read") {
#ifdef _WIN32
        QSKIP("a file without read permission is a POSIX mode");
#else
        if (savesets::runningAsRoot())
            QSKIP("root reads a file without read permission");
        QVERIFY(QFile::setPermissions(f.settingsPath(), QFile::WriteOwner));
#endif
    }
    if (how == u"exclusive" || how == u"noshare") {
        holder = std::make_unique<FileHolder>(f.settingsPath(), how);
        QVERIFY(holder->held());
    }
    f.start();
    const QString unreadable = u"Unable to read "_s + QDir::toNativeSeparators(f.settingsPath());
    QTRY_COMPARE_WITH_TIMEOUT(f.errors, QStringList{unreadable}, LockRetry::WaitMs + 5000);
    if (readable)
        holder.reset();

    auto *settings = f.child<QAction>(u"Settings1"_s);
    settings->trigger();
    if (!readable) {
        // Told again, once the same wait is over; nothing opens.
        QCOMPARE(settings->isEnabled(), how != u"exclusive");
        QTRY_COMPARE_WITH_TIMEOUT(f.errors, (QStringList{unreadable, unreadable}), LockRetry::WaitMs + 5000);
        QVERIFY(settings->isEnabled());
        QVERIFY(!f.form().findChild<TForm2 *>());
        holder.reset();
        if (how == u"folder") {
            QVERIFY(QFileInfo(f.settingsPath()).isDir());
        } else {
            QVERIFY(QFile::setPermissions(f.settingsPath(), QFile::ReadOwner | QFile::WriteOwner));
            QCOMPARE(f.readSettings(), stored);
        }
        return;
    }
    TForm2 *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = f.form().findChild<TForm2 *>()); }, 5000));
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(grid(dialog, 1)->cell(1, 2), u"Bedroom"_s);
    QCOMPARE(grid(dialog, 1)->cell(2, 1), u"192.0.2.1"_s);
    QCOMPARE(grid(dialog, 2)->cell(1, 1), u"FAV"_s);
    QCOMPARE(grid(dialog, 2)->cell(2, 1), u"364"_s);
    QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"Living\n192.0.2.1"_s);

    typeIntoCell(grid(dialog, 1), 1, 1, u"Den"_s);
    QPointer<TForm2> saving = dialog;
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(saving));
    holdsValues(f.readSettings(), {{"Box1/Label", "Den"},
                                   {"Box1/IP", "192.0.2.1"},
                                   {"Box2/Label", "Bedroom"},
                                   {"Box2/IP", "192.0.2.2"},
                                   {"Buttons/Name1", "FAV"},
                                   {"Buttons/Code1", "364"},
                                   {"Other/keep", "me"}});
    QCOMPARE(f.errors, QStringList{unreadable});
}

void TestSettingsDialog::otherWritersAreKept_data()
{
    QTest::addColumn<bool>("fileAtStart");
    QTest::addColumn<bool>("whileOpen");  // the other writer saves while the dialog is open

    QTest::newRow("no file at start, then the user's") << false << false;
    QTest::newRow("an editor's save while the remote runs") << true << false;
    QTest::newRow("another copy's save while the dialog is open") << true << true;
}

void TestSettingsDialog::otherWritersAreKept()
{
    QFETCH(bool, fileAtStart);
    QFETCH(bool, whileOpen);

    // The file changes after the remote read it: "Settings..." shows what
    // it holds, and "Save settings" keeps every value the user did not
    // change; the window then shows the file's values.
    RemoteFixture f;
    if (fileAtStart)
        f.writeSettings(Settings);
    f.start();
    const QByteArray theirs = "[Box1]\r\nLabel=Living\r\nIP=192.0.2.1\r\n[Box2]\r\nLabel=Bedroom\r\nIP=192.0.2.2\r\n"
                              "[Box3]\r\nLabel=Garage\r\nIP=box4.lan\r\n[Buttons]\r\nName1=Netflix\r\nCode1=77\r\n";
    if (!whileOpen)
        f.writeSettings(theirs);
    QPointer<TForm2> dialog = f.openSettings();
    QVERIFY(dialog);
    if (!whileOpen) {
        QCOMPARE(grid(dialog, 1)->cell(1, 3), u"Garage"_s);
        QCOMPARE(grid(dialog, 2)->cell(2, 1), u"77"_s);
    }
    typeIntoCell(grid(dialog, 1), 1, 2, u"Den"_s);
    if (whileOpen)
        f.writeSettings(theirs);
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));

    holdsValues(f.readSettings(), {{"Box1/Label", "Living"},
                                   {"Box2/Label", "Den"},
                                   {"Box2/IP", "192.0.2.2"},
                                   {"Box3/Label", "Garage"},
                                   {"Box3/IP", "box4.lan"},
                                   {"Buttons/Name1", "Netflix"},
                                   {"Buttons/Code1", "77"}});
    QCOMPARE(f.child<QAction>(u"N31"_s)->text(), u"3 - Garage"_s);
    QCOMPARE(f.child<QAction>(u"N21"_s)->text(), u"2 - Den"_s);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->caption(), u"Netflix"_s);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->code(), 77);
    QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"Living\n192.0.2.1"_s);
    QCOMPARE(f.errors, QStringList());
}

void TestSettingsDialog::exampleAndClearOverAnotherWritersChange_data()
{
    QTest::addColumn<int>("pressed");  // Button3 "Example" or Button4 "Clear"
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QList<QByteArray>>("after");  // Name1..6, Code1..6

    // The dialog already shows what the button puts in every row, so no
    // cell's text changes; another program then writes rows 1 and 2.
    // clang-format off
    QTest::newRow("Example") << 3
        << "[Buttons]\r\nName1=FAV\r\nCode1=364\r\nName2=WWW\r\nCode2=150\r\nName3=SAT\r\nCode3=381\r\n"
           "Name4=VMODE\r\nCode4=227\r\nName5=PREV\r\nCode5=412\r\nName6=NEXT\r\nCode6=407\r\n"_ba
        << QList<QByteArray>{"FAV", "WWW", "SAT", "VMODE", "PREV", "NEXT", "364", "150", "381", "227", "412", "407"};
    QTest::newRow("Clear") << 4 << ""_ba
        << QList<QByteArray>{"", "", "", "", "", "", "0", "0", "0", "0", "0", "0"};
    // clang-format on
}

void TestSettingsDialog::exampleAndClearOverAnotherWritersChange()
{
    QFETCH(int, pressed);
    QFETCH(QByteArray, shown);
    QFETCH(QList<QByteArray>, after);

    // What the button puts in every row is the user's choice, and saved,
    // also where a cell already showed it: the other writer's rows go.
    RemoteFixture f;
    QPointer<TForm2> dialog = openedWith(f, shown);
    QVERIFY(dialog);
    f.writeSettings("[Buttons]\r\nName1=Theirs\r\nCode1=1\r\nName2=Also theirs\r\nCode2=2\r\n");
    button(dialog, pressed)->click();
    button(dialog, 1)->click();
    QVERIFY(RemoteFixture::closed(dialog));

    const IniText file(f.readSettings());
    for (int n = 1; n <= 6; ++n) {
        const QByteArray number = QByteArray::number(n);
        QCOMPARE(file.value("Buttons", "Name" + number), std::optional<QByteArray>(after[n - 1]));
        QCOMPARE(file.value("Buttons", "Code" + number), std::optional<QByteArray>(after[n + 5]));
    }
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->caption(), QString::fromLatin1(after[0]));
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
