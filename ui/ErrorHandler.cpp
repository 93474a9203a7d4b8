#include "ErrorHandler.h"

#include "OuterFrame.h"
#include "RemoteLook.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Placed once, when first shown: only then is its size known.
class ErrorBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (MessageBoxesOnScreenCentre && !placed_) {
            placed_ = true;
            centreOnActiveScreen(this);
        }
    }

private:
    bool placed_ = false;
};

void showErrorBox(const QString &message)
{
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox *box = makeErrorBox(message, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

ErrorSink &sink()
{
    static ErrorSink current = showErrorBox;
    return current;
}

}  // namespace

QMessageBox *makeErrorBox(const QString &message, QWidget *parent)
{
    auto *box = new ErrorBox(QMessageBox::Critical, ApplicationTitle, withFinalPeriod(message), QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);  // an address or label is never markup
    box->setFont(desktopTextFont());
    // As every other window of the remote: on Windows no sizing frame and
    // no icon in the title bar. Set after the modality, which QMessageBox
    // makes by setting its flags anew.
    box->setWindowModality(Qt::ApplicationModal);
    setDialogFrame(box);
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
