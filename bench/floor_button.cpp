// The floor for a click through the X server: a minimal Qt window with one
// push button where the remote has "OK", which sends the same request with
// blocking sockets.
//   vxbench_floor_button PORT
#include "BlockingClient.h"
#include "forms/RemoteLayout.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <string>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const auto port = std::uint16_t(std::stoi(argv[1]));
    const std::string request = "GET /api/remotecontrol?command=352 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setFixedSize(remotelayout::ClientSize);
    auto *ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setGeometry(remotelayout::buttonPlace(8, 2));  // where the remote has "OK"
    QObject::connect(ok, &QPushButton::clicked, [&] { blockingGet(port, request); });
    window.move(100, 100);  // clear of the remote, which opens centred
    window.show();
    return app.exec();
}
