#pragma once

#include "SaveSets.h"
#include "TestReceiver.h"
#include "command/CommandClient.h"
#include "desktop/Application.h"
#include "desktop/ErrorHandler.h"
#include "desktop/Placement.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A running remote for window tests: a settings file in a folder of its
// own, the main window shown offscreen, a loopback receiver, and the
// errors the window reports recorded instead of shown.
class RemoteFixture
{
public:
    RemoteFixture()
    {
        setUpApplication(*qApp);
        previousSink_ = replaceErrorSink([this](const QString &m) { errors << m; });
    }
    ~RemoteFixture() { replaceErrorSink(previousSink_); }

    QString settingsPath() const { return dir_.filePath(QStringLiteral("remote.ini")); }

    void writeSettings(const QByteArray &ini)
    {
        if (!savesets::writeFile(settingsPath(), ini))
            qFatal("cannot write the test settings file");
    }

    QByteArray readSettings() const { return savesets::readFile(settingsPath()); }

    // Starts the remote with the settings written so far.
    TForm1 &start()
    {
        form_ = std::make_unique<TForm1>(SettingsFile(settingsPath()));
        showPlaced(form_.get());
        if (!QTest::qWaitForWindowExposed(form_.get()))
            qFatal("the main window was not shown");
        return *form_;
    }

    TForm1 &form() { return *form_; }
    CommandClient &client() { return *form_->findChild<CommandClient *>(QStringLiteral("NMHTTP1")); }

    template <typename T = QWidget>
    T *child(const QString &name)
    {
        return form_->findChild<T *>(name);
    }

    // Chooses a context menu item and returns the window it opened, shown.
    template <typename Window>
    Window *open(const QString &menuItem)
    {
        child<QAction>(menuItem)->trigger();
        Window *window = form_->findChild<Window *>();
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    TForm2 *openSettings() { return open<TForm2>(QStringLiteral("Settings1")); }

    // Waits for a window to be closed and destroyed.
    template <typename Window>
    static bool closed(const QPointer<Window> &window)
    {
        return QTest::qWaitFor([&] { return window.isNull(); }, 5000);
    }

    // Waits for the request in progress, if any, to end.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !client().isBusy(); }, 10000);
    }

    TestReceiver receiver;
    QStringList errors;

private:
    QTemporaryDir dir_;
    ErrorSink previousSink_;
    std::unique_ptr<TForm1> form_;
};
