#pragma once

#include <QEvent>
#include <QObject>

// Counts the paint events a widget gets, installed as its event filter: a
// window that paints while it waits is one whose event loop runs.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
