#include "OuterFrame.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>

QRect outerRect(QWidget *window)
{
    RECT r;
    if (!GetWindowRect(reinterpret_cast<HWND>(window->winId()), &r))
        return window->frameGeometry();
    const qreal ratio = window->devicePixelRatioF();
    return QRect(qRound(r.left / ratio), qRound(r.top / ratio), qRound((r.right - r.left) / ratio),
                 qRound((r.bottom - r.top) / ratio));
}
#else
QRect outerRect(QWidget *window)
{
    return window->geometry();
}
#endif
