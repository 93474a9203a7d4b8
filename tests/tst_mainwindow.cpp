#include "KeyCodes.h"
#include "RemoteLook.h"
#include "SpeedButton.h"
#include "StaticText.h"
#include "support/RemoteFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QByteArray boxSettings(const QByteArray &address)
{
    return "[Box1]\r\nLabel=Living room\r\nIP=" + address + "\r\n";
}

// Whether the window system keeps the window above normal ones: on
// Windows the window's own topmost style, elsewhere what Qt asked for.
bool topmost(QWidget &window)
{
#ifdef _WIN32
    return GetWindowLongPtr(reinterpret_cast<HWND>(window.winId()), GWL_EXSTYLE) & WS_EX_TOPMOST;
#else
    return window.windowHandle()->flags() & Qt::WindowStaysOnTopHint;
#endif
}

// Every command the receiver got, once the client is idle again.
QList<QByteArray> sent(RemoteFixture &f)
{
    f.settle();
    QTest::qWait(0);
    return f.receiver.commands();
}

}  // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowsHaveTheirFrames_data();
    void windowsHaveTheirFrames();
    void layout();
    void fixedButtonsSendTheirCodes_data();
    void fixedButtonsSendTheirCodes();
    void ctrlClickAsksForLongPress();
    void userButtonsSendTheirCodes();
    void keyboard_data();
    void keyboard();
    void accessKeys_data();
    void accessKeys();
    void noSettingsFileSendsNothing();
    void boxMenuSelectsTheBox();
    void failureIsShownInAnErrorBox();
    void contextMenu();
    void alwaysOnTop();
    void closingEndsAPendingRequestQuietly();
};

void TestMainWindow::windowsHaveTheirFrames_data()
{
    QTest::addColumn<QString>("menuItem");  // empty for the main window
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");

    QTest::newRow("main") << QString() << u"VX Remote Control"_s << QSize(144, 322);
    QTest::newRow("settings") << u"Settings1"_s << u"Settings"_s << QSize(248, 405);
    QTest::newRow("help") << u"Help1"_s << u"Help"_s << QSize(182, 101);
    QTest::newRow("about") << u"About1"_s << u"About"_s << QSize(232, 150);
}

void TestMainWindow::windowsHaveTheirFrames()
{
    QFETCH(QString, menuItem);
    QFETCH(QString, title);
    QFETCH(QSize, size);

    RemoteFixture f;
    TForm1 &form = f.start();
    QWidget *window = &form;
    if (!menuItem.isEmpty()) {
        f.child<QAction>(menuItem)->trigger();
        QTRY_VERIFY((window = QApplication::activeModalWidget()));
        // Modal and owned by the main window.
        QCOMPARE(window->parentWidget(), &form);
        QVERIFY(window->isModal());
    }
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->size(), size);
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
#ifdef _WIN32
    // Windows' own dialog frame: close box only, and no icon in the title bar.
    const HWND hwnd = reinterpret_cast<HWND>(window->winId());
    QVERIFY(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    QVERIFY(!(GetWindowLongPtr(hwnd, GWL_STYLE) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)));
    QCOMPARE(SendMessage(hwnd, WM_GETICON, ICON_SMALL, 0), LRESULT(0));
#endif
    if (window != &form)
        window->close();
}

