#include "KeyCodes.h"
#include "desktop/OuterFrame.h"
#include "desktop/Placement.h"
#include "desktop/RemoteLook.h"
#include "settings/LockRetry.h"
#include "support/FileHolder.h"
#include "support/PaintCounter.h"
#include "support/RemoteFixture.h"
#include "support/RemoteWindows.h"
#include "support/Wine.h"
#include "widgets/SpeedButton.h"
#include "widgets/StaticText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTest>
#include <QWindow>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The text ends with a line break because some tests append a [Buttons] section to it, and a
// section header needs a line of its own.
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
    // windowHandle() is null until the native window exists, so this may be asked only of a window
    // that has been shown.
    return window.windowHandle()->flags() & Qt::WindowStaysOnTopHint;
#endif
}

// Every command the receiver got, once the client is idle again.
QList<QByteArray> sent(RemoteFixture &f)
{
    f.settle();
    // Even a wait of 0 ms processes pending events once, so whatever was still queued when the
    // client became idle is handled before the list is read.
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
    void windowsOpenCentred_data();
    void windowsOpenCentred();
    void startMessageBoxIsCentred();
    void errorTextIsDrawnWhole();
    void centredInArea_data();
    void centredInArea();
    void twoMonitors_data();
    void twoMonitors();
    void layout();
    void everyButton_data();
    void everyButton();
    void ctrlClickAsksForLongPress();
    void userButtonsSendTheirCodes();
    void keyboard_data();
    void keyboard();
    void accessKeys_data();
    void accessKeys();
    void screenReadersPressAndPressLong();
    void noSettingsFileSendsNothing();
    void startWhileTheFileIsHeld_data();
    void startWhileTheFileIsHeld();
    void boxChosenDuringTheStartsWaitStands();
    void boxMenuSelectsTheBox();
    void failureIsShownInAnErrorBox();
    void buttonSpringsBackAfterAFailure();
    void contextMenu();
    void alwaysOnTop();
    void closingEndsAPendingRequestQuietly();
};

