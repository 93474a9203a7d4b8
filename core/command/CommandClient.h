#pragma once

#include "SocketLayer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

// Looks a host name up and calls done with its addresses (empty when the
// lookup fails), later, on the thread's event loop, unless context is gone.
using HostResolver =
    std::function<void(const QString &host, QObject *context, std::function<void(const QList<QHostAddress> &)> done)>;

// The remote's HTTP client: one GET at a time, each over a connection of its
// own, driven by the event loop so the window never waits. The reply is
// read to the end of the stream and dropped. The outcome of every exchange
// is one signal: finished() or failed(message), the message worded for the
// user.
class CommandClient : public QObject
{
    Q_OBJECT

public:
    // Throws RemoteError when the system's sockets cannot be set up.
    explicit CommandClient(QObject *parent = nullptr);
    ~CommandClient() override;

    void setResolver(HostResolver resolver);

    // Starts a GET of a full "http://host[:port]/target" URL. A GET while
    // another is in progress ends that one and fails with "Already connected".
    void get(const QByteArray &url);

    // Drops the connection in progress, if any, without a signal.
    void disconnectFromHost();

    bool isBusy() const { return stage_ != Stage::Idle; }

    // A lookup cannot be cancelled: one dropped by disconnectFromHost() or
    // a further command runs on until the system answers.
    bool lookupRunning() const { return lookupsRunning_ > 0; }

signals:
    void finished();
    void failed(const QString &message);

private:
    enum class Stage { Idle, Resolving, Connecting, Sending, Receiving };

    void resolved(quint64 exchange, const QList<QHostAddress> &addresses);
    void connectTo(quint32 address);
    void connectionReady();
    void sendPending();
    void receive();
    void finish();
    void fail(const QString &message);
    void failSocket(int error);
    void closeConnection();

    Stage stage_ = Stage::Idle;
    quint64 exchange_ = 0;  // tells a stale lookup answer from the current one
    int lookupsRunning_ = 0;
    HostResolver resolver_;
    quint16 port_ = 0;
    QByteArray unsent_;
    QSocketNotifier *readNotifier_;
    QSocketNotifier *writeNotifier_;
    socketlayer::Handle handle_ = socketlayer::NoHandle;
};
