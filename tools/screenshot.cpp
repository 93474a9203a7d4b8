// Opens one of the remote's windows on the window system in use, as the
// program does, and saves what the screen shows of it, or prints its
// accessible tree. Used by scripts/screenshot.
//   vxshot WINDOW OUT.png      WINDOW: main, menu, settings, help, about, error
//   vxshot WINDOW --accessible
// Windows opened from the context menu are chosen by their item's text.
#include "desktop/Application.h"
#include "desktop/ErrorHandler.h"
#include "desktop/Placement.h"
#include "forms/Unit1.h"
#include "support/RemoteWindows.h"

#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

void printTree(QAccessibleInterface *iface, int depth)
{
    if (!iface)
        return;
    const QString name = iface->text(QAccessible::Name).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    QString role;
    QDebug(&role).noquote().nospace() << iface->role();
    std::printf("%*s%s \"%s\"%s%s\n", depth * 2, "", qPrintable(role), qPrintable(name),
                iface->state().focusable ? " focusable" : "", iface->state().editable ? " editable" : "");
    for (int i = 0; i < iface->childCount(); ++i)
        printTree(iface->child(i), depth + 1);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vxshot main|menu|settings|help|about|error OUT.png|--accessible\n");
        return 2;
    }
    setUpApplication(app);
    const std::unique_ptr<TForm1> form = createMainWindow();
    if (!form)
        return 1;
    showPlaced(form.get());
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 1;
    QWidget *window = openWindow(*form, QString::fromLocal8Bit(argv[1]));
    if (!window || !QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "vxshot: the window did not open\n");
        return 1;
    }
    QTest::qWait(300);  // painted and on the screen
    if (!std::strcmp(argv[2], "--accessible")) {
        printTree(QAccessible::queryAccessibleInterface(window), 0);
        return 0;
    }
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "vxshot: cannot save %s\n", argv[2]);
        return 1;
    }
    std::printf("saved %s (%dx%d)\n", argv[2], shot.width(), shot.height());
    return 0;
}