void TestMainWindow::layout()
{
    RemoteFixture f;
    f.start();
    QCOMPARE(f.child(u"StaticText1"_s)->geometry(), QRect(2, 2, 140, 30));
    QCOMPARE(f.child(u"SpeedButton1"_s)->geometry(), QRect(0, 34, 48, 24));
    QCOMPARE(f.child(u"SpeedButton27"_s)->geometry(), QRect(96, 226, 48, 24));
    QCOMPARE(f.child(u"SpeedButton31"_s)->geometry(), QRect(108, 250, 36, 24));
    QCOMPARE(f.child(u"SpeedButton37"_s)->geometry(), QRect(96, 298, 48, 24));
    for (int n = 1; n <= ButtonCount; ++n)
        QCOMPARE(f.child(u"SpeedButton%1"_s.arg(n))->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::fixedButtonsSendTheirCodes_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("command");
    for (const RemoteKey &key : FixedKeys)
        QTest::addRow("SpeedButton%d", key.button) << key.button << QByteArray::number(key.code);
}

void TestMainWindow::fixedButtonsSendTheirCodes()
{
    QFETCH(int, button);
    QFETCH(QByteArray, command);

    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    f.start();
    QTest::mouseClick(f.child(u"SpeedButton%1"_s.arg(button)), Qt::LeftButton);
    QCOMPARE(sent(f), QList<QByteArray>{command});
    QCOMPARE(f.errors, QStringList());
}

void TestMainWindow::ctrlClickAsksForLongPress()
{
    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    f.start();
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(sent(f), QList<QByteArray>{"352&type=long"});
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    QCOMPARE(sent(f), (QList<QByteArray>{"352&type=long", "352"}));
}

void TestMainWindow::userButtonsSendTheirCodes()
{
    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address())
                    + "[Buttons]\r\nName1=FAV\r\nCode1=364\r\nName2=Minus\r\nCode2=-1\r\nCode3=abc\r\n");
    f.start();
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton32"_s)->caption(), u"FAV"_s);
    QCOMPARE(f.child<SpeedButton>(u"SpeedButton33"_s)->caption(), u"Minus"_s);
    for (int n = 32; n <= 37; ++n) {
        QTest::mouseClick(f.child(u"SpeedButton%1"_s.arg(n)), Qt::LeftButton);
        f.settle();
    }
    // An unset or unreadable code is 0, and 0 is sent.
    QCOMPARE(sent(f), (QList<QByteArray>{"364", "-1", "0", "0", "0", "0"}));
}

void TestMainWindow::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("command");  // empty: nothing is sent

    // Cursor keys on key down, whatever is held, never a long press.
    const struct {
        Qt::Key key;
        const char *name;
        const char *code;
    } cursors[] = {{Qt::Key_Left, "left", "105"}, {Qt::Key_Up, "up", "103"}, {Qt::Key_Right, "right", "106"},
                   {Qt::Key_Down, "down", "108"}};
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char *name;
    } held[] = {{Qt::NoModifier, "alone"},     {Qt::ShiftModifier, "shift"},     {Qt::ControlModifier, "ctrl"},
                {Qt::AltModifier, "alt"},      {Qt::KeypadModifier, "keypad"}, {Qt::ControlModifier | Qt::AltModifier, "ctrl+alt"}};
    for (const auto &k : cursors) {
        for (const auto &m : held)
            QTest::addRow("%s %s", k.name, m.name) << int(k.key) << int(m.modifiers) << QByteArray(k.code);
    }

    // Characters typed.
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "352"_ba;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "352"_ba;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "352"_ba;
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << "352"_ba;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "352"_ba;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << "352"_ba;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "174"_ba;
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier) << "174"_ba;
    QTest::newRow("Ctrl+Enter types 10") << int(Qt::Key_Return) << int(Qt::ControlModifier) << QByteArray();
    QTest::newRow("Alt+Enter types nothing") << int(Qt::Key_Return) << int(Qt::AltModifier) << QByteArray();
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << QByteArray();
}

void TestMainWindow::keyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, command);

    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    TForm1 &form = f.start();
    QTest::keyClick(&form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(sent(f), command.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{command});
}

