#pragma once
// XML that attacks its reader: a short file whose entities, each ten of the one before, expand beyond
// any memory ("billion laughs"), used as the value of the settings `Comment` and `TraceSettingsWithTime`.
#include <QByteArray>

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

} // namespace zenqtest
