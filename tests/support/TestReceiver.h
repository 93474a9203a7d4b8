#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A receiver on 127.0.0.1 for tests: records every request's bytes and
// answers, or misbehaves, as told.
class TestReceiver : public QObject
{
    Q_OBJECT

public:
    enum Behaviour {
        Answer,             // status line, a short header, a small JSON body, close
        ResetAfterRequest,  // reset instead of any reply
        ResetMidReply,      // part of a reply, then reset
        NeverAnswer,        // keep the connection open, say nothing
        CloseSilently,      // close without a reply
        LargeBody,          // a 10 MiB body
        NoHeaderEnd,        // header lines without the empty line, then close
        Garbage,            // binary bytes, then close
        Drip,               // a reply one byte every 50 ms
        // The reply, then only this side of the connection shut;
        // exchangeEnded() once the client has closed its own, having read
        // the whole reply.
        AnswerThenAwaitClose,
    };
    Q_ENUM(Behaviour)

    explicit TestReceiver(QObject *parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    // "127.0.0.1:<port>", as a box address.
    QByteArray address() const;

    void setBehaviour(Behaviour behaviour) { behaviour_ = behaviour; }
    void setStatus(int status) { status_ = status; }

    const QList<QByteArray> &requests() const { return requests_; }
    // The "command=..." part of each request line's target.
    QList<QByteArray> commands() const;
    int connections() const { return connections_; }
    // Connections the client closed before the receiver had answered.
    int closedByClient() const { return closedByClient_; }
    // Bytes of replies written so far, all connections together.
    qint64 bytesSent() const { return bytesSent_; }

signals:
    void requestReceived();
    void exchangeEnded();

private:
    void accept();
    void respond(QTcpSocket *socket);

    QTcpServer server_;
    Behaviour behaviour_ = Answer;
    int status_ = 200;
    QList<QByteArray> requests_;
    int connections_ = 0;
    int closedByClient_ = 0;
    qint64 bytesSent_ = 0;
};

// A closed port on 127.0.0.1: connecting to it is refused.
quint16 closedLoopbackPort();

// Drops a connection with a reset instead of an orderly close.
void resetConnection(QTcpSocket *socket);
// Ends what this side sends; the client's side stays open until it closes.
void shutdownSending(QTcpSocket *socket);
