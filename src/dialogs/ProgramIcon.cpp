/*
 * Renders the SVG resource into transparent square pixmaps at eight sizes and collects them in one
 * icon; an invalid resource gives an empty icon.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon programIcon()
{
    QSvgRenderer renderer(QStringLiteral(":/icons/zenq-console.svg"));
    QIcon icon;
    if (!renderer.isValid())
        return icon;
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 }) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // The painter is ended so the drawing is finished before the pixmap is added.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
