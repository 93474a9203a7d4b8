#pragma once

#include "RemoteError.h"

#include <QString>

#include <exception>
#include <functional>

class QMessageBox;
class QWidget;

// The application's one place for errors: every error the user should see
// ends here, as a message box with the application title as caption, an
// error icon and OK. The program goes on afterwards.
void showError(const QString &message);

// The box itself, application-modal, not yet shown (showPlaced() shows it
// where it belongs): its text is the message with a final "." where the
// rule asks for one.
QMessageBox *makeErrorBox(const QString &message, QWidget *parent = nullptr);

// Tests replace the box with a recorder; returns what was there before.
using ErrorSink = std::function<void(const QString &message)>;
ErrorSink replaceErrorSink(ErrorSink sink);

// The one way from a throw to the user: runs a handler's work and sends
// any error it throws to showError, so that no exception crosses an event
// or signal boundary; true where it did. What must not happen after a
// failure goes inside the work.
template <typename Work>
bool reportingErrors(Work &&work)
{
    try {
        work();
        return false;
    } catch (const RemoteError &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return true;
}
