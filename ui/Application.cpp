#include "Application.h"

#include "ErrorHandler.h"
#include "FileLayer.h"
#include "RemoteLook.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

void setUpApplication(QApplication &app)
{
    app.setApplicationName(ApplicationTitle);
    // Task bars match the window to the menu entry vxremote.desktop.
    app.setDesktopFileName(QStringLiteral("vxremote"));
    setApplicationIcon(app);
    filelayer::letFileSizeLimitFailWrites();
}

std::unique_ptr<TForm1> createMainWindow()
{
    std::unique_ptr<TForm1> form;
    reportingErrors([&] { form = std::make_unique<TForm1>(); });
    return form;
}

int runRemote(QApplication &app)
{
    setUpApplication(app);
    const std::unique_ptr<TForm1> form = createMainWindow();
    if (!form) {
        app.exec();  // until the error's box, the only window, is closed
        return 1;
    }
    form->show();
    const int status = app.exec();
    if (form->lookupRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
