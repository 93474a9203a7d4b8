#include "command/CommandClient.h"
#include "command/CommandUrl.h"
#include "support/TestReceiver.h"
#include "support/Wine.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Whether the system answers a lookup of localhost itself, from its hosts
// file, without asking a name server. Windows answers it itself; Wine asks
// the Unix side, whose hosts file it shows as Z:.
bool localhostIsLocal()
{
    QString path = u"/etc/hosts"_s;
#ifdef _WIN32
    if (!runningUnderWine())
        return true;
    path = u"Z:/etc/hosts"_s;
#endif
    QFile hosts(path);
    if (!hosts.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression line(u"^\\s*127\\.[0-9.]+\\s.*\\blocalhost\\b"_s,
                                         QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(hosts.readAll())).hasMatch();
}

struct Outcome {
    bool finished = false;
    QString failure;  // empty when finished
};

// Runs one GET to its end on the event loop.
Outcome exchange(CommandClient &client, const QByteArray &url)
{
    QSignalSpy finished(&client, &CommandClient::finished);
    QSignalSpy failed(&client, &CommandClient::failed);
    client.get(url);
    (void)QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 10000);
    Outcome o;
    o.finished = !finished.isEmpty();
    if (!failed.isEmpty())
        o.failure = failed.first().first().toString();
    return o;
}

QByteArray url(const QByteArray &address, qint32 code = 352, bool longPress = false)
{
    return commandUrl(address, code, longPress);
}

// Answers every lookup, later, with the given addresses.
HostResolver fixedResolver(QList<QHostAddress> addresses, QStringList *asked = nullptr)
{
    return [addresses, asked](const QString &host, QObject *context,
                              std::function<void(const QList<QHostAddress> &)> done) {
        if (asked)
            *asked << host;
        QTimer::singleShot(0, context, [addresses, done] { done(addresses); });
    };
}

}  // namespace

class TestCommandClient : public QObject
{
    Q_OBJECT

private slots:
    void requestOnTheWire_data();
    void requestOnTheWire();
    void hostNameIsLookedUp();
    void repliesEndQuietly_data();
    void repliesEndQuietly();
    void failures_data();
    void failures();
    void nothingSentForBadAddresses_data();
    void nothingSentForBadAddresses();
    void nextCommandEndsAPendingOne();
    void disconnectDropsPendingRequest();
    void droppedLookupRunsOn();
};

void TestCommandClient::requestOnTheWire_data()
{
    QTest::addColumn<QByteArray>("portSuffix");  // %1 is the receiver's port
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("longPress");
    QTest::addColumn<QByteArray>("target");

    // The bytes on the wire; codes and ports as the URL gives them are
    // tst_commandurl's rows.
    QTest::newRow("long press") << ":%1"_ba << 352 << true << "/api/remotecontrol?command=352&type=long"_ba;
    QTest::newRow("plain") << ":%1"_ba << 105 << false << "/api/remotecontrol?command=105"_ba;
}

void TestCommandClient::requestOnTheWire()
{
    QFETCH(QByteArray, portSuffix);
    QFETCH(int, code);
    QFETCH(bool, longPress);
    QFETCH(QByteArray, target);

    TestReceiver receiver;
    const quint16 port = receiver.port();
    QByteArray address = "127.0.0.1" + portSuffix;
    address.replace("%1", QByteArray::number(port));

    CommandClient client;
    const Outcome o = exchange(client, url(address, code, longPress));
    QVERIFY2(o.finished, qPrintable(o.failure));
    // The host line carries the host without the port.
    const QByteArray request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    QCOMPARE(receiver.requests(), QList<QByteArray>{request});
    QVERIFY(!client.isBusy());
}

