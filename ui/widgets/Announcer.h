#pragma once

#include <QWidget>

// Tells a screen reader what just happened out of sight of the focus, as a
// notification it reads out (Qt 6.4 has no announcement of its own): an
// empty, unpainted widget that is shown, named with the news, each time.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void announce(const QString &news);
};
