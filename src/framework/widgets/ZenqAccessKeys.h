#pragma once
// Access keys of menus: the underlined character ("&" in the text) by which a menu or menu item is chosen
// from the keyboard. Every item of a menu gets one, no two alike in one menu, and the words stay as they
// are. GUI thread only.
#include <QChar>
#include <QSet>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

// The access key of a menu text, in lower case ("Save &as..." gives 'a'); a null QChar when it has none.
// "&&" is a literal "&".
QChar ZenqAccessKey(const QString &text);
// The text as the menu shows it: without the access-key marker, "&&" as "&".
QString ZenqPlainCaption(const QString &text);
// `text` with an access key that is not in `taken`, which receives it: the text's own key when it has one,
// else the first free letter or digit that begins a word, else the first free letter or digit anywhere;
// the text unchanged when every one of its letters and digits is taken.
QString ZenqWithAccessKey(const QString &text, QSet<QChar> &taken);
// Gives every item of the menu and of its submenus an access key, keeping the keys already set. Runs again
// before each showing of these menus, so that items added or renamed later get one too.
void ZenqAssignAccessKeys(QMenu *menu);
// The same for the menus of a menu bar, and for its titles.
void ZenqAssignAccessKeys(QMenuBar *bar);
// Lets the keyboard reach the menu bar as in every Qt program that allows it: Alt pressed and released
// alone highlights its first menu (arrows, Enter and the access keys go on from there, Escape or Alt
// again leave); F10 opens its first menu. Returns the F10 action, which belongs to the bar's window.
QAction *ZenqOpenMenuBarByKeyboard(QMenuBar *bar);
// Ends a lone Alt as far as the menu bars know: to be called when a key pressed with Alt reached the
// program other than as a key event (a desktop-wide grab), which would leave the menu bar to take the
// Alt's release for a lone Alt.
void ZenqEndLoneAlt();
