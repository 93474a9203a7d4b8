// The floor for start-up: a bare Qt Widgets program with one empty window
// of the remote's size, measured the same way. Built a second time with one
// line of text in the window, to tell the cost of getting any font ready
// (fontconfig) from the remote's own. With "stay" it shows the window and
// runs on, for the X server's figures.
#include "StartupProbe.h"
#include "forms/RemoteLayout.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(remotelayout::ClientSize);
#ifdef WITH_TEXT
    new QLabel(QStringLiteral("VX Remote Control"), &window);
#endif
    std::unique_ptr<StartupProbe> probe;
    if (argc < 2 || std::strcmp(argv[1], "stay") != 0)
        probe = std::make_unique<StartupProbe>(&window);
    window.show();
    return app.exec();
}
