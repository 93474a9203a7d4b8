#pragma once

#include <QRect>
#include <QtGlobal>

class QWidget;

// The window's whole rectangle, frame included, as the window system
// places and centres it. On Windows that of its native window, which is
// made now, still hidden, if it was not yet (Qt's own idea of the frame
// leaves out the borders Windows counts); elsewhere the window's geometry,
// as the window manager adds its frame only once the window is shown.
QRect outerRect(QWidget *window);

// Where a message box opens: Windows centres its own in the middle of the
// screen; elsewhere Qt's place over the window they belong to is the
// desktop's way.
#ifdef Q_OS_WIN
constexpr bool MessageBoxesOnScreenCentre = true;
#else
constexpr bool MessageBoxesOnScreenCentre = false;
#endif
