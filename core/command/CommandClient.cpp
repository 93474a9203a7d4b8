#include "CommandClient.h"

#include "CommandUrl.h"
#include "RemoteError.h"
#include "Text8.h"

#include <QHostInfo>
#include <QSocketNotifier>

namespace {

// Reading gives the event loop back after this much, so a receiver that
// floods us cannot starve the window.
constexpr int ReadChunk = 16 * 1024;
constexpr int ChunksPerWakeUp = 16;

bool isConnectFailure(int error)
{
    switch (error) {
    case socketlayer::ConnectionRefused:
    case socketlayer::NetworkUnreachable:
    case socketlayer::HostUnreachable:
    case socketlayer::TimedOut: return true;
    default: return false;
    }
}

QString socketMessage(int error)
{
    return QString::number(error) + QLatin1Char(':') + QString::fromStdString(socketlayer::errorText(error));
}

const QString ConnectionFailed = QStringLiteral("Connection Failed");
const QString NullRemoteAddress = QStringLiteral("Null Remote Address");

// The system's own lookup, which the client uses unless a test gives it another.
HostResolver systemResolver()
{
    return [](const QString &host, QObject *context, std::function<void(const QList<QHostAddress> &)> done) {
        QHostInfo::lookupHost(host, context, [done](const QHostInfo &info) {
            done(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    };
}

}  // namespace

CommandClient::CommandClient(QObject *parent)
    : QObject(parent), resolver_(systemResolver()), readNotifier_(new QSocketNotifier(QSocketNotifier::Read, this)),
      writeNotifier_(new QSocketNotifier(QSocketNotifier::Write, this))
{
    static const int startUpError = socketlayer::startUp();
    if (startUpError != 0)
        throw RemoteError(socketMessage(startUpError));
    // One set of notifiers for the whole run, handed each connection's
    // socket. A connection attempt ends, either way, as the socket becomes
    // writable (on Windows the event loop maps FD_CONNECT to the write
    // notifier).
    connect(readNotifier_, &QSocketNotifier::activated, this, &CommandClient::receive);
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
        if (stage_ == Stage::Connecting)
            connectionReady();
        else
            sendPending();
    });
}

CommandClient::~CommandClient()
{
    closeConnection();
}

void CommandClient::setResolver(HostResolver resolver)
{
    resolver_ = std::move(resolver);
}

void CommandClient::get(const QByteArray &url)
{
    if (isBusy()) {
        closeConnection();
        emit failed(QStringLiteral("Already connected"));
        return;
    }

    const Request request = requestFor(url);
    if (!request.failure.isEmpty()) {
        emit failed(request.failure);
        return;
    }
    port_ = request.port;
    unsent_ = request.bytes;
    ++exchange_;
    if (request.address) {
        connectTo(*request.address);
        return;
    }
    stage_ = Stage::Resolving;
    const quint64 exchange = exchange_;
    ++lookupsRunning_;
    resolver_(textFromBytes(request.host), this, [this, exchange](const QList<QHostAddress> &addresses) {
        --lookupsRunning_;
        resolved(exchange, addresses);
    });
}

void CommandClient::resolved(quint64 exchange, const QList<QHostAddress> &addresses)
{
    if (exchange != exchange_ || stage_ != Stage::Resolving)
        return;
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            connectTo(a.toIPv4Address());
            return;
        }
    }
    fail(NullRemoteAddress);
}

void CommandClient::connectTo(quint32 address)
{
    if (address == 0) {
        fail(NullRemoteAddress);
        return;
    }
    int error = 0;
    handle_ = socketlayer::openStream(error);
    if (handle_ == socketlayer::NoHandle) {
        failSocket(error);
        return;
    }
    const QSocketDescriptor descriptor(static_cast<qintptr>(handle_));
    for (QSocketNotifier *n : {readNotifier_, writeNotifier_})
        n->setSocket(descriptor);

    switch (socketlayer::beginConnect(handle_, address, port_, error)) {
    case socketlayer::ConnectStart::Connected:
        stage_ = Stage::Sending;
        sendPending();
        break;
    case socketlayer::ConnectStart::Pending:
        stage_ = Stage::Connecting;
        if (socketlayer::connectEnded(handle_)) {
            connectionReady();  // no need to wait for the event loop
            break;
        }
        writeNotifier_->setEnabled(true);
        break;
    case socketlayer::ConnectStart::Failed:
        if (isConnectFailure(error))
            fail(ConnectionFailed);
        else
            failSocket(error);
        break;
    }
}

void CommandClient::connectionReady()
{
    if (stage_ != Stage::Connecting)
        return;
    if (socketlayer::connectError(handle_) != 0) {
        fail(ConnectionFailed);
        return;
    }
    writeNotifier_->setEnabled(false);
    stage_ = Stage::Sending;
    sendPending();
}

void CommandClient::sendPending()
{
    while (!unsent_.isEmpty()) {
        int error = 0;
        const long n = socketlayer::sendSome(handle_, unsent_.constData(), size_t(unsent_.size()), error);
        if (n < 0) {
            if (error == socketlayer::WouldBlock) {
                writeNotifier_->setEnabled(true);
                return;
            }
            failSocket(error);
            return;
        }
        unsent_.remove(0, n);
    }
    writeNotifier_->setEnabled(false);
    stage_ = Stage::Receiving;
    readNotifier_->setEnabled(true);
}

void CommandClient::receive()
{
    if (stage_ != Stage::Receiving)
        return;
    char buffer[ReadChunk];
    for (int i = 0; i < ChunksPerWakeUp; ++i) {
        int error = 0;
        const long n = socketlayer::receiveSome(handle_, buffer, sizeof buffer, error);
        if (n == 0) {
            finish();
            return;
        }
        if (n < 0) {
            if (error != socketlayer::WouldBlock)
                failSocket(error);
            return;
        }
    }
}

void CommandClient::finish()
{
    closeConnection();
    emit finished();
}

void CommandClient::fail(const QString &message)
{
    closeConnection();
    emit failed(message);
}

void CommandClient::failSocket(int error)
{
    fail(socketMessage(error));
}

void CommandClient::disconnectFromHost()
{
    closeConnection();
}

void CommandClient::closeConnection()
{
    ++exchange_;
    stage_ = Stage::Idle;
    unsent_.clear();
    // The notifiers let go of the handle before it is closed.
    for (QSocketNotifier *n : {readNotifier_, writeNotifier_}) {
        n->setEnabled(false);
        n->setSocket(QSocketDescriptor());
    }
    socketlayer::closeHandle(handle_);
    handle_ = socketlayer::NoHandle;
}