namespace {

// The remote's windows: the main window, those its menu opens, and the
// message box of an error.
void addWindowRows(bool withErrorBox)
{
    QTest::addColumn<QString>("opener");  // what openWindow() opens
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("onTheDesktop");  // or on the active window's screen

    QTest::newRow("main") << u"main"_s << u"VX Remote Control"_s << QSize(144, 322) << true;
    QTest::newRow("settings") << u"settings"_s << u"Settings"_s << QSize(248, 405) << true;
    QTest::newRow("help") << u"help"_s << u"Help"_s << QSize(182, 101) << false;
    QTest::newRow("about") << u"about"_s << u"About"_s << QSize(232, 150) << false;
    // QSize() is invalid (-1 x -1), which tells windowsHaveTheirFrames() to skip the size check: a
    // message box takes its size from its text and font.
    if (withErrorBox)
        QTest::newRow("error box") << u"error"_s << ApplicationTitle << QSize() << false;
}

// The remote's window of the row, with the real message box for an error.
QWidget *windowOfRow(RemoteFixture &f, const QString &opener)
{
    // The real box is wanted here because the recorder keeps errors as text in f.errors, and text
    // has no frame or position to measure.
    if (opener == u"error"_s)
        replaceErrorSink(nullptr);  // the fixture puts its recorder back
    return openWindow(f.form(), opener);
}

// The remote started, and the window of the row opened.
QWidget *startedAndOpened(RemoteFixture &f, const QString &opener)
{
    f.start();
    return windowOfRow(f, opener);
}

// The window's whole rectangle and the area it is centred in, as the
// window system has them: on Windows its own rectangles, in device pixels;
// elsewhere (offscreen, no frame) Qt's.
QRect windowRect(QWidget *window)
{
#ifdef _WIN32
    RECT r;
    GetWindowRect(reinterpret_cast<HWND>(window->winId()), &r);
    // A RECT's right and bottom lie one past the last pixel, while QRect's two-corner constructor
    // takes the last pixel itself. With left 100 and right 250 the corners are 100 and 249, and
    // the width comes out as 150.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
#else
    return window->frameGeometry();
#endif
}

QRect centringArea(bool onTheDesktop)
{
#ifdef _WIN32
    if (onTheDesktop)
        return QRect(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                     GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfo(MonitorFromWindow(GetForegroundWindow(), MONITOR_DEFAULTTONEAREST), &info);
    return QRect(QPoint(info.rcMonitor.left, info.rcMonitor.top),
                 QPoint(info.rcMonitor.right - 1, info.rcMonitor.bottom - 1));
#else
    if (onTheDesktop) {
        QRect all;
        for (const QScreen *screen : QGuiApplication::screens())
            all |= screen->geometry();
        return all;
    }
    return QApplication::activeWindow()->screen()->geometry();
#endif
}

// Centred as Windows centres: as far from the area's left as from its
// right, from its top as from its bottom, an odd pixel on the far side.
bool evenlyInside(const QRect &outer, const QRect &area)
{
    const int wider = (area.right() - outer.right()) - (outer.left() - area.left());
    const int taller = (area.bottom() - outer.bottom()) - (outer.top() - area.top());
    return (wider == 0 || wider == 1) && (taller == 0 || taller == 1);
}

// Gives text such as "150x351 at 885,364" for the messages of failed checks.
QString rectText(const QRect &r)
{
    return u"%1x%2 at %3,%4"_s.arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

}  // namespace

void TestMainWindow::windowsHaveTheirFrames_data()
{
    addWindowRows(true);
}

void TestMainWindow::windowsHaveTheirFrames()
{
    QFETCH(QString, opener);
    QFETCH(QString, title);
    QFETCH(QSize, size);

    RemoteFixture f;
    QWidget *window = startedAndOpened(f, opener);
    QVERIFY(window);
    TForm1 &form = f.form();
    if (window != &form) {
        // Modal and owned by the main window.
        QCOMPARE(window->parentWidget(), &form);
        QVERIFY(window->isModal());
    }
    QCOMPARE(window->windowTitle(), title);
    if (size.isValid())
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

void TestMainWindow::windowsOpenCentred_data()
{
    addWindowRows(true);
}

void TestMainWindow::windowsOpenCentred()
{
    QFETCH(QString, opener);
    QFETCH(bool, onTheDesktop);

    // The whole window, its frame too, to the pixel: the halves truncated,
    // as Windows centres.
    RemoteFixture f;
    QWidget *window = startedAndOpened(f, opener);
    QVERIFY(window);
    TForm1 &form = f.form();
    const QRect outer = windowRect(window), area = centringArea(onTheDesktop);
    const QString where = u"window %1 in %2"_s.arg(rectText(outer), rectText(area));
    QVERIFY2(evenlyInside(outer, area), qPrintable(where));
    // Qt's offscreen screen is 800 x 600 and gives each window a 2 px frame.
    const QHash<QString, QPoint> offscreenPlaces = {
        {u"main"_s, QPoint(326, 137)},
        {u"settings"_s, QPoint(274, 95)},
        {u"help"_s, QPoint(307, 247)},
        {u"about"_s, QPoint(282, 223)},
    };
    if (QGuiApplication::platformName() == u"offscreen"_s && area == QRect(0, 0, 800, 600)
        && offscreenPlaces.contains(opener))
        QVERIFY2(outer.topLeft() == offscreenPlaces[opener], qPrintable(where));
    if (window != &form)
        window->close();
}

void TestMainWindow::startMessageBoxIsCentred()
{
    // "Unable to read" at start (on Windows a file open elsewhere without
    // sharing, as a sync client has it): the box, the real one, centred by
    // its final size on the monitor.
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=Den\r\n");
#ifdef _WIN32
    FileHolder holder(f.settingsPath(), u"noshare"_s);
#else
    FileHolder holder(f.settingsPath(), u"exclusive"_s);
#endif
    QVERIFY(holder.held());
    replaceErrorSink(nullptr);  // the fixture puts its recorder back
    f.start();
    QMessageBox *box = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())); },
                            LockRetry::WaitMs + 5000));
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTest::qWait(200);  // as it stays
    QVERIFY(box->text().startsWith(u"Unable to read "_s));
    const QRect outer = windowRect(box), area = centringArea(false);
    QVERIFY2(evenlyInside(outer, area), qPrintable(u"box %1 in %2"_s.arg(rectText(outer), rectText(area))));
    box->close();
}

void TestMainWindow::errorTextIsDrawnWhole()
{
    // The error box's words in its own font, drawn as the window draws text
    // and filled as the glyphs' outlines: every pixel the outlines cover
    // for the most part has ink within a pixel of it (hinting may move a
    // stem by one).
    RemoteFixture f;
    f.start();
    QWidget *window = windowOfRow(f, u"error"_s);
    QVERIFY(window);
    const QFont font = window->findChild<QLabel *>(u"qt_msgbox_label"_s)->font();
    const qreal ratio = window->devicePixelRatioF();
    window->close();
    const QString text = u"Connection Failed. OK"_s;
    const QFontMetricsF metrics(font);
    const QSizeF logical(metrics.height() * 2, metrics.height() + 8);
    const QPointF baseline(4, 4 + metrics.ascent());
    const auto image = [&](const std::function<void(QPainter &)> &paint) {
        QImage shot((logical * ratio).toSize(), QImage::Format_RGB32);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        painter.setFont(font);
        painter.setPen(Qt::black);
        paint(painter);
        return shot;
    };
    // A letter at a time: the hinted advances drift from the outlines'.
    int covered = 0, missing = 0;
    for (const QChar letter : text) {
        const QImage drawn = image([&](QPainter &p) { p.drawText(baseline, QString(letter)); });
        const QImage outlines = image([&](QPainter &p) {
            QPainterPath path;
            path.addText(baseline, font, QString(letter));
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path, Qt::black);
        });
        const auto inked = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (drawn.rect().contains(x + dx, y + dy) && qGray(drawn.pixel(x + dx, y + dy)) < 160)
                        return true;
                }
            }
            return false;
        };
        for (int y = 0; y < outlines.height(); ++y) {
            for (int x = 0; x < outlines.width(); ++x) {
                if (qGray(outlines.pixel(x, y)) >= 96)
                    continue;
                ++covered;
                missing += !inked(x, y);
            }
        }
    }
    qInfo("%s %g px at %g: %d of %d covered pixels without ink", qPrintable(QFontInfo(font).family()),
          QFontInfo(font).pixelSize() * ratio, ratio, missing, covered);
    QVERIFY(covered > 50);
