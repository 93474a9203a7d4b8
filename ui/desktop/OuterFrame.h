#pragma once

// What the window system says of a window's outer frame, and the places
// it centres windows in: the platform branches of Placement.

#include "Placement.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QWidget;

// The area to centre the window in, in the pixels moveOuterTo() takes: on
// Windows the system's own rectangles in device pixels (the virtual
// screen, the monitor of the foreground window), elsewhere Qt's screens.
QRect centringArea(QWidget *window, Centring centring);

// The window's whole size, frame included, in the same pixels: on Windows
// its native window's rectangle (made now, still hidden, if it was not
// yet); elsewhere its size and the frame the window manager gives it.
QSize outerSize(QWidget *window, QMargins frame);

// Puts the window's outer top left there, before the window is shown.
void moveOuterTo(QWidget *window, QPoint topLeft);

// Calls ready with the frame the window manager will give the window, not
// yet shown: on X11 asked of the manager (_NET_REQUEST_FRAME_EXTENTS) and
// told once it answers; elsewhere, or where no manager takes the question,
// at once with nothing, and the frame is Qt's (frameQtKnows()).
void whenFrameKnown(QWidget *window, std::function<void(std::optional<QMargins>)> ready);

// The frame as Qt knows it once the native window is made, not yet shown:
// none on Windows (which counts its frame itself) and on X11; a
// platform's own, such as the offscreen one's, elsewhere.
QMargins frameQtKnows(QWidget *window);
