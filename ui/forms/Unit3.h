#pragma once

#include <QDialog>

// The help window: the keyboard controls in four lines. Only Esc and the
// close box do anything.
class TForm3 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm3(QWidget *parent);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormKeyDown(QKeyEvent *event);
};
