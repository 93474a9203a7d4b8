#include "command/CommandUrl.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCommandUrl : public QObject
{
    Q_OBJECT

private slots:
    void url_data();
    void url();
    void split_data();
    void split();
    void dottedIPv4_data();
    void dottedIPv4();
    void controlCharacters();
    void request();
};

void TestCommandUrl::url_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("longPress");
    QTest::addColumn<QByteArray>("url");

    QTest::newRow("long press") << "192.168.1.10"_ba << 352 << true
                                << "http://192.168.1.10/api/remotecontrol?command=352&type=long"_ba;
    QTest::newRow("plain") << "192.168.1.10"_ba << 105 << false << "http://192.168.1.10/api/remotecontrol?command=105"_ba;
    QTest::newRow("zero") << "box"_ba << 0 << false << "http://box/api/remotecontrol?command=0"_ba;
    QTest::newRow("negative") << "box"_ba << -1 << false << "http://box/api/remotecontrol?command=-1"_ba;
    QTest::newRow("address verbatim") << "a b:8080/x?"_ba << 7 << false << "http://a b:8080/x?/api/remotecontrol?command=7"_ba;
    // clang-format on
}

void TestCommandUrl::url()
{
    QFETCH(QByteArray, address);
    QFETCH(int, code);
    QFETCH(bool, longPress);
    QFETCH(QByteArray, url);
    QCOMPARE(commandUrl(address, code, longPress), url);
}

void TestCommandUrl::split_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("portValid");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("target");

    const QByteArray target = "/api/remotecontrol?command=352"_ba;
    QTest::newRow("no port") << "192.168.1.10"_ba << "192.168.1.10"_ba << true << 80 << target;
    QTest::newRow("port") << "192.168.1.10:8080"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("second colon ends the port") << "192.168.1.10:8080:1"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("hex port") << "192.168.1.10:$1F90"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("0x port") << "192.168.1.10:0x1f90"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("blank before port") << "192.168.1.10: 8080"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("low 16 bits") << "192.168.1.10:73616"_ba << "192.168.1.10"_ba << true << 8080 << target;
    QTest::newRow("negative port") << "192.168.1.10:-1"_ba << "192.168.1.10"_ba << true << 65535 << target;
    QTest::newRow("host name") << "receiver.local:81"_ba << "receiver.local"_ba << true << 81 << target;
    QTest::newRow("letters") << "192.168.1.10:abc"_ba << "192.168.1.10"_ba << false << 0 << target;
    QTest::newRow("empty port") << "192.168.1.10:"_ba << "192.168.1.10"_ba << false << 0 << target;
    QTest::newRow("path in address") << "box:81/sub"_ba << "box"_ba << true << 81 << "/sub" + target;
    const QByteArray longPath = "/" + QByteArray(300, 'p');
    QTest::newRow("target cut to 256") << "box" + longPath << "box"_ba << true << 80 << longPath.left(256);
    // clang-format on
}

void TestCommandUrl::split()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, host);
    QFETCH(bool, portValid);
    QFETCH(int, port);
    QFETCH(QByteArray, target);

    const UrlParts parts = splitUrl(commandUrl(address, 352, false));
    QCOMPARE(parts.host, host);
    QCOMPARE(parts.target, target);
    const std::optional<quint16> got = portOf(parts);
    QCOMPARE(got.has_value(), portValid);
    if (portValid)
        QCOMPARE(int(*got), port);
}

void TestCommandUrl::dottedIPv4_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("dotted");
    QTest::addColumn<quint32>("address");

    QTest::newRow("plain") << "192.168.1.10"_ba << true << 0xC0A8010Au;
    QTest::newRow("loopback") << "127.0.0.1"_ba << true << 0x7F000001u;
    QTest::newRow("all zero") << "0.0.0.0"_ba << true << 0u;
    QTest::newRow("name") << "localhost"_ba << false << 0u;
    QTest::newRow("three parts") << "127.0.1"_ba << false << 0u;
    QTest::newRow("five parts") << "1.2.3.4.5"_ba << false << 0u;
    QTest::newRow("too big") << "256.1.1.1"_ba << false << 0u;
    QTest::newRow("four digits") << "0001.1.1.1"_ba << false << 0u;
    QTest::newRow("trailing dot") << "1.2.3.4."_ba << false << 0u;
    QTest::newRow("empty") << ""_ba << false << 0u;
}

void TestCommandUrl::dottedIPv4()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, dotted);
    QFETCH(quint32, address);

    const std::optional<quint32> got = parseDottedIPv4(host);
    QCOMPARE(got.has_value(), dotted);
    if (dotted)
        QCOMPARE(*got, address);
}

void TestCommandUrl::controlCharacters()
{
    QVERIFY(!hasControlCharacter("192.168.1.10:8080 /x~"));
    for (const char c : {'\r', '\n', '\0', '\t', '\x1f', '\x7f'})
        QVERIFY2(hasControlCharacter(QByteArray("a") + c + "b"), QByteArray::number(int(c)));
}

void TestCommandUrl::request()
{
    QCOMPARE(requestBytes("/api/remotecontrol?command=352&type=long", "192.168.1.10"),
             "GET /api/remotecontrol?command=352&type=long HTTP/1.0\r\nHost: 192.168.1.10\r\n\r\n"_ba);
}

QTEST_GUILESS_MAIN(TestCommandUrl)
#include "tst_commandurl.moc"
