#pragma once
// The programs' icon, drawn from the SVG that is also installed for the desktop (data/icons).
#include <QIcon>

// The icon at the usual window and task bar sizes. Rendered here rather than through Qt's SVG image
// plugin: linking the SVG module lets the package's dependencies be computed from the binary, where a
// missing plugin would only show as a window without an icon. GUI thread only.
QIcon programIcon();
