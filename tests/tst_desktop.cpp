// Run at a device pixel ratio of 2 (QT_SCALE_FACTOR=2, set by CTest).
#include "desktop/RemoteLook.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "support/GridEditor.h"
#include "support/RemoteFixture.h"
#include "widgets/SpeedButton.h"
#include "widgets/StringGrid.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : u"<none>"_s;
}

}  // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void userButtonNamesLoseTheirAccessMarks();
    void displayAndGridsAreAccessible();
    void settingsDialogForAScreenReader();
    void typingIsHeardAsPlainInserts();
    void menuItemsAreCheckable();
    void fontIsDrawnElevenPixelsHigh();
    void menusAndMessagesAreNeverMonospaced();
    void taskBarsCanMatchTheWindow();
    void iconIsCrispAtTwiceTheDensity();
    void facesArePaintedAtTwiceTheDensity();
};

void TestDesktop::userButtonNamesLoseTheirAccessMarks()
{
    // The fixed buttons' names are tst_mainwindow's everyButton rows.
    RemoteFixture f;
    f.writeSettings("[Buttons]\r\nName1=&Fav\r\nName2=R&&B\r\nName4=\" \"\r\n");
    f.start();
    QCOMPARE(accessibleName(f.child(u"SpeedButton32"_s)), u"Fav"_s);
    QCOMPARE(accessibleName(f.child(u"SpeedButton33"_s)), u"R&B"_s);
    // A button that shows no caption says which it is, and that it is not set.
    QCOMPARE(accessibleName(f.child(u"SpeedButton34"_s)), u"User button 3, not set"_s);
    QCOMPARE(accessibleName(f.child(u"SpeedButton35"_s)), u"User button 4, not set"_s);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton34"_s)->caption(), QString());
}

void TestDesktop::displayAndGridsAreAccessible()
{
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=Living room\r\nIP=192.168.1.10\r\n");
    f.start();
    QAccessibleInterface *display = QAccessible::queryAccessibleInterface(f.child(u"StaticText1"_s));
    QCOMPARE(display->role(), QAccessible::StaticText);
    QCOMPARE(display->text(QAccessible::Name), u"Living room\n192.168.1.10"_s);

    TForm2 *dialog = f.openSettings();
    QVERIFY(dialog);
    const QList<std::pair<const char *, QStringList>> grids = {{"StringGrid1", {u"Label"_s, u"IP address"_s}},
                                                               {"StringGrid2", {u"Button name"_s, u"Code"_s}}};
    for (const auto &[name, headers] : grids) {
        QAccessibleInterface *grid =
            QAccessible::queryAccessibleInterface(dialog->findChild<StringGrid *>(QString::fromLatin1(name)));
        QVERIFY(grid && grid->tableInterface());
        QCOMPARE(grid->tableInterface()->columnDescription(0), headers[0]);
        QCOMPARE(grid->tableInterface()->columnDescription(1), headers[1]);
        QCOMPARE(grid->tableInterface()->rowDescription(0), u"1"_s);
    }
    QCOMPARE(accessibleName(dialog->findChild<StringGrid *>(u"StringGrid1"_s)), u"Box settings"_s);

    // A cell is named by its text and offers "Edit", which opens it for
    // typing, as typing into it does.
    auto *boxes = dialog->findChild<StringGrid *>(u"StringGrid1"_s);
    QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(boxes)->tableInterface()->cellAt(1, 0);
    QVERIFY(cell && cell->actionInterface());
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), u"blank"_s);
    QCOMPARE(cell->actionInterface()->actionNames(), QStringList{u"Edit"_s});
    cell->actionInterface()->doAction(u"Edit"_s);
    QVERIFY(isEditing(boxes));
    QCOMPARE(boxes->currentIndex(), boxes->model()->index(1, 0));
    QTest::keyClicks(QApplication::focusWidget(), u"Den"_s);
    QCOMPARE(cell->text(QAccessible::Name), u"Den"_s);
    dialog->close();
}