void TestMainWindow::accessKeys_data()
{
    QTest::addColumn<QByteArray>("buttons");  // the [Buttons] section
    QTest::addColumn<char>("typed");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("command");  // empty: nothing is sent

    const QByteArray fav = "Name1=&Fav\r\nCode1=364\r\n";
    QTest::newRow("lower case") << fav << 'f' << int(Qt::NoModifier) << "364"_ba;
    QTest::newRow("upper case") << fav << 'F' << int(Qt::ShiftModifier) << "364"_ba;
    QTest::newRow("with Alt") << fav << 'f' << int(Qt::AltModifier) << "364"_ba;
    QTest::newRow("with Ctrl it is no access key") << fav << 'f' << int(Qt::ControlModifier) << QByteArray();
    QTest::newRow("another letter") << fav << 'a' << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("&& is no mark") << "Name2=R&&B\r\nCode2=1\r\n"_ba << 'b' << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("the last mark counts") << "Name2=&a&b\r\nCode2=2\r\n"_ba << 'b' << int(Qt::NoModifier) << "2"_ba;
    QTest::newRow("an earlier mark does not") << "Name2=&a&b\r\nCode2=2\r\n"_ba << 'a' << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("lower-numbered button wins") << "Name5=&zz\r\nCode5=5\r\nName3=&Zed\r\nCode3=3\r\n"_ba << 'z'
                                                << int(Qt::NoModifier) << "3"_ba;
    QTest::newRow("blank key takes Space from OK") << "Name4=&  blank\r\nCode4=4\r\n"_ba << ' ' << int(Qt::NoModifier) << "4"_ba;
    QTest::newRow("blank key only alone") << "Name4=&  blank\r\nCode4=4\r\n"_ba << ' ' << int(Qt::AltModifier) << QByteArray();
    QTest::newRow("a digit") << "Name6=Fav &1\r\nCode6=6\r\n"_ba << '1' << int(Qt::NoModifier) << "6"_ba;
}

void TestMainWindow::accessKeys()
{
    QFETCH(QByteArray, buttons);
    QFETCH(char, typed);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, command);

    RemoteFixture f;
    // Quotes keep the blanks of a caption such as "&  blank".
    buttons.replace("=&  blank", "=\"&  blank\"");
    f.writeSettings(boxSettings(f.receiver.address()) + "[Buttons]\r\n" + buttons);
    TForm1 &form = f.start();
    QTest::keyClick(&form, typed, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(sent(f), command.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{command});
}

void TestMainWindow::noSettingsFileSendsNothing()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    QCOMPARE(f.child<StaticText>(u"StaticText1"_s)->text(), u"\n"_s);
    QStringList captions;
    for (const char *item : {"N11", "N21", "N31", "N41"})
        captions << f.child<QAction>(QString::fromLatin1(item))->text();
    QCOMPARE(captions, (QStringList{u"1 - "_s, u"2 - "_s, u"3 - "_s, u"4 - "_s}));
    QVERIFY(f.child<QAction>(u"N11"_s)->isChecked());
    QVERIFY(!f.child<QAction>(u"AOT"_s)->isChecked());

    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    QTest::mouseClick(f.child(u"SpeedButton32"_s), Qt::LeftButton);
    QTest::keyClick(&form, Qt::Key_Left);
    QTest::keyClick(&form, Qt::Key_Return);
    QVERIFY(!f.client().isBusy());
    QCOMPARE(f.errors, QStringList());
    QCOMPARE(f.readSettings(), QByteArray());  // nothing written either
}

