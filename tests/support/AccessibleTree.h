#pragma once
// What assistive technology reads of a window: its accessible interfaces walked from the window down, as
// an AT-SPI client walks them. Header only; for the suites that run under a QApplication.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace zenqtest {

// One element met on the walk: its role, name and description, and where it sits ("window/splitter/...",
// by object names or class names) so that a failure says which control it is.
struct AccessibleElement
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    QString path;
    QObject *object = nullptr;
};

// Qt's own parts of a control (a scroll area's viewport and bar containers, a line edit's clear button, an
// editable combo box's line edit): Qt gives them no names and a screen reader passes over them.
inline bool isQtInternal(const QObject *object)
{
    if (!object)
        return false;
    return object->objectName().startsWith(QLatin1String("qt_"))
        || qstrcmp(object->metaObject()->className(), "QLineEditIconButton") == 0
        || (object->inherits("QLineEdit") && object->parent() && object->parent()->inherits("QComboBox"));
}

inline bool isItemView(QAccessible::Role role)
{
    return role == QAccessible::Tree || role == QAccessible::Table || role == QAccessible::List;
}

// Every shown element below the window (the window itself not), depth first. Item views (trees, tables,
// lists) are listed but not entered: their children are rows and cells, named by their data. A shown
// widget whose parent's interface does not list it is still listed, with "(not a child)" in its path: a
// screen reader may reach it through the focus, and it needs a name then too.
inline QList<AccessibleElement> accessibleElements(QWidget *window)
{
    QList<AccessibleElement> found;
    QSet<const QObject *> reached { window };
    QSet<const QObject *> closed; // item views, not entered
    const auto add = [&](QAccessibleInterface *iface, const QString &path) {
        QObject *object = iface->object();
        AccessibleElement element { iface->role(), iface->text(QAccessible::Name),
                                    iface->text(QAccessible::Description), path, object };
        found.append(element);
        reached.insert(object);
        if (isItemView(element.role))
            closed.insert(object);
        return !isItemView(element.role);
    };
    const auto step = [](QAccessibleInterface *iface, int index) {
        QObject *object = iface->object();
        if (!object)
            return QStringLiteral("#%1").arg(index);
        return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                              : object->objectName();
    };
    std::function<void(QAccessibleInterface *, const QString &)> walk = [&](QAccessibleInterface *parent,
                                                                            const QString &path) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface *child = parent->child(i);
            if (!child || !child->isValid() || child->state().invisible || isQtInternal(child->object()))
                continue;
            const QString childPath = path + QLatin1Char('/') + step(child, i);
            if (add(child, childPath))
                walk(child, childPath);
        }
    };
    if (QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window))
        walk(root, window->objectName());

    // findChildren lists parents before their children, so one pass meets each unlisted widget after its
    // parent was met.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (reached.contains(widget) || widget->isWindow() || !widget->isVisibleTo(window) || isQtInternal(widget))
            continue;
        QWidget *parent = widget->parentWidget();
        if (!reached.contains(parent) || closed.contains(parent))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || !iface->isValid())
            continue;
        const QString path = QStringLiteral("%1 (not a child)/%2").arg(parent->objectName(), step(iface, 0));
        if (add(iface, path))
            walk(iface, path);
    }
    return found;
}

// Whether a user acts on the element or finds their way by it: controls, item views, split panes, menu
// items, and the containers that group shown controls.
inline bool isInteractive(const AccessibleElement &element, const QList<AccessibleElement> &all)
{
    switch (element.role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Splitter:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
        return true;
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::LayeredPane:
    case QAccessible::StatusBar:
    case QAccessible::ToolBar: {
        // A dialog's button box holds only buttons, each named by its caption.
        if (element.object && element.object->inherits("QDialogButtonBox"))
            return false;
        const QString below = element.path + QLatin1Char('/');
        for (const AccessibleElement &other : all) {
            if (other.path.startsWith(below))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// "path (role)" of every interactive element without a name, for a QVERIFY2 message; empty when all
// have one. `passOver`: objects whose name is tested elsewhere (what is inside them is still walked).
inline QStringList unnamedElements(QWidget *window, const QList<const QObject *> &passOver = {})
{
    const QList<AccessibleElement> all = accessibleElements(window);
    QStringList unnamed;
    for (const AccessibleElement &element : all) {
        if (passOver.contains(element.object))
            continue;
        if (isInteractive(element, all) && element.name.trimmed().isEmpty())
            unnamed.append(QStringLiteral("%1 (role 0x%2)").arg(element.path).arg(int(element.role), 0, 16));
    }
    return unnamed;
}

// The first element of the window with that name, or one with a null object and NoRole.
inline AccessibleElement accessibleElementNamed(QWidget *window, const QString &name)
{
    const QList<AccessibleElement> all = accessibleElements(window);
    for (const AccessibleElement &element : all) {
        if (element.name == name)
            return element;
    }
    return {};
}

} // namespace zenqtest

namespace zenqtest {

// The accessibility events raised while it lives, caught before the platform's bridge would get them.
// Qt raises events only while assistive technology is on (QAccessible::isActive(), which only the
// platform's bridge sets: on X11 with an accessibility bus, never on the offscreen platform).
class AccessibleEventRecorder
{
public:
    struct Event
    {
        QObject *object = nullptr;
        QAccessible::Event type = QAccessible::InvalidEvent;
    };

    AccessibleEventRecorder()
    {
        events().clear();
        m_previous = QAccessible::installUpdateHandler(&record);
    }
    ~AccessibleEventRecorder()
    {
        QAccessible::installUpdateHandler(m_previous);
        events().clear();
    }
    AccessibleEventRecorder(const AccessibleEventRecorder &) = delete;
    AccessibleEventRecorder &operator=(const AccessibleEventRecorder &) = delete;

    // How many events of that type the object raised.
    static int count(const QObject *object, QAccessible::Event type)
    {
        int n = 0;
        for (const Event &event : events())
            n += event.object == object && event.type == type ? 1 : 0;
        return n;
    }
    static void clear() { events().clear(); }

private:
    static QList<Event> &events()
    {
        static QList<Event> recorded;
        return recorded;
    }
    static void record(QAccessibleEvent *event) { events().append({ event->object(), event->type() }); }

    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace zenqtest
