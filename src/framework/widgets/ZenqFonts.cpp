#include "ZenqFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

// The fixed-pitch faces of the Windows desktop; every other Windows face the forms name ("MS Shell Dlg 2",
// "MS Shell Dlg", "MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Segoe UI", "Arial", "Small Fonts"...)
// is a proportional one and becomes the general font.
const char *const kFixedPitchFaces[] = {
    "Courier New", "Courier", "Lucida Console", "Consolas", "Fixedsys", "Terminal"
};

bool isFixedPitchFace(const QString &family)
{
    return std::any_of(std::begin(kFixedPitchFaces), std::end(kFixedPitchFaces), [&family](const char *face) {
        return family.compare(QLatin1String(face), Qt::CaseInsensitive) == 0;
    });
}

bool isInstalled(const QString &family)
{
    // Not QFontDatabase::hasFamily: with fontconfig it denies listed generic families such as "Sans Serif".
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

QFont ZenqExchangedFont(const QFont &font)
{
    const QString family = font.family();
    if (family.isEmpty() || isInstalled(family))
        return font;
    const bool fixed = isFixedPitchFace(family) || QFontInfo(font).fixedPitch();
    const QFont platform = QFontDatabase::systemFont(fixed ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont);
    if (platform.family() == family)
        return font;
    QFont exchanged = font;
    exchanged.setFamilies({ platform.family() });
    exchanged.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
    return exchanged;
}

void ExchangeFonts(QWidget *window)
{
    if (!window)
        return;
    QList<QWidget *> widgets { window };
    widgets += window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QFont exchanged = ZenqExchangedFont(widget->font());
        if (exchanged != widget->font())
            widget->setFont(exchanged);
    }
}