#ifdef _WIN32
    if (runningUnderWine() && QFontInfo(font).family() == u"Tahoma"_s && ratio == 1.5)
        QEXPECT_FAIL("",
                     "Wine's Tahoma loses strokes at 16 and 17 px in the glyph bitmaps Qt asks GDI for; "
                     "Wine's own MessageBoxW draws it whole (docs/reliability.md)",
                     Continue);
#endif
    QVERIFY2(missing * 50 <= covered,
             qPrintable(u"%1 of %2 pixels of the strokes not drawn"_s.arg(missing).arg(covered)));
}

void TestMainWindow::centredInArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("topLeft");

    // One 1024 x 768 monitor, the windows without a frame.
    QTest::newRow("main") << QRect(0, 0, 1024, 768) << QSize(144, 322) << QPoint(440, 223);
    // (1024 - 248) / 2 = 388 and (768 - 405) / 2 = 181.5, which becomes 181.
    QTest::newRow("settings") << QRect(0, 0, 1024, 768) << QSize(248, 405) << QPoint(388, 181);
    QTest::newRow("help") << QRect(0, 0, 1024, 768) << QSize(182, 101) << QPoint(421, 333);
    QTest::newRow("about") << QRect(0, 0, 1024, 768) << QSize(232, 150) << QPoint(396, 309);
    // Windows' dialog frames (3 px borders, a 26 px title bar at 96 DPI)
    // at 96, 120 and 144 DPI, in device pixels of a 1920 x 1080 monitor.
    QTest::newRow("main, 96 DPI") << QRect(0, 0, 1920, 1080) << QSize(150, 351) << QPoint(885, 364);
    // (1920 - 188) / 2 = 866 and (1080 - 438) / 2 = 321. The sizes are whole windows with their
    // frames, as centredIn() is given the outer size.
    QTest::newRow("main, 120 DPI") << QRect(0, 0, 1920, 1080) << QSize(188, 438) << QPoint(866, 321);
    QTest::newRow("main, 144 DPI") << QRect(0, 0, 1920, 1080) << QSize(225, 526) << QPoint(847, 277);
    // Odd sizes: the half pixel is dropped, towards the area's start.
    QTest::newRow("odd window, even area") << QRect(0, 0, 1024, 768) << QSize(145, 323) << QPoint(439, 222);
    // (1023 - 144) / 2 = 439.5 becomes 439, and (767 - 322) / 2 = 222.5 becomes 222.
    QTest::newRow("even window, odd area") << QRect(0, 0, 1023, 767) << QSize(144, 322) << QPoint(439, 222);
    // A monitor left of and above the primary one.
    QTest::newRow("monitor at -1280, -200") << QRect(-1280, -200, 1280, 1024) << QSize(144, 322) << QPoint(-712, 151);
    // Larger than the area: truncated towards zero, as Windows' division.
    QTest::newRow("wider than the area") << QRect(0, 0, 100, 768) << QSize(145, 322) << QPoint(-22, 223);
}

// Tests the arithmetic alone, with no window or fixture, so the rows can use monitors this machine
// does not have. The half is taken before the area's origin is added: for the monitor at -1280 it
// is (1280 - 144) / 2 = 568, and -1280 + 568 = -712. Halving after the addition would give another
// place.
void TestMainWindow::centredInArea()
{
    QFETCH(QRect, area);
    QFETCH(QSize, outer);
    QFETCH(QPoint, topLeft);

    QCOMPARE(centredIn(area, outer), topLeft);
}

void TestMainWindow::twoMonitors_data()
{
    // clang-format off
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QPoint>("mainAt");   // where the remote is moved first; none: where it opens
    QTest::addColumn<QRect>("area");      // what the window is centred in
    QTest::addColumn<QPoint>("topLeft");  // offscreen, its frame 2 px a side; none: from its own size

    // 800 x 600 at 0, 0 (the primary), 1600 x 1200 at 800, 0: all of them
    // together 2400 x 1200, whose middle, where the remote opens, is on the
    // second monitor; help, about and the error box open in the middle of
    // the monitor that shows most of the remote.
    const QRect desktop(0, 0, 2400, 1200), first(0, 0, 800, 600), second(800, 0, 1600, 1200);
    QTest::newRow("main") << u"main"_s << QPoint() << desktop << QPoint(1126, 437);
    QTest::newRow("settings") << u"settings"_s << QPoint() << desktop << QPoint(1074, 395);
    QTest::newRow("help") << u"help"_s << QPoint() << second << QPoint(1507, 547);
    QTest::newRow("about") << u"about"_s << QPoint() << second << QPoint(1482, 523);
    QTest::newRow("error box") << u"error"_s << QPoint() << second << QPoint();
    // Across both, its top left on the first: 20 px of it there, 128 on the second.
    QTest::newRow("help, the remote mostly on the second") << u"help"_s << QPoint(780, 100) << second << QPoint(1507, 547);
    QTest::newRow("error box, the remote mostly on the second") << u"error"_s << QPoint(780, 100) << second << QPoint();
    // And the other way: 100 px on the first, 48 on the second.
    QTest::newRow("about, the remote mostly on the first") << u"about"_s << QPoint(700, 100) << first << QPoint(282, 223);
    // clang-format on
}

