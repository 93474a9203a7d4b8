/*
 * Gives the remote's windows their common look and place: font, dialog frame, position on the
 * screen, stacking, key faces, icon and dividing line. The font family is looked up once and
 * shared by every font made here, including the one setDialogLook gives a window along with its
 * flags, fixed size and background. Centring works from the window's current size, so the size
 * must be set before. Faces, icon and line are painted by code in the sizes they are asked for or
 * fixed here, without image files.
 */
#include "RemoteLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

// MS Sans Serif, or where it is missing the face nearest to its widths:
// wider ones would not fit the fixed windows' texts. Chosen once, so that
// no font lookup tries the missing names again.
static const QString &remoteFamily()
{
    // Filled at the first call, when the application must already exist for the font database to
    // answer. The first installed name in the list wins; with none, the family stays empty and
    // remoteFont leaves Qt's default.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *name : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "Helvetica",
                                 "DejaVu Sans Condensed"}) {
            const QString candidate = QString::fromLatin1(name);
            if (installed.contains(candidate))
                return candidate;
        }
        return QString();
    }();
    return family;
}

QFont remoteFont(int pixelSize, bool bold)
{
    QFont font;
    if (!remoteFamily().isEmpty())
        font.setFamily(remoteFamily());
    font.setStyleHint(QFont::SansSerif);
    // Pixels rather than points, so that the text keeps its size relative to windows whose client
    // size is fixed in pixels.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void setDialogLook(QWidget *window, QSize clientSize)
{
    // A dialog stays a dialog; any other type of window becomes a plain top-level one.
    const Qt::WindowFlags kind = (window->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog ? Qt::Dialog : Qt::Window;
    // CustomizeWindowHint switches off the default title bar buttons, so only those named here
    // remain. Setting flags hides a visible window, so this belongs before it is shown.
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(clientSize);
    window->setFont(remoteFont());
    // Works on a copy of the window's palette, so that only the background changes, to the colour
    // of buttons.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);
}

static void centreIn(QWidget *window, const QRect &area)
{
    // A 200 x 400 window in a 1920 x 1080 area at the origin goes to 959 - 100 = 859 and 539 - 200
    // = 339.
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void centreOnDesktop(QWidget *window)
{
    // The virtual geometry spans all screens of the desktop, so with two equal ones side by side
    // the centre lies where they meet.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        centreIn(window, screen->virtualGeometry());
}

void centreOnActiveScreen(QWidget *window)
{
    QScreen *screen = nullptr;
    // The active window's screen comes first, then that of the parent, then the primary one.
    if (QWidget *active = QApplication::activeWindow())
        screen = active->screen();
    else if (QWidget *parent = window->parentWidget())
        screen = parent->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        centreIn(window, screen->geometry());
}

void setTopmost(QWidget *window, bool on)
{
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // QWidget::setWindowFlags would hide and re-create the native window;
    // the platform window can change its stacking in place.
    window->overrideWindowFlags(flags);
    // Before the native window is made there is no handle; the flags stored above then take effect
    // when it is created.
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(flags);
}

void paintFace(QPainter &painter, Face face, const QRect &rect)
{
    if (face == Face::Red || face == Face::Green || face == Face::Yellow || face == Face::Blue) {
        const QColor colour = face == Face::Red     ? QColor(0xFF, 0, 0)
                              : face == Face::Green ? QColor(0, 0xFF, 0)
                              : face == Face::Yellow ? QColor(0xFF, 0xFF, 0)
                                                     : QColor(0, 0, 0xFF);
        // The key is always 32 x 20 and centred, however large the rectangle is.
        QRect key(0, 0, 32, 20);
        key.moveCenter(rect.center());
        // The four corner pixels stay see-through.
        painter.fillRect(key.adjusted(1, 0, -1, 0), colour);
        // The first fill covers columns 1 to 30 in full height, this one rows 1 to 18 in full
        // width, so only the corners are left out.
        painter.fillRect(key.adjusted(0, 1, 0, -1), colour);
        return;
    }

    // The caller's painter gets its origin, pen and hints back at the restore below, which every
    // face must therefore reach.
    painter.save();
    // The symbols are drawn in coordinates of this 14 x 14 box, moved to the middle of the
    // rectangle.
    QRect box(0, 0, 14, 14);
    box.moveCenter(rect.center());
    painter.translate(box.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    const auto chevron = [&](QPointF a, QPointF b, QPointF c) { painter.drawPolyline(QPolygonF({a, b, c})); };
    switch (face) {
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock. From 125
    // degrees through 290 the arc ends at 415, which is 55, leaving a gap of 70 degrees around the
    // top.
    case Face::Power:
        // A ring open at the top, a bar from the top edge into its middle.
        painter.drawArc(QRectF(2, 3, 10, 10), 125 * 16, 290 * 16);
        painter.drawLine(QPointF(7, 0), QPointF(7, 7.5));
        break;
    case Face::ChevronUp:
        chevron({1.5, 10.5}, {7, 5}, {12.5, 10.5});
        break;
    case Face::ChevronDown:
        chevron({1.5, 3.5}, {7, 9}, {12.5, 3.5});
        break;
    case Face::ChevronLeft:
        chevron({10.5, 1.5}, {5, 7}, {10.5, 12.5});
        break;
    case Face::ChevronRight:
        chevron({3.5, 1.5}, {9, 7}, {3.5, 12.5});
        break;
    // A caption has no symbol, so nothing is drawn for it.
    default:
        break;
    }
    painter.restore();
}

QString faceName(Face face)
{
    // Without a default, compilers can warn when a new face lacks a name; the return after the
    // switch covers values outside the enumeration.
    switch (face) {
    case Face::Caption: return QString();
    case Face::Power: return QStringLiteral("Power");
    case Face::ChevronUp: return QStringLiteral("Up");
    case Face::ChevronLeft: return QStringLiteral("Left");
    case Face::ChevronRight: return QStringLiteral("Right");
    case Face::ChevronDown: return QStringLiteral("Down");
    case Face::Red: return QStringLiteral("Red");
    case Face::Green: return QStringLiteral("Green");
    case Face::Yellow: return QStringLiteral("Yellow");
    case Face::Blue: return QStringLiteral("Blue");
    }
    return QString();
}

namespace {

class StrokesIconEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // 11 x 1 strokes on rows 3, 6, 9, 12 from columns 4, 3, 2, 1.
        const qreal unit = rect.width() / 16.0;
        // In a 32 pixel icon the unit is 2, so the first stroke starts at 8, 6 and the last at 2,
        // 24, each 22 x 2. The unit comes from the width alone, which suits square icons.
        for (int i = 0; i < 4; ++i) {
            const QRectF stroke(rect.x() + (4 - i) * unit, rect.y() + (3 + 3 * i) * unit, 11 * unit, unit);
            painter->fillRect(stroke, QColor(0, 0, 0xFF));
        }
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and the strokes cover only part of it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return QPixmap::fromImage(image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    // The engine holds no state, so a new one is as good as a copy.
    QIconEngine *clone() const override { return new StrokesIconEngine; }
};

}  // namespace

QIcon applicationIcon()
{
    // The QIcon takes ownership of the engine.
    return QIcon(new StrokesIconEngine);
}

void BevelLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The line fills the two lowest rows, dark above light: at height 10, rows 8 and 9.
    const int y = height() - 2;
    painter.fillRect(QRect(0, y, width(), 1), palette().color(QPalette::Dark));
    painter.fillRect(QRect(0, y + 1, width(), 1), palette().color(QPalette::Light));
}
