/*
 * Paints a button that takes no focus by key or click and shows either its caption or a drawn
 * face, shifted by one pixel while pressed. Both caption helpers read "&" marks in pairs, so a
 * doubled one counts as a plain character.
 */
#include "SpeedButton.h"

#include "RemoteLook.h"

#include <QStyleOptionButton>
#include <QStylePainter>

SpeedButton::SpeedButton(Face face, QWidget *parent) : QAbstractButton(parent), face_(face)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(faceName(face));
}

void SpeedButton::setCaption(const QString &caption)
{
    caption_ = caption;
    // Other faces keep the name the constructor gave them, since their caption is not painted.
    if (face_ == Face::Caption)
        setAccessibleName(withoutAccessMarks(caption));
    update();
}

QChar SpeedButton::accessKeyOf(const QString &caption)
{
    // Stays null without a mark, and the last mark wins. "&C A&&B" gives 'C': the pair is stepped
    // over, or its second half would mark 'B'.
    QChar key;
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            key = caption[i + 1];
        ++i;
    }
    return key;
}

QString SpeedButton::withoutAccessMarks(const QString &caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // A trailing "&" has nothing to mark and is kept.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        shown += caption[i];
    }
    return shown;
}

void SpeedButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.state &= ~QStyle::State_HasFocus;
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QRect face = rect();
    if (isDown())
        face.translate(1, 1);
    if (face_ == Face::Caption)
        painter.drawItemText(face, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(), caption_,
                             QPalette::ButtonText);
    else
        paintFace(painter, face_, face);
}
