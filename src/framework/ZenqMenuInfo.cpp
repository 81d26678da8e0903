/*
 * Reads console-menu entries out of configuration files, writes a changed value back, and
 * snapshots the configuration files to tell when they change. GetXMLMenuInfo loads a file, scans
 * its start elements for the ConsoleMenu attribute, parses it with parseMenuAttribute and appends
 * numbered entries; FindViaID then finds an entry by that number. ZenqFilesChanged rebuilds a
 * snapshot and compares it with one taken earlier by ZenqFilesBuildChangedList, so a caller takes
 * one first.
 */
#include "ZenqMenuInfo.h"

#include "ZenqCrypt.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"
#include "ZenqXmlDepth.h"
#include "ZenqXmlFile.h"
#include "platform/FileIdentity.h"

#include <QFileInfo>

namespace {

const QString menuAttribute = QStringLiteral("ConsoleMenu");

// "(ZenqConsole;Separator;OS=W2K3) Caption" → the options inside the brackets and the caption.
bool parseMenuAttribute(const QString &text, const QString &marker, XmlMenuInfo &entry)
{
    if (!text.startsWith(marker))
        return false;
    const qsizetype close = text.indexOf(QLatin1Char(')'));
    if (close < 0)
        return false;
    // mid(1, ...) drops the opening bracket, and the first option is the marker's own word, so the
    // loop starts at 1: "(ZenqConsole;Separator;OS=W2K3) Caption" gives options ZenqConsole,
    // Separator, OS=W2K3, sets separator and osRestriction "W2K3", and the caption "Caption".
    // Unknown options are ignored.
    const QStringList options = text.mid(1, close - 1).split(QLatin1Char(';'));
    for (qsizetype i = 1; i < options.size(); ++i) {
        const QString option = options.at(i).trimmed();
        if (option.compare(QLatin1String("Separator"), Qt::CaseInsensitive) == 0)
            entry.separator = true;
        else if (option.compare(QLatin1String("NoMenu"), Qt::CaseInsensitive) == 0)
            entry.menu = false;
        else if (option.startsWith(QLatin1String("OS="), Qt::CaseInsensitive))
            entry.osRestriction = option.mid(3).trimmed();
    }
    entry.caption = text.mid(close + 1).trimmed();
    return true;
}

} // namespace

bool GetXMLMenuInfo(const QString &file, const QString &marker, TXMLMenuInfoStructure &list, QString *error)
{
    QString text;
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, nullptr, error))
        return false;
    // Entries gather here and join the list only after the whole file has been read without error,
    // so a malformed file leaves the list as it was.
    TXMLMenuInfoStructure found;
    // Numbering continues from the last entry's identifier: if the list ends with 7, the new
    // entries are 8, 9 and so on; an empty list starts at 1.
    int identifier = list.isEmpty() ? 1 : list.last().identifier + 1;
    ZenqXmlReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = reader.attributes();
        if (!attributes.hasAttribute(menuAttribute))
            continue;
        XmlMenuInfo entry;
        if (!parseMenuAttribute(attributes.value(menuAttribute).toString(), marker, entry))
            continue;
        entry.identifier = identifier++;
        entry.key = reader.name().toString();
        entry.secondText = entry.key;
        entry.values =
            attributes.value(QStringLiteral("Values")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        entry.currentValue = attributes.value(QStringLiteral("Value")).toString();
        // indexOf gives -1 when the current value is not one of the allowed values, the same as
        // the default.
        entry.selectedIndex = static_cast<int>(entry.values.indexOf(entry.currentValue));
        entry.fileName = file;
        found << entry;
    }
    if (reader.hasError()) {
        if (error)
            *error = QStringLiteral("%1, line %2: %3").arg(file).arg(reader.lineNumber()).arg(reader.errorString());
        return false;
    }
    list += found;
    return true;
}

XmlMenuInfo *FindViaID(TXMLMenuInfoStructure &list, int identifier)
{
    for (XmlMenuInfo &entry : list)
        if (entry.identifier == identifier)
            return &entry;
    return nullptr;
}

bool Changeable(const XmlMenuInfo &entry, bool)
{
    const QFileInfo info(entry.fileName);
    // Only the file's existence and writability decide; the second argument plays no part.
    return info.exists() && info.isWritable();
}

bool JChangeXMLFile(const QString &file, const QString &key, int securityLevel, const QString &,
                    const QString &secondText, const QString &value, QString *error)
{
    bool missing = false;
    if (!JChangeXMLFileEx(file, key, securityLevel, secondText, value, &missing, error))
        return false;
    // The write can succeed while reporting the setting absent; that case becomes false with its
    // own message.
    if (missing && error)
        *error = QStringLiteral("%1 has no setting %2").arg(file, secondText);
    return !missing;
}

void ZenqFilesBuildChangedList(QStringList &snapshot)
{
    snapshot.clear();
    QStringList files;
    for (const QString &directory : { ZenqGetApplicationsBinDir(), ZenqGetFrameworkConfigsDir() })
        JGetAllFiles(directory, QStringLiteral("*.Zenq;*.Zenqc"), files);
    for (const QString &file : std::as_const(files)) {
        const platform::FileIdentity identity = platform::fileIdentity(file);
        // One line per file holds its name, inode, size and modification time in nanoseconds, so a
        // resized, touched or replaced file yields a different line.
        snapshot
            << QStringLiteral("%1|%2|%3|%4").arg(file).arg(identity.inode).arg(identity.size).arg(identity.modifiedNs);
    }
}

bool ZenqFilesChanged(const QStringList &snapshot)
{
    QStringList now;
    ZenqFilesBuildChangedList(now);
    // Any added, removed or altered line, or a change in order, counts as changed.
    return now != snapshot;
}
