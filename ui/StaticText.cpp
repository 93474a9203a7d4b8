#include "StaticText.h"

#include "SpeedButton.h"

#include <QPainter>

StaticText::StaticText(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
}

void StaticText::setText(const QString &text)
{
    text_ = text;
    setAccessibleName(SpeedButton::withoutAccessMarks(text));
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
