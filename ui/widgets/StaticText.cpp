#include "StaticText.h"

#include "AccessMarks.h"
#include "desktop/RemoteLook.h"

#include <QPainter>

StaticText::StaticText(QWidget *parent) : QFrame(parent)
{
    // Its accessible name is the two lines.
    setAccessibleRole(staticMetaObject, QAccessible::StaticText);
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
