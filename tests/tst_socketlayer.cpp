// The platform's sockets as the client drives them: how a connection
// attempt ends, and the Windows Sockets numbers and texts of its errors.
#include "command/SocketLayer.h"
#include "support/TestReceiver.h"
#include "support/Wine.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSocketLayer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so each test can count
    // on startUp() having returned 0.
    void initTestCase();
    void connectionAttemptEnds_data();
    void connectionAttemptEnds();
    void resetSeenByRecv();
    void errorTexts_data();
    void errorTexts();
};

void TestSocketLayer::initTestCase()
{
    QCOMPARE(socketlayer::startUp(), 0);
}

void TestSocketLayer::connectionAttemptEnds_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("error");  // of the attempt once it has ended

    QTest::newRow("accepted") << true << 0;
    QTest::newRow("refused") << false << socketlayer::ConnectionRefused;
}

void TestSocketLayer::connectionAttemptEnds()
{
    QFETCH(bool, listening);
    QFETCH(int, error);

    TestReceiver receiver;
    // The receiver exists in both rows, but only the accepted one uses its port; the refused one
    // needs a port where nothing listens.
    const quint16 port = listening ? receiver.port() : closedLoopbackPort();
    int openError = 0;
    const socketlayer::Handle handle = socketlayer::openStream(openError);
    QVERIFY2(handle != socketlayer::NoHandle, qPrintable(QString::number(openError)));

    // A non-blocking attempt ends at once or later; either way it is seen
    // as ended (on Windows, a refusal through select's exception set) and
    // its error read from the socket.
    int startError = 0;
    const socketlayer::ConnectStart start = socketlayer::beginConnect(handle, 0x7F000001, port, startError);
    // Stands if the attempt has already ended; a pending one replaces it below with the error read
    // from the socket.
    int got = startError;
    if (start == socketlayer::ConnectStart::Pending) {
        const QDeadlineTimer deadline(10000);
        while (!socketlayer::connectEnded(handle) && !deadline.hasExpired())
            QTest::qWait(1);
        // Asked once more after the loop, which also ends when the ten seconds are over, so that a
        // timeout fails here and not as a wrong error number.
        QVERIFY(socketlayer::connectEnded(handle));
        got = socketlayer::connectError(handle);
    }
    // Closed before the comparison, since a failing QCOMPARE leaves the function at once.
    socketlayer::closeHandle(handle);
    QCOMPARE(got, error);
}

void TestSocketLayer::resetSeenByRecv()
{
    TestReceiver receiver;
    receiver.setBehaviour(TestReceiver::ResetAfterRequest);
    int error = 0;
    const socketlayer::Handle handle = socketlayer::openStream(error);
    QVERIFY(handle != socketlayer::NoHandle);
    socketlayer::beginConnect(handle, 0x7F000001, receiver.port(), error);
    QTRY_VERIFY(socketlayer::connectEnded(handle));
    QCOMPARE(socketlayer::connectError(handle), 0);
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    // sizeof counts the literal's closing NUL, which is not sent: 19 - 1 = 18 bytes. All of them
    // must go out in this one call.
    QCOMPARE(socketlayer::sendSome(handle, request, sizeof request - 1, error), long(sizeof request - 1));

    // The receiver resets the connection once it has the request.
    char buffer[64];
    long n = -1;
    const QDeadlineTimer deadline(10000);
    // The socket does not block, so WouldBlock only means that nothing has arrived yet. Data, an
    // orderly end or another error stops the loop, and the checks below judge which it was.
    do {
        QTest::qWait(1);
        n = socketlayer::receiveSome(handle, buffer, sizeof buffer, error);
    } while (n < 0 && error == socketlayer::WouldBlock && !deadline.hasExpired());
    socketlayer::closeHandle(handle);
    // Under Wine the comparison of n is expected to fail, and Abort then ends the test there, so
    // the error number is not compared. Should n be -1 after all, the unexpected pass is reported
    // as a failure.
    if (runningUnderWine())
        QEXPECT_FAIL("", "Wine's server clears the reset while reporting FD_CLOSE; recv() then reads an orderly end",
                     Abort);
    QCOMPARE(n, -1L);
    QCOMPARE(error, socketlayer::ConnectionReset);
}

void TestSocketLayer::errorTexts_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("reset") << 10054 << u"Connection reset by peer"_s;
    QTest::newRow("refused") << 10061 << u"Connection refused"_s;
    QTest::newRow("timed out") << 10060 << u"Connection timed out"_s;
    QTest::newRow("host not found") << 11001 << u"Host not found"_s;
    // A number without a text of its own is still named in the result.
    QTest::newRow("unknown") << 12345 << u"Unknown Error No. 12345"_s;
}

void TestSocketLayer::errorTexts()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(socketlayer::errorText(number)), text);
}

QTEST_GUILESS_MAIN(TestSocketLayer)
#include "tst_socketlayer.moc"