void TestDesktop::settingsDialogForAScreenReader()
{
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=Kitchen\r\n[Box2]\r\nLabel=Den\r\n");
    f.start();
    TForm2 *dialog = f.openSettings();
    QVERIFY(dialog);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(dialog);

    // The reference list: one list of pairs, and no loose labels of names
    // and of codes beside it.
    QAccessibleInterface *list = nullptr;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        if (child->role() == QAccessible::List)
            list = child;
        QVERIFY2(!child->text(QAccessible::Name).contains(u"PAUSE ="_s), qPrintable(child->text(QAccessible::Name)));
    }
    QVERIFY(list);
    QCOMPARE(list->childCount(), 16);
    QCOMPARE(list->child(0)->text(QAccessible::Name), u"F1 = 59"_s);
    QCOMPARE(list->child(3)->text(QAccessible::Name), u"PAUSE = 119"_s);
    QCOMPARE(list->child(15)->text(QAccessible::Name), u"PREVIOUS = 412"_s);
    QCOMPARE(list->child(15)->role(), QAccessible::ListItem);
    // Each pair where its line is shown, one below the other.
    QVERIFY(list->rect().contains(list->child(0)->rect()));
    QVERIFY(list->child(1)->rect().top() >= list->child(0)->rect().bottom());

    // A cell: its text, or "blank"; its row and column headers.
    auto *boxes = dialog->findChild<StringGrid *>(u"StringGrid1"_s);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(boxes);
    QAccessibleTableCellInterface *den = table->tableInterface()->cellAt(1, 0)->tableCellInterface();
    QCOMPARE(table->tableInterface()->cellAt(1, 0)->text(QAccessible::Name), u"Den"_s);
    QCOMPARE(table->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), u"blank"_s);
    QCOMPARE(den->rowHeaderCells().value(0)->text(QAccessible::Name), u"2"_s);
    QCOMPARE(den->columnHeaderCells().value(0)->text(QAccessible::Name), u"Label"_s);

    // The editor is named by its column and row.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    boxes->setFocus();
    boxes->setCurrentCell(1, 0);
    QTest::keyClick(boxes, Qt::Key_F2);
    QVERIFY(isEditing(boxes));
    QCOMPARE(accessibleName(QApplication::focusWidget()), u"Label, row 2"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // "Example" and "Clear" say what they did, as a notification shown.
    const QList<std::pair<const char *, QString>> buttonsSay = {
        {"Button3", u"Rows 1 to 6 filled with the example set"_s}, {"Button4", u"Rows 1 to 6 cleared"_s}};
    auto *announcer = dialog->findChild<QWidget *>(u"Announcer"_s);
    QAccessibleInterface *news = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(news->role(), QAccessible::Notification);
    QVERIFY(!announcer->isVisible());
    for (const auto &[name, said] : buttonsSay) {
        dialog->findChild<QPushButton *>(QString::fromLatin1(name))->click();
        QVERIFY(announcer->isVisible());
        QCOMPARE(news->text(QAccessible::Name), said);
    }
    dialog->close();
}

void TestDesktop::typingIsHeardAsPlainInserts()
{
    RemoteFixture f;
    f.start();
    TForm2 *dialog = f.openSettings();
    auto *boxes = dialog->findChild<StringGrid *>(u"StringGrid1"_s);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    boxes->setFocus();
    QTest::keyClick(boxes, 'D');
    QVERIFY(isEditing(boxes));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, u"en TV"_s);
    QCOMPARE(boxes->cell(1, 1), u"Den TV"_s);
    // Each key only inserts: the editor's text was never set again from
    // the cell (QLineEdit::setText, heard as a deletion of all and an
    // insertion of all, also empties the undo history). The events
    // themselves are the bus test's (screen_reader).
    QVERIFY(editor->isUndoAvailable());
    QCOMPARE(editor->cursorPosition(), 6);
    dialog->close();
}

void TestDesktop::menuItemsAreCheckable()
{
    RemoteFixture f;
    f.start();

    // The menu's items: the check items checkable, checked or not.
    auto *menu = f.child<QMenu>(u"PopupMenu1"_s);
    QAccessibleInterface *menuReader = QAccessible::queryAccessibleInterface(menu);
    const auto itemState = [&](const char *name) {
        return menuReader->child(int(menu->actions().indexOf(f.child<QAction>(QString::fromLatin1(name)))))->state();
    };
    QVERIFY(itemState("AOT").checkable && !itemState("AOT").checked);
    QVERIFY(itemState("N11").checkable && itemState("N11").checked);
    QVERIFY(itemState("N21").checkable && !itemState("N21").checked);
}

