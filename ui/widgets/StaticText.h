#pragma once

#include <QFrame>

// The remote's display: a sunken box with centred text that wraps at word
// boundaries and is cut off at the bottom. It takes no input.
class StaticText : public QFrame
{
    Q_OBJECT

public:
    explicit StaticText(QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};
