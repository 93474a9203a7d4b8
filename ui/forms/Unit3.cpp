#include "Unit3.h"

#include "desktop/Placement.h"
#include "desktop/RemoteLook.h"

#include <QKeyEvent>
#include <QLabel>

TForm3::TForm3(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Help"));
    setDialogLook(this, QSize(182, 101));
    setFont(remoteFont());

    const char *lines[] = {
        "- Long Press: Ctrl + click",
        "- Up/Down/Left/Right: Cursor keys",
        "- OK: Enter, Space",
        "- EXIT: Esc",
    };
    int top = 8;
    int n = 1;
    for (const char *line : lines) {
        auto *label = new QLabel(QString::fromLatin1(line), this);
        label->setObjectName(QStringLiteral("Label%1").arg(n++));
        label->move(8, top);
        label->adjustSize();
        top += 24;
    }
    centreWhenShown(this, Centring::OnActiveScreen);
}

void TForm3::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event);
}

void TForm3::FormKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}
