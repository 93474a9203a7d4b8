#include "Application.h"

#include "ErrorHandler.h"
#include "FileLayer.h"
#include "RemoteLook.h"
#include "Unit1.h"

#include <QApplication>
#include <QMessageBox>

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
    try {
        return std::make_unique<TForm1>();
    } catch (const RemoteError &e) {
        std::unique_ptr<QMessageBox>(makeErrorBox(e.message()))->exec();
    } catch (const std::exception &e) {
        std::unique_ptr<QMessageBox>(makeErrorBox(QString::fromLocal8Bit(e.what())))->exec();
    }
    return nullptr;
}

int runRemote(QApplication &app)
{
    setUpApplication(app);
    const std::unique_ptr<TForm1> form = createMainWindow();
    if (!form)
        return 1;
    form->show();
    const int status = app.exec();
    if (form->lookupRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
