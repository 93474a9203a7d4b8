#pragma once

#include <QRect>

class QWidget;

// The window's whole rectangle, frame included, as the window system
// places and centres it. On Windows that of its native window, which is
// made now, still hidden, if it was not yet (Qt's own idea of the frame
// leaves out the borders Windows counts); elsewhere the window's geometry,
// as the window manager adds its frame only once the window is shown.
QRect outerRect(QWidget *window);
