/*
 * Gives menu items access keys and lets the keyboard open menu bars. assignInActions first gathers
 * the keys a menu's items already have, then fills in the rest through ZenqWithAccessKey. It
 * recurses into submenus through assignInMenu, which also reruns the assignment on each
 * aboutToShow of a menu it has hooked. ZenqOpenMenuBarByKeyboard and ZenqEndLoneAlt act on the
 * menu bar's Alt handling.
 */
#include "ZenqAccessKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>

namespace {

// Marks a menu whose aboutToShow is already connected, so repeated assignment never stacks a
// second connection.
constexpr const char *hookedProperty = "zenqAccessKeysHooked";

bool isEscapedAmpersand(const QString &text, qsizetype i)
{
    return text.at(i) == QLatin1Char('&') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&');
}

// A word begins after a character that is neither letter nor digit, and at a capital behind a small
// letter ("MonoSpacedFont").
bool beginsWord(const QString &text, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar previous = text.at(i - 1);
    // A capital after a small letter starts a word, as the S of "MonoSpaced"; a digit after a
    // letter does not, so "Tab2" is one word.
    return !previous.isLetterOrNumber() || (text.at(i).isUpper() && previous.isLower());
}

// Declared ahead because assignInActions and assignInMenu call each other.
void assignInActions(const QList<QAction *> &actions);

// The menu bar's own handling of a lone Alt, which styles other than the Windows one leave off.
class AltReachesMenuBar final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void assignInMenu(QMenu *menu)
{
    assignInActions(menu->actions());
    if (menu->property(hookedProperty).toBool())
        return;
    menu->setProperty(hookedProperty, true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { assignInActions(menu->actions()); });
}

void assignInActions(const QList<QAction *> &actions)
{
    // Keys of all items are gathered before any is assigned, so a new key never repeats one held
    // by an item later in the list.
    QSet<QChar> taken;
    for (const QAction *action : actions)
        if (const QChar key = ZenqAccessKey(action->text()); !action->isSeparator() && !key.isNull())
            taken.insert(key);
    for (QAction *action : actions) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        if (ZenqAccessKey(action->text()).isNull()) {
            const QString keyed = ZenqWithAccessKey(action->text(), taken);
            if (keyed != action->text())
                action->setText(keyed);
        }
        // Submenus of items that already had a key are visited too.
        if (QMenu *submenu = action->menu())
            assignInMenu(submenu);
    }
}

} // namespace

QChar ZenqAccessKey(const QString &text)
{
    // Stopping one short of the end ignores a trailing lone '&', which marks nothing: "Save
    // &as..." gives 'a', "A && B" gives none.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (isEscapedAmpersand(text, i)) {
            ++i;
            continue;
        }
        if (text.at(i) == QLatin1Char('&'))
            return text.at(i + 1).toLower();
    }
    return {};
}

QString ZenqPlainCaption(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone '&' is dropped and "&&" becomes one '&': "Fish && &Chips" shows as "Fish &
        // Chips".
        if (text.at(i) != QLatin1Char('&')) {
            plain += text.at(i);
        } else if (isEscapedAmpersand(text, i)) {
            plain += QLatin1Char('&');
            ++i;
        }
    }
    return plain;
}

QString ZenqWithAccessKey(const QString &text, QSet<QChar> &taken)
{
    if (const QChar own = ZenqAccessKey(text); !own.isNull()) {
        taken.insert(own);
        return text;
    }
    qsizetype anywhere = -1;
    qsizetype wordStart = -1;
    // The loop stops at the first free word start, while anywhere keeps the first free character
    // as a fallback: with 's' taken, "Save as" becomes "Save &as".
    for (qsizetype i = 0; i < text.size() && wordStart < 0; ++i) {
        if (isEscapedAmpersand(text, i)) {
            ++i;
            continue;
        }
        const QChar c = text.at(i);
        if (!c.isLetterOrNumber() || taken.contains(c.toLower()))
            continue;
        if (anywhere < 0)
            anywhere = i;
        if (beginsWord(text, i))
            wordStart = i;
    }
    const qsizetype at = wordStart >= 0 ? wordStart : anywhere;
    if (at < 0)
        return text;
    // Keys are stored in lower case, as ZenqAccessKey returns them, so 'S' and 's' count as one.
    taken.insert(text.at(at).toLower());
    return text.left(at) + QLatin1Char('&') + text.mid(at);
}

void ZenqAssignAccessKeys(QMenu *menu)
{
    assignInMenu(menu);
}

void ZenqAssignAccessKeys(QMenuBar *bar)
{
    assignInActions(bar->actions());
}

QAction *ZenqOpenMenuBarByKeyboard(QMenuBar *bar)
{
    QWidget *window = bar->window();
    auto *style = new AltReachesMenuBar;
    // Owned by the window, made after the bar: it goes only after the bar that paints with it.
    style->setParent(window);
    bar->setStyle(style);
    auto *f10 = new QAction(QStringLiteral("Open the menu bar"), window);
    f10->setObjectName(QStringLiteral("ActionMenuBar"));
    f10->setShortcut(Qt::Key_F10);
    f10->setShortcutContext(Qt::WindowShortcut);
    // The lambda's context is the bar, so the connection ends with it; the first visible, enabled
    // menu title becomes active.
    QObject::connect(f10, &QAction::triggered, bar, [bar] {
        for (QAction *menu : bar->actions())
            if (menu->isVisible() && menu->isEnabled()) {
                bar->setActiveAction(menu);
                return;
            }
    });
    window->addAction(f10);
    return f10;
}

void ZenqEndLoneAlt()
{
    // A menu bar that saw Alt go down watches every event of the application until another key comes;
    // a key event to any object of the GUI thread passes its filter.
    QObject receiver;
    QKeyEvent otherKey(QEvent::KeyPress, Qt::Key_unknown, Qt::AltModifier);
    // No widget needs the event, so a bare local QObject serves, and it lives only for this call.
    QCoreApplication::sendEvent(&receiver, &otherKey);
}
