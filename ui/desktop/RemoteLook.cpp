#include "RemoteLook.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QWindow>

#include <optional>

namespace {

QFont fontOf(const QString &family, int pixelSize, bool bold)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace

// MS Sans Serif, or where it is missing the face nearest to its widths:
// wider ones would not fit the fixed windows' texts. A face counts only if
// it is drawn 11 px high: Windows' MS Sans Serif is a bitmap face whose
// sizes Qt takes by their cell height (13 px for the 8-point one), and
// asked for 11 px it draws the 10-point one. Chosen once, so that no font
// lookup tries the missing names again; each tried as the windows use it,
// so that the face loaded to try it is the one they draw with.
static const QString &remoteFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *name : {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "Helvetica",
                                 "DejaVu Sans Condensed"}) {
            const QString candidate = QString::fromLatin1(name);
            if (installed.contains(candidate) && QFontInfo(fontOf(candidate, 11, false)).pixelSize() == 11)
                return candidate;
        }
        return QString();
    }();
    return family;
}

QFont remoteFont(int pixelSize, bool bold)
{
    return fontOf(remoteFamily(), pixelSize, bold);
}

QFont desktopTextFont()
{
    // Worked out again only when the desktop's font changes.
    static std::optional<QFont> desktop;
    static QFont chosen;
    if (!desktop || QApplication::font() != *desktop) {
        desktop = QApplication::font();
        chosen = *desktop;
        if (QFontInfo(chosen).fixedPitch() && !remoteFamily().isEmpty())
            chosen.setFamily(remoteFamily());
    }
    return chosen;
}

void setDialogFrame(QWidget *window)
{
#ifdef Q_OS_WIN
    // Windows draws a dialog's frame, with no icon in the title bar, for
    // windows of Qt's dialog type only.
    const Qt::WindowFlags kind = Qt::Dialog;
#else
    const Qt::WindowFlags kind = (window->windowFlags() & Qt::WindowType_Mask) == Qt::Dialog ? Qt::Dialog : Qt::Window;
#endif
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
}

void setDialogLook(QWidget *window, QSize clientSize)
{
    setDialogFrame(window);
    window->setFixedSize(clientSize);
    // Button face for the background; and the same colours whether the
    // window is active or not, as the remote's controls do not change with
    // it: a palette that differs repaints every control at each activation.
    // Every colour is set for both, so that the style's palette, put in
    // place when the style is first made, cannot set them apart again.
    (void)QApplication::style();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        const QColor colour = palette.color(QPalette::Active, r);
        palette.setColor(QPalette::Active, r, colour);
        palette.setColor(QPalette::Inactive, r, colour);
    }
    window->setPalette(palette);
}

void setTopmost(QWidget *window, bool on)
{
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // QWidget::setWindowFlags would hide and re-create the native window;
    // the platform window can change its stacking in place.
    window->overrideWindowFlags(flags);
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(flags);
}

namespace {

class StrokesIconEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // 11 x 1 strokes on rows 3, 6, 9, 12 from columns 4, 3, 2, 1.
        const qreal unit = rect.width() / 16.0;
        for (int i = 0; i < 4; ++i) {
            const QRectF stroke(rect.x() + (4 - i) * unit, rect.y() + (3 + 3 * i) * unit, 11 * unit, unit);
            painter->fillRect(stroke, QColor(0, 0, 0xFF));
        }
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return QPixmap::fromImage(image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    QIconEngine *clone() const override { return new StrokesIconEngine; }
};

}  // namespace

QIcon applicationIcon()
{
    return QIcon(new StrokesIconEngine);
}

void setApplicationIcon(QGuiApplication &app)
{
#ifdef Q_OS_WIN
    Q_UNUSED(app);
#else
    app.setWindowIcon(applicationIcon());
#endif
}

namespace {

using AccessibleMaker = std::function<QAccessibleInterface *(QWidget *)>;

QHash<QString, AccessibleMaker> &accessibleMakers()
{
    static QHash<QString, AccessibleMaker> makers;
    return makers;
}

QAccessibleInterface *accessibleOfOurOwn(const QString &className, QObject *object)
{
    const auto make = accessibleMakers().constFind(className);
    if (make == accessibleMakers().constEnd() || !object || !object->isWidgetType())
        return nullptr;
    return (*make)(static_cast<QWidget *>(object));
}

}  // namespace

void setAccessibleInterface(const QMetaObject &kind, AccessibleMaker make)
{
    if (accessibleMakers().isEmpty())
        QAccessible::installFactory(accessibleOfOurOwn);
    accessibleMakers().insert(QString::fromLatin1(kind.className()), std::move(make));
}

void setAccessibleRole(const QMetaObject &kind, QAccessible::Role role)
{
    setAccessibleInterface(kind, [role](QWidget *widget) { return new QAccessibleWidget(widget, role); });
}

BevelLine::BevelLine(QWidget *parent) : QWidget(parent)
{
    setAccessibleRole(staticMetaObject, QAccessible::Separator);
}

void BevelLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int y = height() - 2;
    painter.fillRect(QRect(0, y, width(), 1), palette().color(QPalette::Dark));
    painter.fillRect(QRect(0, y + 1, width(), 1), palette().color(QPalette::Light));
}
