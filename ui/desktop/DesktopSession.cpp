/*
 * Prepares the start of QApplication: picks the window system through extra arguments, and holds
 * back Qt's messages while a WindowSystemGuard lives. The handler is a plain function without
 * access to the guard, so held messages and the previous handler are kept in function statics;
 * hence only one guard may exist at a time.
 */
#include "DesktopSession.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::vector<char *> withWindowSystem(int argc, char **argv)
{
    std::vector<char *> arguments(argv, argv + argc);
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Set but empty still counts as named, whereas an empty DISPLAY below counts as no X server.
    bool named = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i)
        named = named || !std::strcmp(argv[i], "-platform");
    if (!named && !qEnvironmentVariableIsEmpty("DISPLAY") && argc > 0) {
        // Wayland only where the X server cannot be reached after all, and
        // a compositor is named.
        static char option[] = "-platform";
        // Static and writable, since the returned pointers outlive this call and argv is not
        // const.
        static char both[] = "xcb;wayland";
        static char x[] = "xcb";
        // Goes right after the program name: {"app", "-x"} becomes {"app", "-platform", "xcb",
        // "-x"}.
        arguments.insert(arguments.begin() + 1, {option, qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? x : both});
    }
#endif
    arguments.push_back(nullptr);
    return arguments;
}

namespace {

struct Said {
    QtMsgType type;
    QByteArray category;
    QString message;
};

QList<Said> &held()
{
    static QList<Said> messages;
    return messages;
}

QtMessageHandler &previous()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

QByteArray variable(const char *name)
{
    return qEnvironmentVariableIsSet(name) ? name + QByteArray("=") + qgetenv(name) : name + QByteArray(" not set");
}

void whileStarting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        // Copies the category, as the context's pointers need not outlast the call.
        held().append({type, QByteArray(context.category), message});
        return;
    }
    const QByteArray looked =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
            ? "the window system " + variable("QT_QPA_PLATFORM")
            : "an X server (" + variable("DISPLAY") + ") or a Wayland compositor (" + variable("WAYLAND_DISPLAY") + ")";
    std::fprintf(stderr, "vxremote: no window system to show the remote on: looked for %s\n", looked.constData());
    // _Exit() flushes no streams and runs no destructors; returning instead would let Qt abort.
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

WindowSystemGuard::WindowSystemGuard()
{
    previous() = qInstallMessageHandler(whileStarting);
}

WindowSystemGuard::~WindowSystemGuard()
{
    // Must precede the replay, or each message would land in held() again while the loop walks it.
    qInstallMessageHandler(previous());
    for (const Said &said : held()) {
        const QMessageLogContext context(nullptr, 0, nullptr, said.category.constData());
        qt_message_output(said.type, context, said.message);
    }
    held().clear();
}