void TestDesktop::fontIsDrawnElevenPixelsHigh()
{
    // MS Sans Serif where Qt can draw it 11 px high; on Windows, where it is
    // a bitmap face that Qt would draw at 10 points, the nearest face.
    const QFont font = remoteFont();
    QCOMPARE(QFontInfo(font).pixelSize(), 11);
    QFont msSansSerif(u"MS Sans Serif"_s);
    msSansSerif.setPixelSize(11);
    const bool drawable =
        QFontDatabase::families().contains(u"MS Sans Serif"_s) && QFontInfo(msSansSerif).pixelSize() == 11;
    QCOMPARE(font.family() == u"MS Sans Serif"_s, drawable);
    // Two lines fit the display.
    QVERIFY(2 * QFontMetrics(font).lineSpacing() <= 28);
}

void TestDesktop::menusAndMessagesAreNeverMonospaced()
{
    // As on a minimal system, where the default sans-serif resolves to a
    // fixed-pitch face.
    const QFont before = QApplication::font();
    QFont mono(u"DejaVu Sans Mono"_s);
    mono.setPointSize(9);
    QApplication::setFont(mono);
    if (!QFontInfo(mono).fixedPitch())
        QSKIP("no fixed-pitch face here to stand in for the default");
    RemoteFixture f;
    f.start();
    auto *menu = f.child<QMenu>(u"PopupMenu1"_s);
    QTest::keyClick(&f.form(), Qt::Key_Menu);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    std::unique_ptr<QMessageBox> box(makeErrorBox(u"Connection Failed"_s));
    for (const QFont &font : {menu->font(), box->font()}) {
        QVERIFY(!QFontInfo(font).fixedPitch());
        QCOMPARE(font.pointSize(), 9);  // the desktop's size
        QCOMPARE(font.family(), remoteFont().family());
    }

    // A proportional default stays as it is.
    QFont sans(remoteFont().family());
    sans.setPointSize(10);
    QApplication::setFont(sans);
    QCOMPARE(desktopTextFont(), sans);
    QApplication::setFont(before);
}

void TestDesktop::taskBarsCanMatchTheWindow()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    QCOMPARE(QGuiApplication::desktopFileName(), u"vxremote"_s);
    // The main window is a window to screen readers, not a filler.
    QCOMPARE(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Window);
}

void TestDesktop::iconIsCrispAtTwiceTheDensity()
{
    // The 16 x 16 icon, each of its pixels two by two device pixels: blue
    // where the picture has #, see-through elsewhere.
    const char *const picture[16] = {
        "................", "................", "................", "....###########.",
        "................", "................", "...###########..", "................",
        "................", "..###########...", "................", "................",
        ".###########....", "................", "................", "................",
    };
    const QImage icon = applicationIcon().pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            QCOMPARE(icon.pixel(x, y), picture[y / 2][x / 2] == '#' ? 0xFF0000FFu : 0x00000000u);
    }
}

void TestDesktop::facesArePaintedAtTwiceTheDensity()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    QCOMPARE(form.devicePixelRatioF(), 2.0);
    const QImage window = form.grab().toImage();
    QCOMPARE(window.size(), QSize(288, 644));  // the layout scales as a whole

    // The red key, 32 x 20 at the centre of its 36 x 24 button, in device
    // pixels: pure red inside, and its corner pixels left to the button face.
    const QRect button = f.child(u"SpeedButton28"_s)->geometry();
    const QRect key(2 * (button.x() + 2), 2 * (button.y() + 2), 64, 40);
    QCOMPARE(window.pixel(key.topLeft() + QPoint(2, 0)), qRgb(255, 0, 0));
    QCOMPARE(window.pixel(key.center()), qRgb(255, 0, 0));
    QCOMPARE(window.pixel(key.bottomRight() - QPoint(2, 0)), qRgb(255, 0, 0));
    QVERIFY(window.pixel(key.topLeft()) != qRgb(255, 0, 0));
    QVERIFY(window.pixel(key.bottomRight()) != qRgb(255, 0, 0));

    // The up chevron is drawn, not a scaled bitmap: its 2-px strokes are 4
    // device pixels wide, with pure black where they meet.
    const QRect up = f.child(u"SpeedButton20"_s)->geometry();
    int black = 0;
    for (int y = 2 * up.top(); y < 2 * up.bottom(); ++y) {
        for (int x = 2 * up.left(); x < 2 * up.right(); ++x)
            black += window.pixel(x, y) == qRgb(0, 0, 0);
    }
    QVERIFY2(black > 60, qPrintable(QString::number(black)));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
