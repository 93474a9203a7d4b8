// The floor for start-up: a plain Qt program of the remote's kind (Qt
// Widgets, and Qt Network, which a program that looks up hosts loads), a
// window of the remote's size with what the remote shows made of stock
// widgets: a label where the display is and 37 push buttons at the
// buttons' places, each with a caption, measured the same way. With
// "stay" it shows the window and runs on, for the X server's figures.
#include "StartupProbe.h"
#include "forms/RemoteLayout.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QHostAddress loopback(QHostAddress::LocalHost);  // Qt Network loaded, as the remote's is
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(remotelayout::ClientSize);
    auto *display = new QLabel(QStringLiteral("Living room\n192.168.1.10"), &window);
    display->setGeometry(2, 2, 140, 30);
    int n = 0;
    for (int row = 1; row <= remotelayout::RowCount; ++row) {
        for (int column = 1; column <= (row == remotelayout::NarrowRow ? 4 : 3); ++column) {
            auto *button = new QPushButton(QString::number(++n), &window);
            button->setGeometry(remotelayout::buttonPlace(row, column));
        }
    }
    std::unique_ptr<StartupProbe> probe;
    if (argc < 2 || std::strcmp(argv[1], "stay") != 0)
        probe = std::make_unique<StartupProbe>(&window);
    window.show();
    return app.exec();
}