void TestMainWindow::twoMonitors()
{
    QFETCH(QString, opener);
    QFETCH(QPoint, mainAt);
    QFETCH(QRect, area);
    QFETCH(QPoint, topLeft);
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() != 2)
        QSKIP("one monitor here: tst_mainwindow_two_monitors runs this on two");

    RemoteFixture f;
    TForm1 &form = f.start();
    if (!mainAt.isNull()) {
        moveOuterTo(&form, mainAt);
        QTRY_COMPARE(windowRect(&form).topLeft(), mainAt);
    }
    QWidget *window = windowOfRow(f, opener);
    QVERIFY(window);
    const QRect outer = windowRect(window);
#ifdef _WIN32
    topLeft = QPoint();  // Windows' frames are its own
#endif
    if (topLeft.isNull())
        topLeft =
            QPoint(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
    QVERIFY2(outer.topLeft() == topLeft,
             qPrintable(u"window %1, not at %2,%3"_s.arg(rectText(outer)).arg(topLeft.x()).arg(topLeft.y())));
    if (window != &form)
        window->close();
}

void TestMainWindow::layout()
{
    RemoteFixture f;
    f.start();
    // The buttons' places are everyButton's rows.
    QCOMPARE(f.child(u"StaticText1"_s)->geometry(), QRect(2, 2, 140, 30));
    // A button that took the focus would also take keys such as Space for itself, and the window's
    // own key handling would no longer see them.
    for (int n = 1; n <= ButtonCount; ++n)
        QCOMPARE(f.child(u"SpeedButton%1"_s.arg(n))->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::everyButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");     // empty for a picture face
    QTest::addColumn<QString>("accessible");  // what a screen reader says
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QByteArray>("command");

    // The remote itself: all 37 buttons, row by row, as the window shows
    // them, a screen reader names them and the receiver gets them. The
    // user buttons as they are with no settings of theirs: no caption,
    // code 0.
    const struct {
        const char *name;
        const char *caption;
        const char *accessible;
        QRect place;
        const char *command;
    } buttons[] = {
        {"SpeedButton1", "TV/R", "TV/R", {0, 34, 48, 24}, "385"},
        {"SpeedButton2", "", "Power", {48, 34, 48, 24}, "116"},
        {"SpeedButton3", "MUTE", "MUTE", {96, 34, 48, 24}, "113"},
        {"SpeedButton4", "1", "1", {0, 58, 48, 24}, "2"},
        {"SpeedButton5", "2", "2", {48, 58, 48, 24}, "3"},
        {"SpeedButton6", "3", "3", {96, 58, 48, 24}, "4"},
        {"SpeedButton7", "4", "4", {0, 82, 48, 24}, "5"},
        {"SpeedButton8", "5", "5", {48, 82, 48, 24}, "6"},
        {"SpeedButton9", "6", "6", {96, 82, 48, 24}, "7"},
        {"SpeedButton10", "7", "7", {0, 106, 48, 24}, "8"},
        {"SpeedButton11", "8", "8", {48, 106, 48, 24}, "9"},
        {"SpeedButton12", "9", "9", {96, 106, 48, 24}, "10"},
        {"SpeedButton13", "P +", "P +", {0, 130, 48, 24}, "402"},
        {"SpeedButton14", "0", "0", {48, 130, 48, 24}, "11"},
        {"SpeedButton15", "V +", "V +", {96, 130, 48, 24}, "115"},
        {"SpeedButton16", "P -", "P -", {0, 154, 48, 24}, "403"},
        {"SpeedButton17", "FILES", "FILES", {48, 154, 48, 24}, "144"},
        {"SpeedButton18", "V -", "V -", {96, 154, 48, 24}, "114"},
        {"SpeedButton19", "MENU", "MENU", {0, 178, 48, 24}, "139"},
        {"SpeedButton20", "", "Up", {48, 178, 48, 24}, "103"},
        {"SpeedButton21", "INFO", "INFO", {96, 178, 48, 24}, "358"},
        {"SpeedButton22", "", "Left", {0, 202, 48, 24}, "105"},
        {"SpeedButton23", "OK", "OK", {48, 202, 48, 24}, "352"},
        {"SpeedButton24", "", "Right", {96, 202, 48, 24}, "106"},
        {"SpeedButton25", "EXIT", "EXIT", {0, 226, 48, 24}, "174"},
        {"SpeedButton26", "", "Down", {48, 226, 48, 24}, "108"},
        {"SpeedButton27", "EPG", "EPG", {96, 226, 48, 24}, "365"},
        {"SpeedButton28", "", "Red", {0, 250, 36, 24}, "398"},
        {"SpeedButton29", "", "Green", {36, 250, 36, 24}, "399"},
        {"SpeedButton30", "", "Yellow", {72, 250, 36, 24}, "400"},
        {"SpeedButton31", "", "Blue", {108, 250, 36, 24}, "401"},
        {"SpeedButton32", "", "User button 1, not set", {0, 274, 48, 24}, "0"},
        {"SpeedButton33", "", "User button 2, not set", {48, 274, 48, 24}, "0"},
        {"SpeedButton34", "", "User button 3, not set", {96, 274, 48, 24}, "0"},
        {"SpeedButton35", "", "User button 4, not set", {0, 298, 48, 24}, "0"},
        {"SpeedButton36", "", "User button 5, not set", {48, 298, 48, 24}, "0"},
        {"SpeedButton37", "", "User button 6, not set", {96, 298, 48, 24}, "0"},
    };
    for (const auto &b : buttons)
        QTest::newRow(b.name) << QString::fromLatin1(b.name) << QString::fromLatin1(b.caption)
                              << QString::fromLatin1(b.accessible) << b.place << QByteArray(b.command);
}

// Starts the remote afresh for one button and checks place, face and spoken name before clicking
// it, then expects exactly one command and no error.
void TestMainWindow::everyButton()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, accessible);
    QFETCH(QRect, place);
    QFETCH(QByteArray, command);

    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    f.start();
    auto *button = f.child<SpeedButton>(name);
    QVERIFY(button);
    QCOMPARE(button->geometry(), place);
    QCOMPARE(button->caption(), caption);
    // Asks for what a screen reader would get. For picture faces the caption is empty, so the
    // spoken name has to come from somewhere else than the caption.
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(reader->text(QAccessible::Name), accessible);
    QCOMPARE(reader->role(), QAccessible::Button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(sent(f), QList<QByteArray>{command});
    QCOMPARE(f.errors, QStringList());
}

