#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where a window opens: in the middle of all monitors together (the
// desktop), or of the monitor that shows the active window.
enum class Centring { OnDesktop, OnActiveScreen };

// The top left of a window of that outer size centred in the area, in
// whole pixels, the halves truncated as Windows' own centring does:
// area.left + (area.width - outer.width) / 2, and the same down.
QPoint centredIn(const QRect &area, const QSize &outer);

// Said once, from a window's constructor: the window is placed so, by its
// whole outer rectangle, frame included, once, when it is first shown. It
// must then be shown by showPlaced().
void centreWhenShown(QWidget *window, Centring centring);

// Shows such a window (show, or another way to show it, such as
// QDialog::open): at once, or, where the window manager says the frame it
// will give a window only when asked (X11), once it has said so, so that
// the window opens where it belongs and never moves.
void showPlaced(QWidget *window, const std::function<void()> &show = {});
