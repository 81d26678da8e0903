#include "ZenqDialogOwner.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace {

// A window a person works in, as opposed to a tool window, a menu, a tooltip or the progress window.
bool isNormalWindow(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && widget->isVisible() && (type == Qt::Window || type == Qt::Dialog);
}

} // namespace

QWidget *ZenqDialogOwner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (isNormalWindow(window) && qobject_cast<QMainWindow *>(window))
            return window;
    for (QWidget *window : windows)
        if (isNormalWindow(window))
            return window;
    return nullptr;
}
