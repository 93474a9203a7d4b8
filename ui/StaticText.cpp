#include "StaticText.h"

#include "AccessMarks.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace {

// Screen readers see the display as static text: its name is the two lines.
QAccessibleInterface *accessibleDisplay(const QString &className, QObject *object)
{
    if (className == QLatin1String("StaticText") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    return nullptr;
}

}  // namespace

StaticText::StaticText(QWidget *parent) : QFrame(parent)
{
    static const bool registered = (QAccessible::installFactory(accessibleDisplay), true);
    Q_UNUSED(registered);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
}

void StaticText::setText(const QString &text)
{
    text_ = text;
    setAccessibleName(withoutAccessMarks(text));
    update();
}

void StaticText::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic, text_);
}
