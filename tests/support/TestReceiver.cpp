#include "TestReceiver.h"

#include <QTcpSocket>
#include <QTimer>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <memory>

TestReceiver::TestReceiver(QObject *parent) : QObject(parent)
{
    if (!server_.listen(QHostAddress::LocalHost))
        qFatal("test receiver cannot listen: %s", qPrintable(server_.errorString()));
    connect(&server_, &QTcpServer::newConnection, this, &TestReceiver::accept);
}

QByteArray TestReceiver::address() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

QList<QByteArray> TestReceiver::commands() const
{
    QList<QByteArray> result;
    for (const QByteArray &request : requests_) {
        const QByteArray line = request.left(request.indexOf("\r\n"));
        const qsizetype at = line.indexOf("command=");
        result << (at < 0 ? QByteArray() : line.mid(at + 8, line.lastIndexOf(' ') - at - 8));
    }
    return result;
}

void TestReceiver::accept()
{
    struct Connection {
        QByteArray received;
        bool answered = false;
    };
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        ++connections_;
        auto state = std::make_shared<Connection>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] {
            const bool complete = state->received.contains("\r\n\r\n");
            state->received.append(socket->readAll());
            if (!complete && state->received.contains("\r\n\r\n")) {
                requests_ << state->received;
                emit requestReceived();
                respond(socket);
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, state](qint64 bytes) {
            state->answered = true;
            bytesSent_ += bytes;
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, state] {
            if (!state->answered && behaviour_ == NeverAnswer)
                ++closedByClient_;
            if (state->answered && behaviour_ == AnswerThenAwaitClose)
                emit exchangeEnded();
            socket->deleteLater();
        });
    }
}

void TestReceiver::respond(QTcpSocket *socket)
{
    const QByteArray header =
        "HTTP/1.0 " + QByteArray::number(status_) + " Status\r\nContent-Type: application/json\r\n\r\n";
    const QByteArray body = "{\"result\": true}";
    switch (behaviour_) {
    case Answer:
        socket->write(header + body);
        socket->disconnectFromHost();
        break;
    case ResetAfterRequest: resetConnection(socket); break;
    case ResetMidReply:
        socket->write(header);
        socket->flush();
        QTimer::singleShot(50, socket, [socket] { resetConnection(socket); });
        break;
    case NeverAnswer: break;
    case CloseSilently: socket->disconnectFromHost(); break;
    case LargeBody:
        socket->write(header + QByteArray(10 * 1024 * 1024, 'x'));
        socket->disconnectFromHost();
        break;
    case NoHeaderEnd:
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n");
        socket->disconnectFromHost();
        break;
    case Garbage: {
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 131 + 7) & 0xFF);
        socket->write(noise);
        socket->disconnectFromHost();
        break;
    }
    case Drip: {
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        const QByteArray reply = header + body;
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, reply] {
            socket->write(reply.mid(*sent, 1));
            if (++*sent == reply.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(50);
        break;
    }
    case AnswerThenAwaitClose:
        socket->write(header + body);
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                shutdownSending(socket);
        });
        break;
    }
}

quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void shutdownSending(QTcpSocket *socket)
{
#ifdef _WIN32
    ::shutdown(socket->socketDescriptor(), SD_SEND);
#else
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

void resetConnection(QTcpSocket *socket)
{
    struct linger hard = {1, 0};
    setsockopt(socket->socketDescriptor(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard), sizeof hard);
    socket->abort();
}
