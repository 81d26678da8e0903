#pragma once
// A window's placement in the console's registry key, under the window's name: taken back when the window
// is created, stored when it closes. GUI thread only.
#include <QRect>
#include <QString>

class QScreen;
class QWidget;

// The screen under the geometry's centre, else the primary screen; null when there is no screen.
QScreen *screenOf(const QRect &geometry);
// The geometry moved and shrunk as far as needed to lie on the available part of its screen (a placement
// stored at another scale factor or on a larger screen); unchanged without a screen.
QRect fittedToScreen(const QRect &geometry);
// Gives the window its stored geometry, fitted to a screen, and maximises or minimises it as it was left
// (its normal geometry stays for when it is restored). False, the window untouched, when none is stored.
bool restoreWindowPlacement(QWidget *window, const QString &name);
// Stores the window's normal geometry and whether it is maximised (2), minimised (1) or neither (0).
void saveWindowPlacement(const QWidget *window, const QString &name);
