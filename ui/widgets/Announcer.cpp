#include "Announcer.h"

#include "desktop/RemoteLook.h"

Announcer::Announcer(QWidget *parent) : QWidget(parent)
{
    setAccessibleRole(staticMetaObject, QAccessible::Notification);
    setObjectName(QStringLiteral("Announcer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::announce(const QString &news)
{
    hide();
    setAccessibleName(news);
    // A notification becoming visible is what screen readers read.
    show();
}
