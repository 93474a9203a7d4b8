#include "Application.h"

#include "ErrorHandler.h"
#include "Placement.h"
#include "RemoteLook.h"
#include "forms/Unit1.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// A window that a modal one blocks, made active by a click (an X window
// manager gives it the keyboard), hands that on to the modal window, as
// Windows does: the keys then reach the window that takes them.
class ModalComesForward : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && watched != modal && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
                modal->raise();
                modal->activateWindow();
            }
        }
        return false;
    }
};

}  // namespace

void setUpApplication(QApplication &app)
{
    app.setApplicationName(ApplicationTitle);
    // Task bars match the window to the menu entry vxremote.desktop.
    app.setDesktopFileName(QStringLiteral("vxremote"));
    setApplicationIcon(app);
    SettingsFile::letSavesFailAtTheSizeLimit();
    static bool once = false;
    if (!once) {
        once = true;
        app.installEventFilter(new ModalComesForward(&app));
    }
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
    showPlaced(form.get());
    const int status = app.exec();
    if (form->lookupRunning()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
