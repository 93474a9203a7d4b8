// A receiver on 127.0.0.1 for the scripts that drive whole programs: it
// prints its port, then each request's first line as it arrives, and
// answers like a receiver does.
#include "support/TestReceiver.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestReceiver receiver;
    QObject::connect(&receiver, &TestReceiver::requestReceived, [&] {
        const QByteArray request = receiver.requests().last();
        std::printf("%s\n", request.left(request.indexOf("\r\n")).constData());
        std::fflush(stdout);
    });
    std::printf("%d\n", receiver.port());
    std::fflush(stdout);
    return app.exec();
}
