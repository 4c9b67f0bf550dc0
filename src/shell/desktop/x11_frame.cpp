// Built where the toolkit can run on an X server (libxcb is there).

#include "quillora/desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace quillora::desktop::x11 {
namespace {

// A connection comes back only on the toolkit's xcb platform with a QGuiApplication that offers
// the X11 native interface. Every other case gives null, which each public function here treats as
// no X server.
xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Interns the atom with only_if_exists 0, so the server creates the name if it is absent. A failed
// reply gives XCB_ATOM_NONE, and xcb's malloc'd reply is freed here.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* connection) {
    // Interned once per process through the first connection passed in; later calls return the
    // cached atom whatever connection they get.
    static const xcb_atom_t atom = Atom(connection, "_NET_FRAME_EXTENTS");
    return atom;
}

xcb_window_t RootOf(xcb_connection_t* connection, xcb_window_t window) {
    // Queries the window's tree only to learn its root, which is where requests to the window
    // manager go. An error gives XCB_WINDOW_NONE.
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
    std::free(reply);
    return root;
}

// Whether the window manager lists the atom among what it supports.
bool Supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return false;
    // A window manager lists a few hundred atoms at most; the read is bounded.
    constexpr std::uint32_t kMostAtoms = 4096;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, kMostAtoms),
        nullptr);
    bool found = false;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so with 32-bit atoms a 160-byte reply holds 40 atoms.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count && !found; ++i)
            found = atoms[i] == atom;
    }
    std::free(reply);
    return found;
}

} // namespace

bool Available() {
    return Connection() != nullptr;
}

// When the window manager does not list _NET_REQUEST_FRAME_EXTENTS, no answer would come, so this
// returns at once. Otherwise it polls the property each millisecond until the deadline. The check
// comes after the read, so even a zero limit reads once. The loop blocks the thread and dispatches
// no events, so a FrameExtentsWatch callback cannot run during it.
std::optional<QMargins> AwaitFrameExtents(WId window, std::chrono::milliseconds limit) {
    xcb_connection_t* connection = Connection();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = RootOf(connection, static_cast<xcb_window_t>(window));
    if (!Supports(connection, root, Atom(connection, "_NET_REQUEST_FRAME_EXTENTS")))
        return std::nullopt;
    const QDeadlineTimer deadline(limit);
    do {
        if (std::optional<QMargins> extents = FrameExtents(window))
            return extents;
        QThread::msleep(1);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

void RequestFrameExtents(WId window) {
    xcb_connection_t* connection = Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_window_t root = RootOf(connection, id);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (root == XCB_WINDOW_NONE || request == XCB_ATOM_NONE)
        return;
    // xcb_send_event always sends 32 bytes, whatever the event's own size.
    char bytes[32] = {};
    auto* message = reinterpret_cast<xcb_client_message_event_t*>(bytes);
    message->response_type = XCB_CLIENT_MESSAGE;
    message->format = 32;
    message->window = id;
    message->type = request;
    // The message goes to the root with the substructure masks and propagate 0, the usual way to
    // reach the window manager. The flush sends it out before the caller starts to wait.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   bytes);
    xcb_flush(connection);
}

std::optional<QMargins> FrameExtents(WId window) {
    xcb_connection_t* connection = Connection();
    if (!connection)
        return std::nullopt;
    const xcb_atom_t atom = FrameExtentsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, static_cast<xcb_window_t>(window), atom, XCB_ATOM_CARDINAL, 0, 4);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::optional<QMargins> extents;
    // A missing property, or any reply other than exactly four 32-bit CARDINALs (16 bytes), leaves
    // the result empty.
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
        xcb_get_property_value_length(reply) == 16) {
        const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // left, right, top, bottom; a frame wider than a screen is no frame
        // anyone draws, and would only make the client area negative.
        constexpr std::uint32_t kWidest = 4096;
        if (value[0] <= kWidest && value[1] <= kWidest && value[2] <= kWidest &&
            value[3] <= kWidest) {
            // The property is ordered left, right, top, bottom, but QMargins takes left, top,
            // right, bottom. Values {4, 4, 24, 4} thus give top 24 and 4 on each other side.
            extents = QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]),
                               static_cast<int>(value[1]), static_cast<int>(value[3]));
        }
    }
    std::free(reply);
    return extents;
}

FrameExtentsWatch::FrameExtentsWatch(WId window, std::function<void()> changed)
    : window_(window), changed_(std::move(changed)) {
    // Without a connection, no filter is installed and atom_ stays 0, so nativeEventFilter returns
    // false at once.
    if (xcb_connection_t* connection = Connection()) {
        atom_ = FrameExtentsAtom(connection);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

FrameExtentsWatch::~FrameExtentsWatch() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (atom_ == XCB_ATOM_NONE || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that another client sent. Masking it lets such notifications
    // count too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    // Only a new value of this window's frame property calls back, and a deletion is ignored.
    // Returning false always leaves the event to the toolkit as well.
    if (property->window == static_cast<xcb_window_t>(window_) && property->atom == atom_ &&
        property->state == XCB_PROPERTY_NEW_VALUE && changed_)
        changed_();
    return false;
}

} // namespace quillora::desktop::x11
