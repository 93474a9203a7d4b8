#pragma once

#include <QAccessible>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QGuiApplication;

// What every window of the remote shares: title, font, frame, the
// application icon, how screen readers take its own kinds of widget.
// Where windows open is Placement's.

inline const QString ApplicationTitle = QStringLiteral("Vexaro Remote Control");

// "MS Sans Serif" 11 px, or the nearest sans-serif face of that height.
QFont remoteFont(int pixelSize = 11, bool bold = false);

// The font of what the remote does not lay out itself (the context menu,
// message boxes): the desktop's, unless that resolves to a fixed-pitch
// face, as the default sans-serif can on a minimal system; then the
// remote's face at the desktop's size. Looked at when first needed, not at
// start-up.
QFont desktopTextFont();

// Fixed dialog frame: a title bar with a close box only, no icon in it on
// Windows, not resizable.
void setDialogFrame(QWidget *window);

// That frame with the given client size and button-face background. The
// window sets the remote's font itself (remoteFont()), before its layout
// where that depends on it.
void setDialogLook(QWidget *window, QSize clientSize);

// Keeps a shown window above all normal windows, or not, without
// re-creating it.
void setTopmost(QWidget *window, bool on);

// Four blue strokes on a transparent 16 x 16 ground, at any size.
QIcon applicationIcon();

// The application's icon for the task bar and task switcher. On Windows
// the program's own icon resource serves, and no window is given an icon:
// a fixed dialog frame shows none in its title bar.
void setApplicationIcon(QGuiApplication &app);

// What screen readers are told of the widgets of a class, where Qt's
// generic interface says less: the interface make gives for one of them.
void setAccessibleInterface(const QMetaObject &kind, std::function<QAccessibleInterface *(QWidget *)> make);

// The same, Qt's generic interface with the given role: the display is
// static text, the main window a window.
void setAccessibleRole(const QMetaObject &kind, QAccessible::Role role);

// A sunken line along the bottom of its box, as separators are drawn; a
// separator to screen readers.
class BevelLine : public QWidget
{
    Q_OBJECT

public:
    explicit BevelLine(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};
