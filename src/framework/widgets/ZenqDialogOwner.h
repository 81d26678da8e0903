#pragma once
// Which window a dialog or a secondary window of the programs belongs to. Owned, it is transient for that
// window: the window manager stacks it above its owner, also above a console that stays on top, and
// minimises it with the owner. An X11 window manager learns of the owner only for dialog-type windows
// (Qt::Dialog), so an owned secondary window is one. GUI thread only.
class QWidget;

// The window that opens something now: the program's active window; when the program is not active, the
// modal dialog that blocks its other windows; else the main window (the visible QMainWindow, or the first
// other visible normal window). Null while no window is shown.
QWidget *ZenqDialogOwner();
