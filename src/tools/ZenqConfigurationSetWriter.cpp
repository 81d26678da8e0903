#include "ZenqConfigurationSetWriter.h"

#include "ZenqConfigurationSets.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"
#include "platform/CrashPoint.h"
#include "platform/PathExchange.h"
#include "platform/Processes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <utility>

namespace {

const QString frameworkSubdirectory = QStringLiteral("Framework");
// The hidden temporary entries of saves beside the sets: "<prefix><pid>-<n>", short whatever the set's
// name, and "<saving prefix><pid>-<n>.set", the set's name while a replacement without exchange runs.
const QString savingPrefix = QStringLiteral(".saving-");
const QString replacedPrefix = QStringLiteral(".old-");
const QString nameRecordSuffix = QStringLiteral(".set");

using DirectoryModes = QList<std::pair<QString, QFileDevice::Permissions>>;

bool failed(const QString &text)
{
    JUserMessage(text, static_cast<int>(JMessageFlag::IconError));
    return false;
}

// The message names the set; why it failed, which may be about a hidden temporary entry, goes to the trace.
bool creationFailed(const QString &directory, const QString &reason = {})
{
    if (!reason.isEmpty())
        ZenqDS(reason, 0);
    return failed(QStringLiteral("Error while creating '") + directory + QStringLiteral("'. Abort"));
}

bool copyFailed(const QString &from, const QString &to)
{
    return failed(QStringLiteral("Error while copying '") + from + QStringLiteral("' to '") + to
                  + QStringLiteral("'. Abort"));
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Never through a link: a link planted under a temporary name must not cost the directory it points to
// its contents.
void removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (entryExists(path))
        QFile::remove(path);
}

// Saves that were killed leave their temporary entries behind; those of a living process are its work in
// progress (this process saves one set at a time, so its own are leftovers of an earlier process).
void clearLeftovers(const QString &place)
{
    static const QRegularExpression temporary(QStringLiteral("^\\.(?:saving|old)-(\\d+)-(\\d+)(\\.set)?$"));
    const QDir directory(place);
    const QStringList entries =
        directory.entryList({ savingPrefix + QLatin1Char('*'), replacedPrefix + QLatin1Char('*') },
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const qint64 self = platform::currentProcessId();
    QStringList dead;
    for (const QString &entry : entries) {
        const QRegularExpressionMatch match = temporary.match(entry);
        const qint64 owner = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (owner > 0 && (owner == self || !platform::isProcessAlive(owner)))
            dead << entry;
    }
    // A replacement without an atomic exchange that was killed between its two renames left nothing under
    // the set's name: the new content (complete before the renames began), else the old one, goes back.
    QSet<QString> kept;
    for (const QString &entry : std::as_const(dead)) {
        if (!entry.endsWith(nameRecordSuffix))
            continue;
        QByteArray recorded;
        const QString name = JLoadBytesFromFile(directory.filePath(entry), recorded, nullptr, ZenqSetRecordReadLimit)
            ? QString::fromUtf8(recorded)
            : QString();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String("..") || entryExists(directory.filePath(name)))
            continue;
        const QString key = entry.mid(savingPrefix.size()).chopped(nameRecordSuffix.size());
        bool restored = false;
        for (const QString &candidate : { savingPrefix + key, replacedPrefix + key }) {
            const QFileInfo info(directory.filePath(candidate));
            if (!restored && info.isDir() && !info.isSymLink())
                restored = platform::renamePath(info.filePath(), directory.filePath(name));
        }
        // Should the set not come back, its only copies stay for the administrator.
        if (!restored)
            kept << key;
    }
    for (const QString &entry : std::as_const(dead)) {
        const QRegularExpressionMatch match = temporary.match(entry);
        if (!kept.contains(match.captured(1) + QLatin1Char('-') + match.captured(2)))
            removeEntry(directory.filePath(entry));
    }
}

// What the stored set holds comes into the new one under second names, without copying; the installation's
// files are then written over them, each a new file that keeps the mode of the one it replaces. So an
// overwritten set holds what the old way of copying into it left, and the old set's files stay untouched.
bool carryOver(const QString &from, const QString &to, DirectoryModes &directories)
{
    const QDir source(from);
    QDirIterator entries(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString copy = JMakeFileName(to, source.relativeFilePath(path));
        if (info.isDir() && !info.isSymLink()) {
            if (!JMakeDir(copy))
                return creationFailed(copy);
            directories.append({ copy, info.permissions() });
        } else if (!JMakeDir(QFileInfo(copy).absolutePath())
                   || (!platform::makeHardLink(path, copy) && JCopyFile(path, copy, true))) {
            return copyFailed(path, copy);
        }
    }
    return true;
}

// The old set steps aside before the new one takes its name, for file systems that cannot exchange two
// names (older kernels, some network and FUSE file systems). A record of the name lets the next save put a
// set back under it should a kill strike between the two renames.
[[nodiscard]] bool replaceWithoutExchange(const QString &temporary, const QString &target, const QString &key,
                                          QString *error)
{
    const QFileInfo set(target);
    const QString record = JMakeFileName(set.absolutePath(), savingPrefix + key + nameRecordSuffix);
    const QString replaced = JMakeFileName(set.absolutePath(), replacedPrefix + key);
    if (!JSaveBytesAtomically(record, set.fileName().toUtf8(), error))
        return false;
    auto removeRecord = qScopeGuard([&record] { QFile::remove(record); });
    if (!platform::renamePath(target, replaced, error))
        return false;
    if (!platform::renamePath(temporary, target, error)) {
        // Should the old set not go back, the record stays, so the next save puts it back.
        if (!platform::renamePath(replaced, target))
            removeRecord.dismiss();
        return false;
    }
    removeEntry(replaced);
    return true;
}

} // namespace

