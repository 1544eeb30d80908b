// The general pasteboard as the X CLIPBOARD selection. X keeps no copy of a
// selection: its owner answers every request for it. Each write therefore
// opens a connection of its own, takes the selection there and hands the
// connection to a thread that serves requests until another client (or a
// later write of ours) takes the selection over.

#include "platform/clipboard.h"
#include "platform/x11/display_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

using x11::Connection;

// How long the server may take to answer the request that tells us its time.
constexpr int server_time_timeout_ms = 2000;

struct Atoms {
    Atom clipboard, targets, timestamp, utf8_string, text, stamp_property;

    explicit Atoms(Display* display)
    {
        std::array<char*, 6> names{const_cast<char*>("CLIPBOARD"), const_cast<char*>("TARGETS"),
                                   const_cast<char*>("TIMESTAMP"), const_cast<char*>("UTF8_STRING"),
                                   const_cast<char*>("TEXT"),      const_cast<char*>("_LIRRA_CLIPBOARD_TIME")};
        std::array<Atom, 6> atoms{};
        XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, atoms.data());
        clipboard = atoms[0];
        targets = atoms[1];
        timestamp = atoms[2];
        utf8_string = atoms[3];
        text = atoms[4];
        stamp_property = atoms[5];
    }
};

// The text for the STRING target: ISO Latin-1, '?' for what it cannot hold.
std::string to_latin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (length == 1)
            out += static_cast<char>(lead);
        else if (length == 2 && i + 1 < utf8.size() && (lead & 0x1F) <= 0x03)
            out += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
        else
            out += '?';
        i += length;
    }
    return out;
}

// The most bytes one property change may carry on this connection.
std::size_t max_property_bytes(Display* display)
{
    long units = XExtendedMaxRequestSize(display);
    if (units == 0)
        units = XMaxRequestSize(display);
    // The request's own header and fields come out of the limit.
    return static_cast<std::size_t>(units) * 4 - 64;
}

// Owns the CLIPBOARD selection on its connection and answers requests for
// it until the selection is taken over or the connection is lost.
class SelectionOwner {
public:
    SelectionOwner(std::unique_ptr<Connection> connection, Window window, Atoms atoms, Time since, std::string text)
        : m_connection(std::move(connection)), m_window(window), m_atoms(atoms), m_since(since), m_text(std::move(text))
    {
    }

    void serve()
    {
        Display* display = m_connection->display();
        bool owner = true;
        while (owner && m_connection->wait_for_events(-1)) {
            while (owner && QLength(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    answer(event.xselectionrequest);
                else if (event.type == SelectionClear && event.xselectionclear.selection == m_atoms.clipboard)
                    owner = false;
            }
        }
        if (!m_connection->lost()) {
            XDestroyWindow(display, m_window);
            XSync(display, False);
        }
    }

private:
    // Puts the requested form of the text on the requestor's property and
    // tells it so; a request we cannot serve is told "no property".
    void answer(const XSelectionRequestEvent& request)
    {
        Display* display = m_connection->display();
        Atom property = request.property != None ? request.property : request.target;
        bool served = request.selection == m_atoms.clipboard && (request.time == CurrentTime || request.time >= m_since)
                      && write_target(request, property);

        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = served ? property : None;
        reply.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }

    bool write_target(const XSelectionRequestEvent& request, Atom property)
    {
        Display* display = m_connection->display();
        if (request.target == m_atoms.targets) {
            std::array<Atom, 5> offered{m_atoms.targets, m_atoms.timestamp, m_atoms.utf8_string, XA_STRING,
                                        m_atoms.text};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
            return true;
        }
        if (request.target == m_atoms.timestamp) {
            long since = static_cast<long>(m_since);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&since), 1);
            return true;
        }
        if (request.target == m_atoms.utf8_string || request.target == m_atoms.text) {
            write_bytes(request.requestor, property, m_atoms.utf8_string, m_text);
            return true;
        }
        if (request.target == XA_STRING) {
            write_bytes(request.requestor, property, XA_STRING, to_latin1(m_text));
            return true;
        }
        return false;
    }

    void write_bytes(Window requestor, Atom property, Atom type, std::string_view bytes)
    {
        XChangeProperty(m_connection->display(), requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    std::unique_ptr<Connection> m_connection;
    Window m_window;
    Atoms m_atoms;
    Time m_since;
    std::string m_text;
};

// The server's current time, read from the PropertyNotify of an empty
// append: ownership must be taken with a real time, not CurrentTime.
std::expected<Time, std::string> server_time(Connection& connection, Window window, Atom property)
{
    Display* display = connection.display();
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(server_time_timeout_ms);
    for (;;) {
        // Nothing else can come yet: the window owns no selection.
        while (QLength(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == property)
                return event.xproperty.time;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !connection.wait_for_events(static_cast<int>(left.count())))
            return std::unexpected(std::string(connection.lost() ? "the connection to the X display was lost"
                                                                 : "the X display did not answer in time"));
    }
}

class XPasteboard final : public Pasteboard {
public:
    explicit XPasteboard(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

    std::expected<void, std::string> set_text(std::string_view text) override
    {
        if (!m_connection)
            m_connection = Connection::open();
        if (!m_connection)
            return std::unexpected(std::string("cannot open the X display"));
        std::unique_ptr<Connection> connection = std::move(m_connection);
        Display* display = connection->display();

        if (text.size() > max_property_bytes(display))
            return std::unexpected("the text is too long for the clipboard (" + std::to_string(text.size())
                                   + " bytes)");
        Atoms atoms(display);
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        auto since = server_time(*connection, window, atoms.stamp_property);
        if (!since)
            return std::unexpected(since.error());

        XSetSelectionOwner(display, atoms.clipboard, window, *since);
        if (XGetSelectionOwner(display, atoms.clipboard) != window)
            return std::unexpected(std::string("could not take the CLIPBOARD selection"));

        auto owner = std::make_shared<SelectionOwner>(std::move(connection), window, atoms, *since, std::string(text));
        std::thread([owner] { owner->serve(); }).detach();
        return {};
    }

private:
    std::unique_ptr<Connection> m_connection;
};

} // namespace

std::expected<PasteboardPtr, std::string> general_pasteboard()
{
    auto connection = Connection::open();
    if (!connection)
        return std::unexpected(x11::cannot_open_display_text());
    return std::make_unique<XPasteboard>(std::move(connection));
}

} // namespace platform