// Ctrl adds "&type=long" to the code. The plain click that follows shows that this belongs to one
// click and does not stick.
void TestMainWindow::ctrlClickAsksForLongPress()
{
    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    f.start();
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(sent(f), QList<QByteArray>{"352&type=long"});
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    // sent() gives the receiver's whole list and does not empty it, so the first command is still
    // there.
    QCOMPARE(sent(f), (QList<QByteArray>{"352&type=long", "352"}));
}

// The six user buttons are SpeedButton32 to SpeedButton37, so Name1 and Code1 belong to number 32.
// The settings cover a normal code, a negative one and one that is not a number; buttons 4 to 6
// have no entry.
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
        // Each request is finished before the next click, so the commands arrive one by one and
        // their order can be compared.
        f.settle();
    }
    // An unset or unreadable code is 0, and 0 is sent.
    QCOMPARE(sent(f), (QList<QByteArray>{"364", "-1", "0", "0", "0", "0"}));
}

void TestMainWindow::keyboard_data()
{
    // clang-format off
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
    // The row's modifiers are part of the key event itself, so no key is held down between rows.
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char *name;
    } held[] = {{Qt::NoModifier, "alone"},     {Qt::ShiftModifier, "shift"},     {Qt::ControlModifier, "ctrl"},
                {Qt::AltModifier, "alt"},      {Qt::KeypadModifier, "keypad"}, {Qt::ControlModifier | Qt::AltModifier, "ctrl+alt"}};
    // Four cursor keys with six modifier states make 24 rows, and the expected code depends on the
    // key alone.
    for (const auto &k : cursors) {
        for (const auto &m : held)
            QTest::addRow("%s %s", k.name, m.name) << int(k.key) << int(m.modifiers) << QByteArray(k.code);
    }

    // Characters typed.
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << "352"_ba;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "352"_ba;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "352"_ba;
    // Ctrl+M types character 13, the same as Enter, which is why it sends OK's code.
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << "352"_ba;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "352"_ba;
    QTest::newRow("Shift+Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier) << "352"_ba;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "174"_ba;
    // Ctrl+[ types character 27, the same as Esc.
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << int(Qt::ControlModifier) << "174"_ba;
    QTest::newRow("Ctrl+Enter types 10") << int(Qt::Key_Return) << int(Qt::ControlModifier) << QByteArray();
    QTest::newRow("Alt+Enter types nothing") << int(Qt::Key_Return) << int(Qt::AltModifier) << QByteArray();
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << QByteArray();
    // clang-format on
}

// Sends the key to the window itself. keyClick() is a press and a release, so a list of exactly
// one command also shows that the release sends nothing more.
void TestMainWindow::keyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, command);

    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()));
    TForm1 &form = f.start();
    QTest::keyClick(&form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A row without a command expects an empty list; a list holding one empty command would be
    // something else and would not compare equal.
    QCOMPARE(sent(f), command.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{command});
}