bool ZenqWriteConfigurationSet(const QString &name)
{
    static int saves = 0;
    const QString configurations = ZenqGetFrameworkConfigsDir();
    if (!JDirExists(configurations) && !JMakeDir(configurations))
        return creationFailed(configurations);
    clearLeftovers(configurations);

    QString target = ZenqConfigurationSets::setDirectory(name);
    // A set that is a link to a directory elsewhere is saved into that directory and the link stays, as
    // when files were copied through it; the temporary entries then sit beside that directory.
    const QFileInfo link(target);
    if (link.isSymLink() && link.isDir())
        target = link.canonicalFilePath();
    // Something else under the set's name (a file, a link to nowhere) is found before anything is copied.
    if (entryExists(target) && !QFileInfo(target).isDir())
        return creationFailed(target, QStringLiteral("Cannot create '%1': it exists and is no directory").arg(target));
    const QString place = QFileInfo(target).absolutePath();
    if (place != QFileInfo(configurations).absoluteFilePath())
        clearLeftovers(place);
    const QString key = QStringLiteral("%1-%2").arg(platform::currentProcessId()).arg(++saves);
    const QString temporary = JMakeFileName(place, savingPrefix + key);
    if (!QDir().mkdir(temporary))
        return creationFailed(target);
    // The unfinished set, or after the exchange the replaced one, goes on every way out.
    const auto removeTemporary = qScopeGuard([&temporary] { removeEntry(temporary); });

    const QFileInfo existing(target);
    const bool replacing = existing.isDir();
    DirectoryModes directories;
    if (replacing) {
        directories.append({ temporary, existing.permissions() });
        if (!carryOver(target, temporary, directories))
            return false;
    }
    const QString framework = JMakeFileName(temporary, frameworkSubdirectory);
    if (!JMakeDir(framework))
        return creationFailed(
            target,
            QStringLiteral("Cannot create '%1'%2")
                .arg(JMakeFileName(target, frameworkSubdirectory),
                     entryExists(framework) ? QStringLiteral(": the set holds a file of that name") : QString()));
    int copied = 0;
    const auto copiedOne = [&copied] { platform::crashPoint("config-copied", ++copied); };
    if (!ZenqConfigurationSets::CopyConfigFiles(ZenqGetApplicationsBinDir(), temporary, true, copiedOne)
        || !ZenqConfigurationSets::CopyConfigFiles(ZenqGetFrameworkBinDir(), framework, true, copiedOne))
        return false;

    // Modes last: a read-only directory of the old set would have refused its own entries.
    for (auto it = directories.crbegin(); it != directories.crend(); ++it)
        QFile::setPermissions(it->first, it->second);
    QStringList created { framework, temporary };
    for (const auto &directory : std::as_const(directories))
        created << directory.first;
    created.removeDuplicates();
    QString error;
    for (const QString &directory : std::as_const(created))
        if (!platform::syncDirectory(directory, &error))
            return failed(error);

    platform::crashPoint("config-before-rename");
    if (!replacing) {
        if (!platform::renamePath(temporary, target, &error))
            return creationFailed(target, error);
    } else {
        bool exchangeUnsupported = false;
        bool inPlace = platform::exchangePaths(temporary, target, &error, &exchangeUnsupported);
        if (!inPlace && exchangeUnsupported)
            inPlace = replaceWithoutExchange(temporary, target, key, &error);
        if (!inPlace)
            return failed(error);
    }
    // The set is in place; a failed flush of its name only matters after a power loss, so it is traced,
    // not told as a failure.
    if (!platform::syncDirectory(place, &error))
        ZenqDS(error, 0);
    platform::crashPoint("config-renamed");
    return true;
}
