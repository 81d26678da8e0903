#pragma once
// The framework's font exchange: the forms name the Windows fonts they were designed with ("MS Shell Dlg 2",
// "Courier New"...); where such a font is not installed, the platform's own general or fixed font takes its
// place, at the size and in the style the form asked for. GUI thread only.
#include <QFont>

class QWidget;

// `font` with its family replaced when that family is not installed: by the platform's fixed font for the
// Windows fixed-pitch faces (and for an unknown face that resolves to a fixed-pitch one), otherwise by the
// platform's general font. Size, weight, slant and decoration are kept; an installed family is kept.
QFont ZenqExchangedFont(const QFont &font);

// Applies ZenqExchangedFont to `window` and to every widget inside it, parents before their children, so a
// child that inherits its font follows its parent and only fonts set on a widget are exchanged there.
void ExchangeFonts(QWidget *window);