void TestMainWindow::accessKeys_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("buttons");  // the [Buttons] section
    QTest::addColumn<char>("typed");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("command");  // empty: nothing is sent

    const QByteArray fav = "Name1=&Fav\r\nCode1=364\r\n";
    QTest::newRow("lower case") << fav << 'f' << int(Qt::NoModifier) << "364"_ba;
    QTest::newRow("upper case") << fav << 'F' << int(Qt::ShiftModifier) << "364"_ba;
    QTest::newRow("with Alt") << fav << 'f' << int(Qt::AltModifier) << "364"_ba;
    // Here Ctrl turns the access key off, while Alt in the row above leaves it working.
    QTest::newRow("with Ctrl it is no access key") << fav << 'f' << int(Qt::ControlModifier) << QByteArray();
    QTest::newRow("another letter") << fav << 'a' << int(Qt::NoModifier) << QByteArray();
    // In a caption "&&" stands for a plain "&", so the B after it is not marked.
    QTest::newRow("&& is no mark") << "Name2=R&&B\r\nCode2=1\r\n"_ba << 'b' << int(Qt::NoModifier) << QByteArray();
    QTest::newRow("the last mark counts") << "Name2=&a&b\r\nCode2=2\r\n"_ba << 'b' << int(Qt::NoModifier) << "2"_ba;
    QTest::newRow("an earlier mark does not") << "Name2=&a&b\r\nCode2=2\r\n"_ba << 'a' << int(Qt::NoModifier) << QByteArray();
    // Name5 comes first in the text, yet button 3 is expected: the number decides, not the order
    // in the file.
    QTest::newRow("lower-numbered button wins") << "Name5=&zz\r\nCode5=5\r\nName3=&Zed\r\nCode3=3\r\n"_ba << 'z'
                                                << int(Qt::NoModifier) << "3"_ba;
    // The character after the "&" is a blank, so the access key is Space. It sends 4 here and not
    // 352, the code Space has without such a caption.
    QTest::newRow("blank key takes Space from OK") << "Name4=&  blank\r\nCode4=4\r\n"_ba << ' ' << int(Qt::NoModifier) << "4"_ba;
    // Unlike a marked letter, a marked blank does not work with Alt held.
    QTest::newRow("blank key only alone") << "Name4=&  blank\r\nCode4=4\r\n"_ba << ' ' << int(Qt::AltModifier) << QByteArray();
    QTest::newRow("a digit") << "Name6=Fav &1\r\nCode6=6\r\n"_ba << '1' << int(Qt::NoModifier) << "6"_ba;
    // clang-format on
}

void TestMainWindow::accessKeys()
{
    // QFETCH makes a local copy, so the replacement below changes this run's text and not the row.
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

void TestMainWindow::screenReadersPressAndPressLong()
{
    // What a screen reader or switch access offers of a button: a press,
    // with the access key as its binding, and a long press, which no key
    // sends.
    RemoteFixture f;
    f.writeSettings(boxSettings(f.receiver.address()) + "[Buttons]\r\nName1=&Fav\r\nCode1=364\r\n");
    f.start();
    QAccessibleActionInterface *fav =
        QAccessible::queryAccessibleInterface(f.child(u"SpeedButton32"_s))->actionInterface();
    QAccessibleActionInterface *ok =
        QAccessible::queryAccessibleInterface(f.child(u"SpeedButton23"_s))->actionInterface();
    QVERIFY(fav && ok);
    const QString press = QAccessibleActionInterface::pressAction();
    QCOMPARE(fav->actionNames(), (QStringList{press, u"Long press"_s}));
    QCOMPARE(fav->keyBindingsForAction(press), QStringList{u"Alt+F"_s});
    // No key sends a long press: an empty binding, which Qt's AT-SPI
    // bridge does not replace by the accelerator, as it does none.
    QCOMPARE(fav->keyBindingsForAction(u"Long press"_s), QStringList{QString()});
    QCOMPARE(ok->keyBindingsForAction(press), QStringList());
    QCOMPARE(ok->keyBindingsForAction(u"Long press"_s), QStringList{QString()});
    fav->doAction(u"Long press"_s);
    QVERIFY(f.settle());
    ok->doAction(press);
    QVERIFY(f.settle());
    ok->doAction(u"Long press"_s);
    QCOMPARE(sent(f), (QList<QByteArray>{"364&type=long", "352", "352&type=long"}));
}

// Without a file the remote has no address, and clicks and keys have to pass without a request, an
// error or a file being created.
void TestMainWindow::noSettingsFileSendsNothing()
{
    RemoteFixture f;
    TForm1 &form = f.start();
    // The display is the label, a line break and the address; with both empty just the break is
    // left.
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
    // Asked straight after the input, without waiting: a request that had been started would still
    // show as busy.
    QVERIFY(!f.client().isBusy());
    QCOMPARE(f.errors, QStringList());
    QCOMPARE(f.readSettings(), QByteArray());  // nothing written either
}

void TestMainWindow::startWhileTheFileIsHeld_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("letGo");  // within the wait

    QTest::newRow("locked, let go within the wait") << u"exclusive"_s << true;
    QTest::newRow("locked past the wait") << u"exclusive"_s << false;
#ifdef _WIN32
    QTest::newRow("open without sharing past the wait") << u"noshare"_s << false;
#endif
}

