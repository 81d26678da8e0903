#pragma once
// XML that attacks its reader: a short file whose entities, each ten of the one before, expand beyond
// any memory ("billion laughs"), used as the value of the settings `Comment` and `TraceSettingsWithTime`;
// and an element with more attributes than the reader's work on one tag can bear.
#include <QByteArray>
#include <QString>

namespace zenqtest {

inline QByteArray entityExpansionAttack()
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE Zenq [\n <!ENTITY e0 \"lol\">\n";
    for (int i = 1; i < 10; ++i) {
        text += " <!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            text += "&e" + QByteArray::number(i - 1) + ';';
        text += "\">\n";
    }
    return text + "]>\n<Zenq><TraceSettingsWithTime Value=\"1\"/><Comment Value=\"&e9;\"/></Zenq>\n";
}

// An empty element named `name` with `count` attributes a0="" a1="" ...: Qt's reader compares each
// attribute of a tag with every one before it, so 100,000 of them keep it busy for minutes.
inline QString crowdedElement(int count, const QString &name = QStringLiteral("Crowded"))
{
    QString text = QLatin1Char('<') + name;
    text.reserve(text.size() + qsizetype(count) * 10 + 2);
    for (int i = 0; i < count; ++i)
        text += QStringLiteral(" a%1=\"\"").arg(i);
    return text + QStringLiteral("/>");
}

} // namespace zenqtest
