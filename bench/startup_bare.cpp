// The floor for start-up: a bare Qt Widgets program with one empty
// 144 x 322 window, measured the same way. Built a second time with one
// line of text in the window, to tell the cost of getting any font ready
// (fontconfig) from the remote's own.
#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(144, 322);
#ifdef WITH_TEXT
    new QLabel(QStringLiteral("VX Remote Control"), &window);
#endif
    StartupProbe probe(&window);
    window.show();
    return app.exec();
}
