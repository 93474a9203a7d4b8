#include "OuterFrame.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>

namespace {

HWND nativeOf(QWidget *window)
{
    return reinterpret_cast<HWND>(window->winId());
}

QRect rectOf(const RECT &r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

}  // namespace

QRect centringArea(QWidget *window, Centring centring)
{
    if (centring == Centring::OnDesktop)
        return QRect(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                     GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // The program's own active window: the foreground one may be none of
    // its own, or the desktop (Wine answers so while activation moves).
    HWND active = GetActiveWindow();
    if ((!active || active == nativeOf(window)) && window->parentWidget())
        active = nativeOf(window->parentWidget()->window());
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    GetMonitorInfo(MonitorFromWindow(active, MONITOR_DEFAULTTOPRIMARY), &info);
    return rectOf(info.rcMonitor);
}

QSize outerSize(QWidget *window, QMargins)
{
    RECT r;
    if (!GetWindowRect(nativeOf(window), &r))
        return window->frameGeometry().size();
    return rectOf(r).size();
}

void moveOuterTo(QWidget *window, QPoint topLeft)
{
    // In device pixels, as Windows centres: Qt's logical ones would round
    // at 125 % and 150 %.
    SetWindowPos(nativeOf(window), nullptr, topLeft.x(), topLeft.y(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
#else
QRect centringArea(QWidget *window, Centring centring)
{
    if (centring == Centring::OnDesktop) {
        QRect all;
        for (const QScreen *screen : QGuiApplication::screens())
            all |= screen->geometry();
        return all;
    }
    QWidget *active = QApplication::activeWindow();
    if (!active && window->parentWidget())
        active = window->parentWidget()->window();
    // The monitor that shows most of it, as Windows picks one.
    const QScreen *shows = QGuiApplication::primaryScreen();
    qint64 most = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = active ? screen->geometry() & active->frameGeometry() : QRect();
        if (qint64(common.width()) * common.height() > most) {
            most = qint64(common.width()) * common.height();
            shows = screen;
        }
    }
    return shows ? shows->geometry() : QRect();
}

QSize outerSize(QWidget *window, QMargins frame)
{
    return window->size().grownBy(frame);
}

void moveOuterTo(QWidget *window, QPoint topLeft)
{
    // The frame's position: asked so, the window manager is told north-west
    // gravity and puts the frame's top left there (QWidget::move would ask
    // for the inner window's, static gravity).
    window->windowHandle()->setFramePosition(topLeft);
}
#endif

#ifndef VX_X11_FRAMES
void whenFrameKnown(QWidget *, std::function<void(std::optional<QMargins>)> ready)
{
    ready(std::nullopt);
}
#endif

QMargins frameQtKnows(QWidget *window)
{
#ifdef Q_OS_WIN
    Q_UNUSED(window);
    return QMargins();
#else
    return window->windowHandle()->frameMargins();
#endif
}
