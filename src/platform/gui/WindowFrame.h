#pragma once
// The frame the X11 window manager draws around a top-level window. Without X11 (another platform, no
// display) the calls do nothing. GUI thread only.
#include <QtGlobal>

#include <optional>

class QWidget;
class QWindow;

namespace platform {

// Asks for a frame without the resize handle: the bar with grips along the bottom edge that window
// managers such as Fluxbox draw below a resizable window, where it looks like a stray scroll bar (Openbox
// ignores the request). The window keeps its border, title bar and buttons and stays resizable (window
// menu, the window manager's resize keys and mouse bindings, maximising). Qt writes the request anew when
// the window's flags change; see omitResizeHandle.
void leaveOutResizeHandle(QWindow *window);

// Keeps the request of leaveOutResizeHandle in force for top-level `window` while it lives: at each
// showing, each change of its flags and each new native window.
void omitResizeHandle(QWidget *window);

// Whether the window asks its window manager for a resize handle; nothing without X11.
std::optional<bool> asksForResizeHandle(QWindow *window);

// The native window the window manager is told `window` belongs to (WM_TRANSIENT_FOR), 0 for none;
// nothing without X11.
std::optional<quintptr> transientForWindow(QWindow *window);

} // namespace platform