void TestCommandClient::hostNameIsLookedUp()
{
    TestReceiver receiver;
    const QByteArray port = QByteArray::number(receiver.port());

    // The real lookup, where the system answers it locally: localhost in
    // /etc/hosts. Elsewhere it would go to a name server.
    CommandClient client;
    Outcome o;
    if (localhostIsLocal()) {
        o = exchange(client, url("localhost:" + port));
        QVERIFY2(o.finished, qPrintable(o.failure));
        QVERIFY(receiver.requests().last().contains("\r\nHost: localhost\r\n"));
    } else {
        qInfo("no /etc/hosts line for localhost here: the real lookup is left out, as it would ask a name server");
    }

    // The first IPv4 answer is used; IPv6 answers are passed over.
    const qsizetype earlier = receiver.requests().size();
    QStringList asked;
    client.setResolver(
        fixedResolver({QHostAddress(u"::1"_s), QHostAddress::LocalHost, QHostAddress(u"10.9.9.9"_s)}, &asked));
    o = exchange(client, url("receiver.example:" + port));
    QVERIFY2(o.finished, qPrintable(o.failure));
    QCOMPARE(asked, QStringList{u"receiver.example"_s});
    QCOMPARE(receiver.requests().size(), earlier + 1);
    QVERIFY(receiver.requests().last().contains("\r\nHost: receiver.example\r\n"));
}

void TestCommandClient::repliesEndQuietly_data()
{
    QTest::addColumn<TestReceiver::Behaviour>("behaviour");
    QTest::addColumn<int>("status");

    QTest::newRow("200") << TestReceiver::Answer << 200;
    QTest::newRow("401") << TestReceiver::Answer << 401;
    QTest::newRow("404") << TestReceiver::Answer << 404;
    QTest::newRow("500") << TestReceiver::Answer << 500;
    QTest::newRow("302 is not followed") << TestReceiver::Answer << 302;
    QTest::newRow("close without reply") << TestReceiver::CloseSilently << 200;
    QTest::newRow("10 MiB body") << TestReceiver::LargeBody << 200;
    QTest::newRow("no end of header") << TestReceiver::NoHeaderEnd << 200;
    QTest::newRow("binary garbage") << TestReceiver::Garbage << 200;
}

void TestCommandClient::repliesEndQuietly()
{
    QFETCH(TestReceiver::Behaviour, behaviour);
    QFETCH(int, status);

    TestReceiver receiver;
    receiver.setBehaviour(behaviour);
    receiver.setStatus(status);
    CommandClient client;
    const Outcome o = exchange(client, url(receiver.address()));
    QVERIFY2(o.finished, qPrintable(o.failure));
    QCOMPARE(receiver.requests().size(), 1);
    QCOMPARE(receiver.connections(), 1);  // no redirect, no retry

    receiver.setBehaviour(TestReceiver::Answer);
    const Outcome next = exchange(client, url(receiver.address()));
    QVERIFY2(next.finished, qPrintable(next.failure));
}

void TestCommandClient::failures_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("address");  // %1 is the receiver's port, %c a closed one
    QTest::addColumn<TestReceiver::Behaviour>("behaviour");
    QTest::addColumn<QString>("message");

    QTest::newRow("refused") << "127.0.0.1:%c"_ba << TestReceiver::Answer << u"Connection Failed"_s;
    QTest::newRow("reset before the reply") << "127.0.0.1:%1"_ba << TestReceiver::ResetAfterRequest
                                            << u"10054:Connection reset by peer"_s;
    QTest::newRow("reset during the reply") << "127.0.0.1:%1"_ba << TestReceiver::ResetMidReply
                                            << u"10054:Connection reset by peer"_s;
    QTest::newRow("all-zero address") << "0.0.0.0:%1"_ba << TestReceiver::Answer << u"Null Remote Address"_s;
    // clang-format on
}

void TestCommandClient::failures()
{
    QFETCH(QByteArray, address);
    QFETCH(TestReceiver::Behaviour, behaviour);
    QFETCH(QString, message);

    TestReceiver receiver;
    receiver.setBehaviour(behaviour);
    address.replace("%1", QByteArray::number(receiver.port())).replace("%c", QByteArray::number(closedLoopbackPort()));
    CommandClient client;
    const Outcome o = exchange(client, url(address));
    if (message.startsWith(u"10054:"_s) && runningUnderWine()) {
        // Windows' recv() fails with WSAECONNRESET once a peer has reset
        // ("The virtual circuit was reset by the remote side executing a
        // hard or abortive close", recv's documentation). Wine's server
        // takes the reset in its own poll, through SO_ERROR, to report
        // FD_CLOSE, which clears it on the Linux socket: recv() then reads
        // a quiet end of stream (see tst_socketlayer::resetSeenByRecv).
        QEXPECT_FAIL("", "Wine reads a reset peer as an orderly close", Continue);
    }
    QCOMPARE(o.failure, message);
    QVERIFY(!client.isBusy());

    // The next command starts afresh.
    receiver.setBehaviour(TestReceiver::Answer);
    const Outcome next = exchange(client, url(receiver.address()));
    QVERIFY2(next.finished, qPrintable(next.failure));
}

