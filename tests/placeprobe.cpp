// Opens one of the remote's windows on the X server in use, as a user
// opens it, and prints its native window's id, so that a script can see
// where the window system put it; then waits until its input ends.
//   placeprobe main|settings|help|about|error
#include "desktop/Application.h"
#include "desktop/Placement.h"
#include "forms/Unit1.h"
#include "support/RemoteWindows.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    setUpApplication(app);
    const QTemporaryDir dir;
    TForm1 form{SettingsFile(dir.filePath(QStringLiteral("remote.ini")))};
    showPlaced(&form);
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QWidget *window = openWindow(form, QString::fromLatin1(argv[1]));
    if (!window)
        return 1;
    std::printf("shown 0x%llx\n", static_cast<unsigned long long>(window->winId()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
