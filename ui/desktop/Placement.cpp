#include "Placement.h"

#include "OuterFrame.h"

#include <QEvent>
#include <QMargins>
#include <QWidget>
#include <QWindow>

QPoint centredIn(const QRect &area, const QSize &outer)
{
    return QPoint(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

namespace {

// Places its window when the native window is about to appear: after the
// widget's own show event (where a message box works out its size), at
// the native window's, and before the window system shows it.
class Placer : public QObject
{
public:
    static inline const QString Name = QStringLiteral("vx-placer");

    Placer(QWidget *window, Centring centring) : QObject(window), window_(window), centring_(centring)
    {
        setObjectName(Name);
        // Placed here alone: not where Qt puts a dialog of its own accord.
        window->setAttribute(Qt::WA_Moved);
        window->installEventFilter(this);
    }

    std::optional<QMargins> frame;  // the window manager's, where it said

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        watched->removeEventFilter(this);
        if (watched == window_) {
            window_->winId();  // made now, if not yet: still hidden
            window_->windowHandle()->installEventFilter(this);
        } else {
            const QSize outer = outerSize(window_, frame.value_or(frameQtKnows(window_)));
            moveOuterTo(window_, centredIn(centringArea(window_, centring_), outer));
        }
        return false;
    }

private:
    QWidget *window_;
    Centring centring_;
};

}  // namespace

void centreWhenShown(QWidget *window, Centring centring)
{
    new Placer(window, centring);
}

void showPlaced(QWidget *window, const std::function<void()> &show)
{
    const std::function<void()> showing = show ? show : [window] { window->show(); };
    auto *placer = static_cast<Placer *>(window->findChild<QObject *>(Placer::Name, Qt::FindDirectChildrenOnly));
    if (!placer) {
        showing();
        return;
    }
    whenFrameKnown(window, [placer, showing](std::optional<QMargins> frame) {
        placer->frame = frame;
        showing();
    });
}
