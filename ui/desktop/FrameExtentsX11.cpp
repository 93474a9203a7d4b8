// The frame an X11 window manager will give a window, asked before the
// window is shown (the extended window manager hints'
// _NET_REQUEST_FRAME_EXTENTS) and told in its _NET_FRAME_EXTENTS.
#include "OuterFrame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// How long a manager that takes the question may take to answer: it
// answers at once, but a busy desktop may keep it.
constexpr int AnswerWaitMs = 1000;

template <typename Reply>
using ReplyOf = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const ReplyOf<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a window's property.
QList<quint32> valuesOf(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const ReplyOf<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr), &std::free);
    QList<quint32> values;
    if (!reply || reply->format != 32)
        return values;
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        values << data[i];
    return values;
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    const ReplyOf<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                                  &std::free);
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Whether a window manager runs that answers the question: its check
// window names itself, and it lists the question among what it supports.
bool managerAnswers(xcb_connection_t *c, xcb_window_t root, xcb_atom_t question)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const QList<quint32> manager = valuesOf(c, root, check, XCB_ATOM_WINDOW);
    if (manager.isEmpty() || valuesOf(c, manager[0], check, XCB_ATOM_WINDOW) != manager)
        return false;
    return valuesOf(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(question);
}

// Waits, from the event loop, for the answer about one window.
class Answer : public QObject, public QAbstractNativeEventFilter
{
public:
    Answer(QWidget *window, xcb_connection_t *c, xcb_atom_t extents, std::function<void(std::optional<QMargins>)> ready)
        : QObject(window), c_(c), window_(xcb_window_t(window->winId())), extents_(extents), ready_(std::move(ready))
    {
        qApp->installNativeEventFilter(this);
        // A loaded machine may get to the timer before the answer's event:
        // the manager may have answered all the same.
        QTimer::singleShot(AnswerWaitMs, this, [this] { told(extentsNow()); });
    }
    ~Answer() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
        if (notify->window == window_ && notify->atom == extents_) {
            if (const std::optional<QMargins> frame = extentsNow())
                told(frame);
        }
        return false;
    }

private:
    // The frame the window's _NET_FRAME_EXTENTS says, where it says one.
    std::optional<QMargins> extentsNow() const
    {
        // left, right, top, bottom
        const QList<quint32> e = valuesOf(c_, window_, extents_, XCB_ATOM_CARDINAL);
        if (e.size() != 4)
            return std::nullopt;
        return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
    }

    void told(std::optional<QMargins> frame)
    {
        if (!ready_)
            return;
        const std::function<void(std::optional<QMargins>)> ready = std::move(ready_);
        ready_ = nullptr;
        deleteLater();
        ready(frame);
    }

    xcb_connection_t *c_;
    xcb_window_t window_;
    xcb_atom_t extents_;
    std::function<void(std::optional<QMargins>)> ready_;
};

}  // namespace

void whenFrameKnown(QWidget *window, std::function<void(std::optional<QMargins>)> ready)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c) {
        ready(std::nullopt);
        return;
    }
    const auto native = xcb_window_t(window->winId());
    const xcb_window_t root = rootOf(c, native);
    const xcb_atom_t question = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || !managerAnswers(c, root, question)) {
        ready(std::nullopt);
        return;
    }
    new Answer(window, c, atom(c, "_NET_FRAME_EXTENTS"), std::move(ready));
    xcb_client_message_event_t ask = {};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = native;
    ask.type = question;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
}
