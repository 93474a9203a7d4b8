#pragma once

// The remote's windows opened as a user opens them, for the window tests
// and the screenshot tool.

#include "desktop/ErrorHandler.h"
#include "forms/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

// main (the window itself), menu (its context menu), settings, help or
// about (by their menu item's text), or error (the message box of a failed
// command, through the error sink in place): shown, or null when it did
// not appear.
inline QWidget *openWindow(TForm1 &form, const QString &which)
{
    auto *menu = form.findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    if (which == QLatin1String("main"))
        return &form;
    if (which == QLatin1String("menu")) {
        menu->popup(form.mapToGlobal(QPoint(70, 16)));
        return QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
    }
    if (which == QLatin1String("error")) {
        showError(QStringLiteral("Connection Failed"));
    } else {
        const QString caption = which.left(1).toUpper() + which.mid(1) + QStringLiteral("...");
        for (QAction *action : menu->actions()) {
            if (action->text() == caption)
                action->trigger();
        }
    }
    QWidget *window = nullptr;
    if (!QTest::qWaitFor([&] { return (window = QApplication::activeModalWidget()); }, 5000)
        || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}
