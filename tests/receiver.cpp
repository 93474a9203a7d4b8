// A receiver on 127.0.0.1 for the scripts that drive whole programs: it
// prints its port, then each request's first line as it arrives, and
// answers like a receiver does; once the program has closed its end of an
// answered exchange (it has read the whole reply and may send again), it
// prints "ended".
#include "support/TestReceiver.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestReceiver receiver;
    receiver.setBehaviour(TestReceiver::AnswerThenAwaitClose);
    QObject::connect(&receiver, &TestReceiver::exchangeEnded, [] {
        std::printf("ended\n");
        std::fflush(stdout);
    });
    QObject::connect(&receiver, &TestReceiver::requestReceived, [&] {
        const QByteArray request = receiver.requests().last();
        std::printf("%s\n", request.left(request.indexOf("\r\n")).constData());
        std::fflush(stdout);
    });
    std::printf("%d\n", receiver.port());
    std::fflush(stdout);
    return app.exec();
}
