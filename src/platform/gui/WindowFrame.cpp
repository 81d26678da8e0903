#include "WindowFrame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The Motif window-manager hints, the one request for frame parts that window managers share.
constexpr std::uint32_t hintsDecorations = 1u << 1;
constexpr std::uint32_t decorAll = 1u << 0;
constexpr std::uint32_t decorResizeHandle = 1u << 2;
constexpr std::uint32_t decorEvery = 0x7E; // border, resize handle, title, menu, minimise, maximise
// flags, functions, decorations, input mode, status
using MotifHints = std::array<std::uint32_t, 5>;

xcb_connection_t *x11Connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t motifHintsAtom(xcb_connection_t *connection)
{
    static const char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The hints the window has now; without any, a frame with every part, as window managers assume then.
MotifHints readHints(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t atom)
{
    MotifHints hints { 0, 0, 0, 0, 0 };
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atom, atom, 0, hints.size()), nullptr);
    if (reply && reply->format == 32 && reply->value_len >= hints.size())
        std::memcpy(hints.data(), xcb_get_property_value(reply), sizeof hints);
    std::free(reply);
    return hints;
}

// The frame parts the hints ask for, spelled out ("all" means all but the ones listed).
std::uint32_t decorations(const MotifHints &hints)
{
    if (!(hints[0] & hintsDecorations))
        return decorEvery;
    const std::uint32_t listed = hints[2];
    return (listed & decorAll) ? (decorEvery & ~listed) : (listed & decorEvery);
}

} // namespace

void leaveOutResizeHandle(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t atom = motifHintsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return;
    MotifHints hints = readHints(connection, id, atom);
    const std::uint32_t parts = decorations(hints);
    if (!(parts & decorResizeHandle))
        return;
    hints[0] |= hintsDecorations;
    hints[2] = parts & ~decorResizeHandle;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, atom, 32, hints.size(), hints.data());
    xcb_flush(connection);
}

namespace {

// Qt rewrites the hints when it applies the window's flags: on creation, when it shows the window again
// after they changed (after the show event, before the show-to-parent one), and for a new native window.
class ResizeHandleOmission final : public QObject
{
public:
    explicit ResizeHandleOmission(QWidget *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::ShowToParent || type == QEvent::WinIdChange) {
            auto *window = static_cast<QWidget *>(watched);
            if (window->isWindow() && window->windowHandle() && window->windowHandle()->handle())
                leaveOutResizeHandle(window->windowHandle());
        }
        return false;
    }
};

} // namespace

void omitResizeHandle(QWidget *window)
{
    if (window)
        new ResizeHandleOmission(window);
}

std::optional<bool> asksForResizeHandle(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return std::nullopt;
    const xcb_atom_t atom = motifHintsAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    return (decorations(readHints(connection, static_cast<xcb_window_t>(window->winId()), atom)) & decorResizeHandle)
        != 0;
}

std::optional<quintptr> transientForWindow(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || !window)
        return std::nullopt;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window->winId()),
                                                XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                               nullptr);
    quintptr owner = 0;
    if (reply && reply->format == 32 && reply->value_len == 1)
        owner = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    std::free(reply);
    return owner;
}

} // namespace platform