void TestMainWindow::startWhileTheFileIsHeld()
{
    QFETCH(QString, how);
    QFETCH(bool, letGo);

    // Another program holds the settings file: the window opens with the
    // defaults and goes on painting while the start waits for the file,
    // with no settings dialog to save over what it has not read.
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=Den\r\nIP=192.0.2.9\r\n");
    FileHolder holder(f.settingsPath(), how);
    QVERIFY(holder.held());
    f.start();
    auto *display = f.child<StaticText>(u"StaticText1"_s);
    auto *settings = f.child<QAction>(u"Settings1"_s);
    QCOMPARE(display->text(), u"\n"_s);
    QVERIFY(!settings->isEnabled());
    PaintCounter counter;
    display->installEventFilter(&counter);
    display->update();
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(!settings->isEnabled());

    if (letGo) {
        holder.release();
        QTRY_COMPARE(display->text(), u"Den\n192.0.2.9"_s);
        QCOMPARE(f.errors, QStringList());
    } else {
        // Told, and then the defaults, which "Settings..." does not save
        // over (tst_settingsdialog::openingAfterAStartThatCouldNotRead).
        QTRY_COMPARE_WITH_TIMEOUT(f.errors,
                                  QStringList{u"Unable to read "_s + QDir::toNativeSeparators(f.settingsPath())},
                                  LockRetry::WaitMs + 5000);
        QCOMPARE(display->text(), u"\n"_s);
    }
    QVERIFY(settings->isEnabled());
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), letGo ? u"1 - Den"_s : u"1 - "_s);
}

void TestMainWindow::boxChosenDuringTheStartsWaitStands()
{
    // Box 3 chosen while the start waits for another program's lock: once
    // the file is read, the menu, the display and the commands agree on it.
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=Den\r\nIP=192.0.2.9\r\n[Box3]\r\nLabel=Attic\r\nIP=" + f.receiver.address()
                    + "\r\n");
    FileHolder holder(f.settingsPath(), u"exclusive"_s);
    QVERIFY(holder.held());
    f.start();
    f.child<QAction>(u"N31"_s)->trigger();
    holder.release();
    auto *display = f.child<StaticText>(u"StaticText1"_s);
    QTRY_COMPARE(display->text(), u"Attic\n"_s + QString::fromLatin1(f.receiver.address()));
    QVERIFY(f.child<QAction>(u"N31"_s)->isChecked());
    QVERIFY(!f.child<QAction>(u"N11"_s)->isChecked());
    QCOMPARE(f.child<QAction>(u"N11"_s)->text(), u"1 - Den"_s);
    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    QCOMPARE(sent(f), QList<QByteArray>{"352"});
    QCOMPARE(f.errors, QStringList());
}

void TestMainWindow::boxMenuSelectsTheBox()
{
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nLabel=&Living\r\nIP=192.0.2.1\r\n[Box3]\r\nLabel=Kitchen && hall\r\nIP="
                    + f.receiver.address() + "\r\n[Box4]\r\nLabel=Empty\r\n");
    f.start();
    auto *display = f.child<StaticText>(u"StaticText1"_s);
    QCOMPARE(display->text(), u"&Living\n192.0.2.1"_s);
    QCOMPARE(f.child<QAction>(u"N31"_s)->text(), u"3 - Kitchen && hall"_s);
    // A screen reader says the window's description as it gets the focus:
    // the box the keys go to.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&f.form());
    QCOMPARE(window->text(QAccessible::Description), u"Living\n192.0.2.1"_s);

    QAction *box3 = f.child<QAction>(u"N31"_s);
    for (int i = 0; i < 2; ++i) {  // choosing the checked box again keeps it
        box3->trigger();
        QVERIFY(box3->isChecked());
        QVERIFY(!f.child<QAction>(u"N11"_s)->isChecked());
        QCOMPARE(f.form().settings().currentAddress(), f.receiver.address());
        QCOMPARE(display->text(), u"Kitchen && hall\n"_s + QString::fromLatin1(f.receiver.address()));
        QCOMPARE(window->text(QAccessible::Description),
                 u"Kitchen & hall\n"_s + QString::fromLatin1(f.receiver.address()));
    }
    QTest::mouseClick(f.child(u"SpeedButton4"_s), Qt::LeftButton);
    QCOMPARE(sent(f), QList<QByteArray>{"2"});

    // A box without an address makes the remote silent.
    f.child<QAction>(u"N41"_s)->trigger();
    QTest::mouseClick(f.child(u"SpeedButton4"_s), Qt::LeftButton);
    QVERIFY(!f.client().isBusy());
    QCOMPARE(f.errors, QStringList());
}

