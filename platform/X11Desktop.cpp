#include "platform/X11Desktop.h"

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

int screenNumber()
{
    // DISPLAY is ":N" or ":N.S"; the tray of screen S owns _NET_SYSTEM_TRAY_S<S>.
    const char* display = std::getenv("DISPLAY");
    const char* dot = display ? std::strrchr(display, '.') : nullptr;
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    return dot && colon && dot > colon ? std::atoi(dot + 1) : 0;
}

// The root window of the display's screen, the one Qt opens its windows on.
xcb_window_t rootWindow(xcb_connection_t* c)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int n = screenNumber(); n > 0 && screens.rem > 1; --n)
        xcb_screen_next(&screens);
    return screens.data->root;
}

xcb_window_t selectionOwner(xcb_connection_t* c, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

std::string traySelectionName()
{
    return "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber());
}

// Adds the two states to the window's _NET_WM_STATE, which the window manager reads as it maps the
// window; a mapped window asks the window manager for them instead.
void setSkipStates(QWidget& window, bool mapped)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    std::vector<xcb_atom_t> states;
    if (auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states.assign(held, held + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
    }
    for (xcb_atom_t wanted : skip)
        if (std::find(states.begin(), states.end(), wanted) == states.end())
            states.push_back(wanted);
    // Qt merges its own states into what the property holds when it maps the window.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                        states.data());
    if (mapped) {
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = 1; // _NET_WM_STATE_ADD
        message.data.data32[1] = skip[0];
        message.data.data32[2] = skip[1];
        message.data.data32[3] = 1; // from a normal application
        xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(c);
}

// A window manager drops _NET_WM_STATE when a window is hidden, so the states are set again as
// the window is about to be mapped: Qt sends the show event before it maps.
class SkipTaskbarKeeper final : public QObject {
public:
    explicit SkipTaskbarKeeper(QWidget& window)
        : QObject(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            setSkipStates(*static_cast<QWidget*>(watched), false);
        return false;
    }
};

// Qt reports no reparenting of a native window, so the X events are looked at as they come.
class EmbeddingWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    EmbeddingWatch(QWidget& window, std::function<void(bool)> moved)
        : QObject(&window)
        , m_window(window)
        , m_moved(std::move(moved))
    {
        qApp->installNativeEventFilter(this);
    }

    ~EmbeddingWatch() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
            return false;
        const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (reparent->window != static_cast<xcb_window_t>(m_window.internalWinId()) ||
            reparent->event != reparent->window)
            return false;
        // Queued, so Qt has seen the new parent before the window is shown or hidden.
        QMetaObject::invokeMethod(
            this, [this, embedded = reparent->parent != rootWindow(connection())] { m_moved(embedded); },
            Qt::QueuedConnection);
        return false;
    }

private:
    QWidget& m_window;
    std::function<void(bool)> m_moved;
};

} // namespace

uint32_t xembedTrayOwner()
{
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    return selectionOwner(c, atom(c, traySelectionName()));
}

XEmbedTrayWatch::XEmbedTrayWatch(QObject* parent)
    : QObject(parent)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const std::string name = traySelectionName();
    const xcb_window_t root = rootWindow(c);
    // Asked together: one round trip.
    const auto selection = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    const auto manager = xcb_intern_atom(c, 0, 7, "MANAGER");
    const auto attributes = xcb_get_window_attributes(c, root);
    for (auto [cookie, slot] : {std::pair{selection, &m_selection}, std::pair{manager, &m_manager}}) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        *slot = reply ? reply->atom : 0;
        std::free(reply);
    }
    // MANAGER reaches whoever listens for the root window's structure; Qt does already, and what it
    // listens for stays as it is.
    if (xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, attributes, nullptr)) {
        if (!(reply->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY)) {
            const uint32_t mask = reply->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        }
        std::free(reply);
    }
    if (!m_selection || !m_manager)
        return;
    qApp->installNativeEventFilter(this);
    follow(selectionOwner(c, m_selection), false);
}

XEmbedTrayWatch::~XEmbedTrayWatch()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

void XEmbedTrayWatch::lookAgain()
{
    if (xcb_connection_t* c = connection(); c && m_selection)
        follow(selectionOwner(c, m_selection), false);
}

void XEmbedTrayWatch::follow(uint32_t owner, bool announced)
{
    xcb_connection_t* c = connection();
    if (owner && c) {
        // The tray's end is its window's destruction. A window gone before it could be watched
        // is no tray; the next one announces itself.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (xcb_generic_error_t* error =
                xcb_request_check(c, xcb_change_window_attributes_checked(c, owner, XCB_CW_EVENT_MASK, &mask))) {
            std::free(error);
            owner = 0;
        }
    }
    if (owner == m_tray && !announced)
        return;
    m_tray = owner;
    // From the event loop, not from inside the X event's delivery.
    QMetaObject::invokeMethod(
        this,
        [this, owner] {
            if (changed)
                changed(owner);
        },
        Qt::QueuedConnection);
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection)
            follow(client->data.data32[2], true);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (m_tray && destroyed->window == m_tray)
            follow(0, false);
        break;
    }
    default:
        break;
    }
    return false;
}

bool requestTrayDock(uint32_t tray, QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c || !tray)
        return false;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = tray;
    message.type = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    message.data.data32[2] = static_cast<uint32_t>(window.winId());
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(c, 0, tray, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(c, sent);
    std::free(error);
    return !error;
}

bool isEmbedded(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(window.winId())), nullptr);
    const bool embedded = tree && tree->parent != rootWindow(c);
    std::free(tree);
    return embedded;
}

void watchEmbedding(QWidget& window, std::function<void(bool embedded)> moved)
{
    if (connection())
        new EmbeddingWatch(window, std::move(moved));
}

void skipTaskbarAndPager(QWidget& window)
{
    if (!connection())
        return;
    new SkipTaskbarKeeper(window);
    setSkipStates(window, window.isVisible());
}
