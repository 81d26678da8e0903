/*
 * Converts grid column layouts to and from the text format described in the header and stores them
 * as registry strings; the Registry variants forward to the User ones, using the grid name as the
 * value name.
 */
#include "ZenqGridColumns.h"

#include "ZenqRegistry.h"

#include <QUrl>

QString ZenqGridColumnsToText(const GridColumns &columns)
{
    QStringList entries;
    entries.reserve(columns.size());
    for (const GridColumn &column : columns)
        // Concatenated, not arg(): an encoded name holds "%3A", which arg() would take for a placeholder.
        entries << QString::fromLatin1(QUrl::toPercentEncoding(column.fieldName)) + QLatin1Char(':')
                + QString::number(qMax(0, column.width)) + QLatin1Char(':') + QLatin1Char(column.visible ? '1' : '0');
    return entries.join(QLatin1Char(';'));
}

bool ZenqGridColumnsFromText(const QString &text, GridColumns &columns)
{
    // Blank text fails, so a stored empty value never clears the caller's columns.
    if (text.trimmed().isEmpty())
        return false;
    GridColumns parsed;
    // Empty parts are kept on purpose: a trailing ";" yields an empty entry with one part, which
    // fails the whole text.
    const QStringList entries = text.split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 3)
            return false;
        GridColumn column;
        // A name that decodes to the empty string is rejected below along with a bad width.
        column.fieldName = QUrl::fromPercentEncoding(parts.at(0).trimmed().toLatin1());
        bool ok = false;
        column.width = parts.at(1).trimmed().toInt(&ok);
        if (!ok || column.width < 0 || column.fieldName.isEmpty())
            return false;
        const QString visible = parts.at(2).trimmed();
        if (visible != QLatin1String("0") && visible != QLatin1String("1"))
            return false;
        column.visible = visible == QLatin1String("1");
        parsed << column;
    }
    // Assigned only after every entry parsed, which keeps the all-or-nothing rule.
    columns = parsed;
    return true;
}

bool JGetUserRegistryDBGridColumns(const QString &key, const QString &valueName, GridColumns &columns)
{
    // Any text that does not parse answers false and leaves the columns as they were.
    return ZenqGridColumnsFromText(JGetRegistryString(key, valueName), columns);
}

void JSetUserRegistryDBGridColumns(const QString &key, const QString &valueName, const GridColumns &columns)
{
    JRememberRegistryString(key, valueName, ZenqGridColumnsToText(columns));
}

bool JGetRegistryDBGridColumns(const QString &key, const QString &gridName, GridColumns &columns)
{
    return JGetUserRegistryDBGridColumns(key, gridName, columns);
}

void JSetRegistryDBGridColumns(const QString &key, const QString &gridName, const GridColumns &columns)
{
    JSetUserRegistryDBGridColumns(key, gridName, columns);
}