void TestMainWindow::boxMenuSelectsTheBox()
{
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=&Living\r\nIP=192.0.2.1\r\n[Box3]\r\nLabel=Kitchen && hall\r\nIP=" + f.receiver.address()
                    + "\r\n[Box4]\r\nLabel=Empty\r\n");
    f.start();
    auto *display = f.child<StaticText>(u"StaticText1"_s);
    QCOMPARE(display->text(), u"&Living\n192.0.2.1"_s);
    QCOMPARE(f.child<QAction>(u"N31"_s)->text(), u"3 - Kitchen && hall"_s);

    QAction *box3 = f.child<QAction>(u"N31"_s);
    for (int i = 0; i < 2; ++i) {  // choosing the checked box again keeps it
        box3->trigger();
        QVERIFY(box3->isChecked());
        QVERIFY(!f.child<QAction>(u"N11"_s)->isChecked());
        QCOMPARE(f.form().settings().currentAddress(), f.receiver.address());
        QCOMPARE(display->text(), u"Kitchen && hall\n"_s + QString::fromLatin1(f.receiver.address()));
    }
    QTest::mouseClick(f.child(u"SpeedButton4"_s), Qt::LeftButton);
    QCOMPARE(sent(f), QList<QByteArray>{"2"});

    // A box without an address makes the remote silent.
    f.child<QAction>(u"N41"_s)->trigger();
    QTest::mouseClick(f.child(u"SpeedButton4"_s), Qt::LeftButton);
    QVERIFY(!f.client().isBusy());
    QCOMPARE(f.errors, QStringList());
}

void TestMainWindow::failureIsShownInAnErrorBox()
{
    RemoteFixture f;
    f.writeSettings(boxSettings("127.0.0.1:" + QByteArray::number(closedLoopbackPort())));
    f.start();
    const ErrorSink recorder = replaceErrorSink(nullptr);  // the real message box

    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QCOMPARE(box->windowTitle(), ApplicationTitle);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->text(), u"Connection Failed."_s);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    replaceErrorSink(recorder);

    // The remote goes on: the next command starts afresh.
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    f.settle();
    QCOMPARE(f.errors, QStringList{u"Connection Failed"_s});
}

void TestMainWindow::contextMenu()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    auto *menu = f.child<QMenu>(u"PopupMenu1"_s);
    QStringList items;
    for (QAction *a : menu->actions())
        items << (a->isSeparator() ? u"-"_s : a->objectName() + u':' + a->text());
    QCOMPARE(items, (QStringList{u"N11:1 - "_s, u"N21:2 - "_s, u"N31:3 - "_s, u"N41:4 - "_s, u"-"_s,
                                 u"AOT:Allways on Top"_s, u"-"_s, u"Settings1:Settings..."_s, u"Help1:Help..."_s,
                                 u"About1:About..."_s, u"Exit1:Exit"_s}));

    // A right click on a button opens it at the pointer...
    QWidget *ok = f.child(u"SpeedButton23"_s);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 6), ok->mapToGlobal(QPoint(5, 6)));
    QApplication::sendEvent(ok, &click);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->pos(), ok->mapToGlobal(QPoint(5, 6)));
    menu->hide();

    // ...the menu key and Shift+F10 at the client area's top-left.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(&form, key, modifiers);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), form.mapToGlobal(QPoint(0, 0)));
        menu->hide();
    }

    f.child<QAction>(u"Exit1"_s)->trigger();
    QVERIFY(!form.isVisible());
}

void TestMainWindow::alwaysOnTop()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    QAction *aot = f.child<QAction>(u"AOT"_s);
    for (int round = 0; round < 2; ++round) {
        aot->trigger();
        QVERIFY(aot->isChecked());
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(topmost(form));
        aot->trigger();
        QVERIFY(!aot->isChecked());
        QVERIFY(!(form.windowHandle()->flags() & Qt::WindowStaysOnTopHint));
        QVERIFY(!topmost(form));
    }
    QVERIFY(form.isVisible());
    QCOMPARE(form.size(), QSize(144, 322));
}

void TestMainWindow::closingEndsAPendingRequestQuietly()
{
    RemoteFixture f;
    f.receiver.setBehaviour(TestReceiver::NeverAnswer);
    f.writeSettings(boxSettings(f.receiver.address()));
    TForm1 &form = f.start();
    QTest::mouseClick(f.child(u"SpeedButton2"_s), Qt::LeftButton);
    QTRY_COMPARE(f.receiver.requests().size(), 1);
    QVERIFY(form.close());
    QVERIFY(!f.client().isBusy());
    QTRY_COMPARE(f.receiver.closedByClient(), 1);
    QCOMPARE(f.errors, QStringList());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
