#pragma once

#include "KeyCodes.h"

#include <QAbstractButton>

class QPainter;
class QStyleOptionButton;

// A raised push button of the remote that never takes the focus and
// carries the key code it sends. Its caption is kept apart from
// QAbstractButton::text() so that Qt registers no mnemonic shortcut of its
// own: the main window handles access keys itself.
class SpeedButton : public QAbstractButton
{
    Q_OBJECT

public:
    SpeedButton(Face face, QWidget *parent);

    QString caption() const { return caption_; }
    void setCaption(const QString &caption);
    // What a screen reader calls the button while its caption shows
    // nothing (a user button not set): "button" alone says nothing of which.
    void setNameWhenBlank(const QString &name);

    qint32 code() const { return code_; }
    void setCode(qint32 code) { code_ = code; }

    // The character after the last single "&" of the caption, or a null QChar.
    QChar accessKey() const;

    // A long press, as a Ctrl+click gives, asked for without a mouse (a
    // screen reader's or switch access's second action).
    void clickLong() { emit clickedLong(); }

signals:
    void clickedLong();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap bevel(const QStyleOptionButton &option) const;
    static void paintFace(QPainter &painter, Face face, const QRect &rect);
    static QString faceName(Face face);

    void nameForScreenReaders();

    Face face_;
    QString caption_;
    QString nameWhenBlank_;
    qint32 code_ = 0;
};
