#include "desktop/RemoteLook.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "support/RemoteFixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TestHelpAbout : public QObject
{
    Q_OBJECT

private slots:
    void helpShowsTheKeys();
    void escapeClosesHelpAndSendsNothing();
    void aboutLayout();
    void aboutCloses_data();
    void aboutCloses();
    void webLabelOpensTheHomePage();
};

void TestHelpAbout::helpShowsTheKeys()
{
    RemoteFixture f;
    f.start();
    QPointer<QWidget> help = f.open<TForm3>(u"Help1"_s);
    QVERIFY(help);
    const QStringList lines = {u"- Long Press: Ctrl + click"_s, u"- Up/Down/Left/Right: Cursor keys"_s,
                               u"- OK: Enter, Space"_s, u"- EXIT: Esc"_s};
    for (int i = 0; i < lines.size(); ++i) {
        auto *label = help->findChild<QLabel *>(u"Label%1"_s.arg(i + 1));
        QCOMPARE(label->text(), lines[i]);
        QCOMPARE(label->pos(), QPoint(8, 8 + 24 * i));
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    }
    help->close();
    QVERIFY(RemoteFixture::closed(help));  // the close box
}

void TestHelpAbout::escapeClosesHelpAndSendsNothing()
{
    RemoteFixture f;
    f.writeSettings("[Box1]\r\nIP=" + f.receiver.address() + "\r\n");
    f.start();
    QPointer<QWidget> help = f.open<TForm3>(u"Help1"_s);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Left, Qt::Key_A})
        QTest::keyClick(help, key);
    QVERIFY(!help.isNull());
    QTest::keyClick(help, Qt::Key_Escape);
    QVERIFY(RemoteFixture::closed(help));
    QVERIFY(!f.client().isBusy());  // a command would still wait for its reply
    QCOMPARE(f.receiver.connections(), 0);
}

void TestHelpAbout::aboutLayout()
{
    RemoteFixture f;
    f.start();
    QPointer<QWidget> about = f.open<TForm4>(u"About1"_s);
    QVERIFY(about);
    const QList<std::pair<const char *, QRect>> controls = {
        {"Label1", QRect(4, 4, 224, 17)},    {"Bevel1", QRect(4, 39, 224, 3)},    {"Image1", QRect(4, 46, 100, 100)},
        {"Label2", QRect(112, 48, 116, 17)}, {"Label4", QRect(112, 72, 116, 17)}, {"Label3", QRect(112, 96, 116, 17)},
        {"Button1", QRect(134, 120, 75, 25)}};
    for (const auto &[name, geometry] : controls)
        QCOMPARE(about->findChild<QWidget *>(QString::fromLatin1(name))->geometry(), geometry);
    QCOMPARE(about->findChild<QLabel *>(u"Label1"_s)->text(), u"Vexaro Remote Control V1.0"_s);
    QVERIFY(about->findChild<QLabel *>(u"Label4"_s)->text().endsWith(u"example.com"_s));
    QVERIFY(about->findChild<QLabel *>(u"Label3"_s)->text().endsWith(u"@example.com"_s));
    QCOMPARE(QApplication::focusWidget(), about->findChild<QWidget *>(u"Button1"_s));

    // 16 grey levels on a near-white ground, which stands out from the
    // button face around it.
    auto *image = about->findChild<QLabel *>(u"Image1"_s);
    const QImage picture = image->pixmap().toImage();
    QSet<int> levels;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            levels << qRed(p);
        }
    }
    QVERIFY(levels.size() <= 16);
    QCOMPARE(picture.pixel(0, 0), qRgb(252, 252, 252));
    QVERIFY(qGray(about->palette().color(QPalette::Window).rgb()) < 248);
    QVERIFY(!QAccessible::queryAccessibleInterface(image)->text(QAccessible::Name).isEmpty());
}

void TestHelpAbout::aboutCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << u"esc"_s;
    QTest::newRow("Enter") << u"enter"_s;
    QTest::newRow("Ok") << u"ok"_s;
    QTest::newRow("close box") << u"close"_s;
}

void TestHelpAbout::aboutCloses()
{
    QFETCH(QString, how);
    RemoteFixture f;
    f.start();
    QPointer<QWidget> about = f.open<TForm4>(u"About1"_s);
    QWidget *ok = about->findChild<QWidget *>(u"Button1"_s);
    if (how == u"esc")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else if (how == u"enter")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    else if (how == u"ok")
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        about->close();
    QVERIFY(RemoteFixture::closed(about));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestHelpAbout::webLabelOpensTheHomePage()
{
    QList<QUrl> opened;
    const TForm4::UrlOpener browser = TForm4::replaceUrlOpener([&](const QUrl &url) { opened << url; });
    RemoteFixture f;
    f.start();
    QPointer<QWidget> about = f.open<TForm4>(u"About1"_s);
    auto *web = about->findChild<QLabel *>(u"Label4"_s);
    QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(web, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl(u"http://"_s + web->text())});
    QVERIFY(!about.isNull() && about->isVisible());  // the window stays open

    // A screen reader's user finds a link, and presses it.
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(web);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), u"www.example.com"_s);
    QVERIFY(link->actionInterface());
    QCOMPARE(link->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(opened.size(), 2);
    opened.removeLast();

    // By keyboard: Tab reaches the maker, the link and the e-mail, in
    // the order they stand, so a screen reader reads each; Enter and Space
    // open the link; Enter still presses "Ok" wherever else the focus is.
    QWidget *ok = about->findChild<QWidget *>(u"Button1"_s);
    QWidget *maker = about->findChild<QWidget *>(u"Label2"_s);
    QWidget *mail = about->findChild<QWidget *>(u"Label3"_s);
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), maker);
    QTest::keyClick(maker, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), web);
    QTest::keyClick(web, Qt::Key_Return);
    QTest::keyClick(web, Qt::Key_Space);
    QCOMPARE(opened.size(), 3);
    QVERIFY(!about.isNull());
    QTest::keyClick(web, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), mail);
    QTest::keyClick(mail, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), ok);
    QTest::keyClick(ok, Qt::Key_Return);
    QVERIFY(RemoteFixture::closed(about));
    TForm4::replaceUrlOpener(browser);
}

QTEST_MAIN(TestHelpAbout)
#include "tst_helpabout.moc"
