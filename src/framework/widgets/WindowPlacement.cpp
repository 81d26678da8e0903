/*
 * Restores and stores a window's geometry and show state through the registry placement calls,
 * first fitting a stored rectangle onto a screen that exists now.
 */
#include "WindowPlacement.h"

#include "framework/ZenqRegistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QScreen *screenOf(const QRect &geometry)
{
    QScreen *screen = QGuiApplication::screenAt(geometry.center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

QRect fittedToScreen(const QRect &geometry)
{
    const QScreen *screen = screenOf(geometry);
    if (!screen)
        return geometry;
    const QRect available = screen->availableGeometry();
    // Shrinking first keeps each clamp range non-empty, so std::clamp never gets a low bound above
    // its high bound.
    QRect fitted(geometry.topLeft(), geometry.size().boundedTo(available.size()));
    // On an available area (0,0,1920,1040), a stored (1800,100,400,300) keeps its size and moves
    // left to 1520.
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.left() + available.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.top() + available.height() - fitted.height()));
    return fitted;
}

bool restoreWindowPlacement(QWidget *window, const QString &name)
{
    QRect geometry;
    int showState = 0;
    if (!JGetRegistryWindowPlacement(ZenqConsoleRegistryKey, name, geometry, showState))
        return false;
    window->setGeometry(fittedToScreen(geometry));
    if (showState == 2)
        window->setWindowState(Qt::WindowMaximized);
    else if (showState == 1)
        window->setWindowState(Qt::WindowMinimized);
    return true;
}

void saveWindowPlacement(const QWidget *window, const QString &name)
{
    // Maximised is tested before minimised.
    const int showState = window->isMaximized() ? 2 : window->isMinimized() ? 1 : 0;
    JSetRegistryWindowPlacement(ZenqConsoleRegistryKey, name, window->normalGeometry(), showState);
}
