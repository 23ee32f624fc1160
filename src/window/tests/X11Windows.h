#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

// A connection of its own to the X display, to find another program's windows
// by title and to ask them to close the way a window manager does.
class X11Windows final
{
public:
    X11Windows()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (isOpen()) {
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
            m_netWmName = atom("_NET_WM_NAME");
            m_utf8String = atom("UTF8_STRING");
            m_netWmPid = atom("_NET_WM_PID");
        }
    }
    ~X11Windows() { xcb_disconnect(m_connection); }
    X11Windows(const X11Windows &) = delete;
    X11Windows &operator=(const X11Windows &) = delete;

    bool isOpen() const { return xcb_connection_has_error(m_connection) == 0; }

    // The first window of the process pid titled so, mapped or not, anywhere
    // below the root (a window manager puts its clients into frames); a mapped
    // one if mappedOnly. The process matters: windows this test process has
    // deleted stay on the display until its own event loop runs again.
    xcb_window_t find(qint64 pid, const QString &title, bool mappedOnly = false)
    {
        return search(m_root, quint32(pid), title.toUtf8(), mappedOnly);
    }

    // What the close button of a window manager sends. Returns once the X
    // server has delivered it, true unless it refused the request: a server
    // closes a connection that hangs up without reading the requests still
    // waiting in it, so a close sent just before this connection ends would
    // otherwise be lost now and then, before it ever reached the window.
    bool requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        const xcb_void_cookie_t cookie = xcb_send_event_checked(m_connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                                                reinterpret_cast<const char *>(&event));
        const Reply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie), &std::free);
        return !error && isOpen();
    }

    bool hasWindowManager() { return !property(m_root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty(); }

private:
    template<typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

    xcb_atom_t atom(const char *name)
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, false, uint16_t(qstrlen(name)), name);
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        const xcb_get_property_cookie_t cookie = xcb_get_property(m_connection, false, window, name, type, 0, 1024);
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
        if (!reply) {
            return {};
        }
        const int size = xcb_get_property_value_length(reply.get());
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), size);
    }

    quint32 windowPid(xcb_window_t window)
    {
        const QByteArray value = property(window, m_netWmPid, XCB_ATOM_CARDINAL);
        quint32 pid = 0;
        if (value.size() == sizeof pid) {
            std::memcpy(&pid, value.constData(), sizeof pid);
        }
        return pid;
    }

    bool isMapped(xcb_window_t window)
    {
        const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(m_connection, window);
        const Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_connection, cookie, nullptr), &std::free);
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    xcb_window_t search(xcb_window_t parent, quint32 pid, const QByteArray &title, bool mappedOnly)
    {
        const xcb_query_tree_cookie_t cookie = xcb_query_tree(m_connection, parent);
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, cookie, nullptr), &std::free);
        if (!tree) {
            return 0; // gone meanwhile
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            if (property(children[i], m_netWmName, m_utf8String) == title && windowPid(children[i]) == pid
                && (!mappedOnly || isMapped(children[i]))) {
                return children[i];
            }
            if (const xcb_window_t found = search(children[i], pid, title, mappedOnly)) {
                return found;
            }
        }
        return 0;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
};

// openbox managing the test display for as long as this lives.
class Openbox final
{
public:
    Openbox() = default;
    Openbox(const Openbox &) = delete;
    Openbox &operator=(const Openbox &) = delete;
    ~Openbox()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Starts it; why not when it cannot be (then the test skips).
    QString start()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            return QStringLiteral("openbox is not installed (scripts/setup.sh installs it)");
        }
        m_process.start(openbox, {});
        return {};
    }

private:
    QProcess m_process;
};
