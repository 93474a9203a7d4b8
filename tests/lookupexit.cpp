// Helper for the exit-during-lookup test.
//   lookupexit dns LOG   a name server on 127.0.0.1:53 that never answers;
//                        it notes each query it gets in LOG
//   lookupexit           the remote itself, with its settings beside this
//                        program; it clicks "OK" once shown and closes its
//                        window 300 ms later, saying when, then ends as the
//                        remote does
#include "desktop/Application.h"
#include "forms/Unit1.h"
#include "widgets/SpeedButton.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc == 3 && !std::strcmp(argv[1], "dns")) {
        QCoreApplication app(argc, argv);
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::LocalHost, 53))
            return 2;
        QFile log(QString::fromLocal8Bit(argv[2]));
        if (!log.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 2;
        QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
            while (socket.hasPendingDatagrams()) {
                socket.receiveDatagram();
                log.write("query\n");
            }
        });
        std::printf("listening\n");
        std::fflush(stdout);
        return app.exec();
    }

    QApplication app(argc, argv);
    QTimer::singleShot(200, [] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TForm1 *>(w)) {
                form->findChild<SpeedButton *>(QStringLiteral("SpeedButton23"))->click();
                std::printf("lookup running: %s\n", form->lookupRunning() ? "yes" : "no");
                std::fflush(stdout);
                QTimer::singleShot(300, form, [form] {
                    // When the close begins, for the bound on what follows.
                    std::printf("closing at %lld ms\n", QDateTime::currentMSecsSinceEpoch());
                    std::fflush(stdout);
                    form->close();
                });
            }
        }
    });
    return runRemote(app);
}