// Goes through one failure with the real box and one with the recorder, to check both what the
// user sees and that the client can be used again afterwards.
void TestMainWindow::failureIsShownInAnErrorBox()
{
    RemoteFixture f;
    f.writeSettings(boxSettings("127.0.0.1:" + QByteArray::number(closedLoopbackPort())));
    f.start();
    // The recorder is kept because the second failure, further down, has to land in f.errors
    // again.
    const ErrorSink recorder = replaceErrorSink(nullptr);  // the real message box

    QTest::mouseClick(f.child(u"SpeedButton23"_s), Qt::LeftButton);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QCOMPARE(box->windowTitle(), ApplicationTitle);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // The box ends the sentence with a full stop, while the message recorded at the end of this
    // test has none.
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

namespace {

#ifdef _WIN32
// The pointer moved to a point of the screen, and a click there, as the
// mouse gives them to Windows.
void sendMouse(QPoint at, DWORD buttons)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    // Absolute mouse positions run from 0 to 65535 across the primary monitor whatever its size,
    // so pixels are scaled. On a width of 1024 the last pixel, 1023, becomes 65535 and pixel 512
    // becomes 32799.
    input.mi.dx = LONG((at.x() * 65535) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = LONG((at.y() * 65535) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    // The move is part of each call, so passing 0 as buttons moves the pointer without a click.
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    SendInput(1, &input, sizeof input);
}

QPoint devicePoint(QWidget *widget, QPoint at)
{
    const QPoint global = widget->mapToGlobal(at);
    POINT p = {global.x(), global.y()};
    return QPoint(p.x, p.y);
}
#endif

// What the screen shows of a widget.
[[maybe_unused]] QImage onScreen(QWidget *widget)
{
    // grabWindow() counts from the window's corner, so the widget's place inside its window is
    // needed, not its place on the screen.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    // Reads back the pixels the screen has, where QWidget::grab() would paint the widget anew and
    // hide a stale picture. The fixed format makes two pictures comparable with ==.
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

}  // namespace

void TestMainWindow::buttonSpringsBackAfterAFailure()
{
#ifndef _WIN32
    QSKIP("the window system's own clicks and pixels are Windows' SendInput and BitBlt here");
#else
    // The first click of the run fails and its box is closed, the pointer
    // then away from the window: the button looks as it did before.
    RemoteFixture f;
    f.writeSettings(boxSettings("127.0.0.1:" + QByteArray::number(closedLoopbackPort())));
    TForm1 &form = f.start();
    const ErrorSink recorder = replaceErrorSink(nullptr);  // the real message box
    QWidget *ok = f.child(u"SpeedButton23"_s);
    // Input from SendInput() goes to whatever the system has in front, so the window has to be
    // active before the pointer is used.
    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    QTest::qWait(200);
    const QImage before = onScreen(ok);

    const QPoint centre = devicePoint(ok, ok->rect().center());
    // Moves first and then presses and releases in separate calls, as a hand would, so the button
    // sees the pointer enter before the click.
    sendMouse(centre, 0);
    sendMouse(centre, MOUSEEVENTF_LEFTDOWN);
    sendMouse(centre, MOUSEEVENTF_LEFTUP);
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    // The box has to be on the screen before the position of its OK button is taken; otherwise the
    // click could land beside it.
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTest::qWait(100);
    const QPoint boxOk = devicePoint(box->button(QMessageBox::Ok), box->button(QMessageBox::Ok)->rect().center());
    sendMouse(boxOk, 0);
    sendMouse(boxOk, MOUSEEVENTF_LEFTDOWN);
    sendMouse(boxOk, MOUSEEVENTF_LEFTUP);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    replaceErrorSink(recorder);
    // Takes the pointer off the window, since a button under the pointer may be drawn differently
    // from the picture taken before.
    sendMouse(devicePoint(&form, QPoint(-40, -40)), 0);
    QTRY_VERIFY(form.isActiveWindow());
    QTest::qWait(300);

    // Checks the button's state first and its pixels last: a button can be up again in its state
    // and still be shown pressed on the screen.
    QVERIFY(!qobject_cast<QAbstractButton *>(ok)->isDown());
    QVERIFY(!ok->underMouse());
    QVERIFY(onScreen(ok) == before);
#endif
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
    for (const auto &[key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(&form, key, modifiers);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), form.mapToGlobal(QPoint(0, 0)));
        menu->hide();
    }

    f.child<QAction>(u"Exit1"_s)->trigger();
    QVERIFY(!form.isVisible());
}

// Switches the setting on and off twice and looks at each layer: the menu's check mark, the flags
// in Qt and, through topmost(), the window system.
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
    // Changing flags with setWindowFlags() hides a widget and may recreate its native window, so
    // visibility and size are checked after the switching.
    QVERIFY(form.isVisible());
    QCOMPARE(form.size(), QSize(144, 322));
}

void TestMainWindow::closingEndsAPendingRequestQuietly()
{
    RemoteFixture f;
    // Set before the click, so the request stays open until the remote itself ends it.
    f.receiver.setBehaviour(TestReceiver::NeverAnswer);
    f.writeSettings(boxSettings(f.receiver.address()));
    TForm1 &form = f.start();
    QTest::mouseClick(f.child(u"SpeedButton2"_s), Qt::LeftButton);
    // Waits until the request has reached the receiver; closing earlier would test a connection
    // that had not been used yet.
    QTRY_COMPARE(f.receiver.requests().size(), 1);
    QVERIFY(form.close());
    // Checked without a wait: the client has to be idle as soon as close() returns. The receiver
    // learns of the closed connection a little later, so that check is given time.
    QVERIFY(!f.client().isBusy());
    QTRY_COMPARE(f.receiver.closedByClient(), 1);
    QCOMPARE(f.errors, QStringList());
}

// QTEST_MAIN creates a QApplication, which widgets need; the guiless variant would not do here.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