void TestCommandClient::nothingSentForBadAddresses_data()
{
    // clang-format off
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("lookupFails");

    QTest::newRow("letters for a port") << "127.0.0.1:abc"_ba << u"'abc' is not a valid integer value"_s << false;
    QTest::newRow("empty port") << "127.0.0.1:"_ba << u"'' is not a valid integer value"_s << false;
    QTest::newRow("CR LF in address") << "127.0.0.1\r\nX-Injected: 1"_ba << u"The address holds a control character"_s << false;
    QTest::newRow("NUL in path") << QByteArray("127.0.0.1/a\0b", 13) << u"The address holds a control character"_s << false;
    QTest::newRow("empty host") << ":80"_ba << u"Null Remote Address"_s << false;
    QTest::newRow("unknown name") << "no-such-receiver"_ba << u"Null Remote Address"_s << true;
    // clang-format on
}

void TestCommandClient::nothingSentForBadAddresses()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, message);
    QFETCH(bool, lookupFails);

    CommandClient client;
    QStringList asked;
    client.setResolver(fixedResolver({}, &asked));
    const Outcome o = exchange(client, url(address));
    QCOMPARE(o.failure, message);
    QCOMPARE(asked.size(), lookupFails ? 1 : 0);
    QVERIFY(!client.isBusy());
}

void TestCommandClient::nextCommandEndsAPendingOne()
{
    TestReceiver receiver;
    receiver.setBehaviour(TestReceiver::NeverAnswer);
    CommandClient client;
    QSignalSpy failed(&client, &CommandClient::failed);
    QSignalSpy finished(&client, &CommandClient::finished);

    client.get(url(receiver.address(), 103));
    QTRY_COMPARE(receiver.requests().size(), 1);
    QVERIFY(client.isBusy());

    client.get(url(receiver.address(), 108));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Already connected"_s);
    QVERIFY(!client.isBusy());
    QTRY_COMPARE(receiver.closedByClient(), 1);

    receiver.setBehaviour(TestReceiver::Answer);
    const Outcome o = exchange(client, url(receiver.address(), 106));
    QVERIFY2(o.finished, qPrintable(o.failure));
    QCOMPARE(receiver.commands(), (QList<QByteArray>{"103", "106"}));
    QCOMPARE(finished.size(), 1);
}

void TestCommandClient::disconnectDropsPendingRequest()
{
    TestReceiver receiver;
    receiver.setBehaviour(TestReceiver::NeverAnswer);
    CommandClient client;
    QSignalSpy failed(&client, &CommandClient::failed);
    client.get(url(receiver.address()));
    QTRY_COMPARE(receiver.requests().size(), 1);

    client.disconnectFromHost();
    QVERIFY(!client.isBusy());
    QTRY_COMPARE(receiver.closedByClient(), 1);
    client.disconnectFromHost();  // nothing open: nothing happens
    QCOMPARE(failed.size(), 0);
}

void TestCommandClient::droppedLookupRunsOn()
{
    // A lookup answered only when the test says so, as a hanging one.
    std::function<void(const QList<QHostAddress> &)> answer;
    CommandClient client;
    client.setResolver([&](const QString &, QObject *, std::function<void(const QList<QHostAddress> &)> done) {
        answer = std::move(done);
    });
    client.get(url("receiver.example"));
    QVERIFY(client.isBusy() && client.lookupRunning());
    client.disconnectFromHost();
    QVERIFY(!client.isBusy());
    QVERIFY(client.lookupRunning());  // dropped, not ended

    QSignalSpy failed(&client, &CommandClient::failed);
    answer({});
    QVERIFY(!client.lookupRunning());
    QCOMPARE(failed.size(), 0);  // the late answer of a dropped lookup is ignored
}

QTEST_GUILESS_MAIN(TestCommandClient)
#include "tst_commandclient.moc"
