#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

// The about window: the program's name, version and maker, with a link to
// the maker's home page.
class TForm4 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm4(QWidget *parent);

    // How a web address is opened: the desktop's default browser unless a
    // test puts something else in; returns what was there before.
    using UrlOpener = std::function<void(const QUrl &)>;
    static UrlOpener replaceUrlOpener(UrlOpener opener);

private:
    void Label4Click();

    QLabel *Label4;
    QPushButton *Button1;
};
