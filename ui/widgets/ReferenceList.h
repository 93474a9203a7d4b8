#pragma once

#include <QWidget>

class QLabel;

// The code reference list beside the user-button grid: shown as two
// labels, the names right-aligned before the codes; told to a screen
// reader as one list of pairs ("F1 = 59"), so that name and code are heard
// together, and not as two loose labels that a screen reader reads out
// whole each time the dialog comes back.
class ReferenceList : public QWidget
{
    Q_OBJECT

public:
    explicit ReferenceList(QWidget *parent);

    // One line a pair; the names end at namesRight and the codes start at
    // codesLeft, both from top, in the parent's pixels.
    void fill(const QStringList &names, const QStringList &codes, int namesRight, int codesLeft, int top);

    int count() const;
    QString pair(int line) const;
    // The line's place in this widget.
    QRect lineRect(int line) const;

private:
    QLabel *names_;
    QLabel *codes_;
};
