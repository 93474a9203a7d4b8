#include "ErrorHandler.h"

#include "Placement.h"
#include "RemoteLook.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

namespace {

void showErrorBox(const QString &message)
{
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox *box = makeErrorBox(message, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    showPlaced(box);
}

ErrorSink &sink()
{
    static ErrorSink current = showErrorBox;
    return current;
}

}  // namespace

QMessageBox *makeErrorBox(const QString &message, QWidget *parent)
{
    auto *box =
        new QMessageBox(QMessageBox::Critical, ApplicationTitle, withFinalPeriod(message), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);  // an address or label is never markup
    box->setFont(desktopTextFont());
    // A screen reader says what the icon says, not "image".
    if (auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(QStringLiteral("Error"));
    // As every other window of the remote: on Windows no sizing frame and
    // no icon in the title bar. Set after the modality, which QMessageBox
    // makes by setting its flags anew.
    box->setWindowModality(Qt::ApplicationModal);
    setDialogFrame(box);
    // Fixed in size from the start, as it is once shown (where it works out
    // its own size): a window manager asked for its frame before then
    // frames a fixed window without a sizing border.
    box->setFixedSize(box->sizeHint());
    // As Windows places its own: in the middle of the monitor of the
    // active window, by the box's whole rectangle.
    centreWhenShown(box, Centring::OnActiveScreen);
    return box;
}

void showError(const QString &message)
{
    sink()(message);
}

ErrorSink replaceErrorSink(ErrorSink replacement)
{
    ErrorSink previous = std::move(sink());
    sink() = replacement ? std::move(replacement) : ErrorSink(showErrorBox);
    return previous;
}
