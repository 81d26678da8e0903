/*
 * Implements the framework's J-prefixed file helpers on Qt. Whole-file reads go through a
 * size-capped guarded read, and writes go through an atomic replacement that refuses special
 * targets. Loading text is bytes then ZenqDecodeText. Saving is an optional byte-order mark plus
 * ZenqEncodeText, then an atomic write with 0600 for a new file. Listing compiles the
 * ";"-separated masks once into regular expressions and walks the tree depth-first, files before
 * sub-directories, skipping directories that are symbolic links.
 */
#include "ZenqFiles.h"

#include "ZenqTextEncoding.h"
#include "platform/DurableFiles.h"
#include "platform/FileReplacement.h"
#include "platform/GuardedFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Octal modes: 0600 gives the owner read and write; 0700 masks a source mode down to the owner's
// three rights.
constexpr int ownerReadWrite = 0600;
constexpr int ownerRights = 0700;

[[nodiscard]] bool saveAtomically(const QString &file, const QByteArray &bytes, int newFileMode, QString *error)
{
    // The mode only applies when the file is new; asking to refuse special targets keeps a link,
    // FIFO or device in place.
    return platform::replaceFile(file, bytes, newFileMode, platform::FileReplacement::SpecialTarget::Refuse, error);
}

} // namespace

bool JFileExists(const QString &file)
{
    const QFileInfo info(file);
    // A directory under the name counts as no file.
    return info.exists() && !info.isDir();
}

QString JVeryPureFileName(const QString &file)
{
    // Without any separator lastIndexOf answers -1 and mid(0) keeps the whole name; ".profile" has
    // its dot at 0 and gives the empty name.
    const qsizetype slash = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\')));
    const QString name = file.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool JDeleteFile(const QString &file, bool force)
{
    // A file that is already missing counts as deleted.
    if (!QFileInfo::exists(file))
        return true;
    // Adding the owner's write permission first is what lets a read-only file be removed.
    if (force)
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
    return QFile::remove(file);
}

bool JRenameFile(const QString &oldName, const QString &newName)
{
    // Never overwrites: an existing target fails before any rename is attempted.
    if (!QFileInfo::exists(oldName) || QFileInfo::exists(newName))
        return false;
    return QDir().rename(oldName, newName);
}

bool JCopyFile(const QString &source, const QString &target, bool failIfExists)
{
    // Every early return here answers true, which under the inverted contract means failure.
    if (!JFileExists(source))
        return true;
    if (!JMakeDir(QFileInfo(target).absolutePath()))
        return true;
    const bool replacing = QFileInfo::exists(target);
    if (replacing && failIfExists)
        return true;
    QByteArray bytes;
    const int sourceMode = platform::fileMode(source);
    // A negative mode means the source's mode could not be read, which also counts as failure.
    if (!JLoadBytesFromFile(source, bytes, nullptr) || sourceMode < 0)
        return true;
    // A new copy keeps only the owner's rights of the source: a program stays executable, a
    // configuration readable by everyone does not stay so.
    const int newFileMode = replacing ? ownerReadWrite : sourceMode & ownerRights;
    // saveAtomically answers true on success, so it is negated to fit the contract.
    return !saveAtomically(target, bytes, newFileMode, nullptr);
}

bool JDirExists(const QString &directory)
{
    return !directory.isEmpty() && QFileInfo(directory).isDir();
}

bool JMakeDir(const QString &directory)
{
    // mkpath also answers true when the directory already exists.
    return QDir().mkpath(directory);
}

bool JRemoveDir(const QString &directory, bool withContents)
{
    if (!JDirExists(directory))
        return true;
    if (withContents)
        return QDir(directory).removeRecursively();
    // Without withContents only an empty directory is removed; one with entries makes this false.
    return QDir().rmdir(directory);
}

namespace {

QList<QRegularExpression> compileMasks(const QString &masks)
{
    QList<QRegularExpression> compiled;
    // Empty parts are skipped, so "*.EXE;;*.vbs" gives two masks, and an empty mask string gives
    // none, so nothing matches.
    for (const QString &mask : masks.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = mask.trimmed();
        // Handled apart because the wildcard translation of "*.*" would demand a dot; here a name
        // without any extension matches too.
        if (trimmed == QLatin1String("*.*") || trimmed == QLatin1String("*")) {
            compiled << QRegularExpression(QStringLiteral("^.*$"));
            continue;
        }
        // The translated pattern is anchored, so a mask must match the whole file name, not a part
        // of it.
        compiled << QRegularExpression(QRegularExpression::wildcardToRegularExpression(trimmed),
                                       QRegularExpression::CaseInsensitiveOption);
    }
    return compiled;
}

bool matchesAny(const QString &name, const QList<QRegularExpression> &masks)
{
    for (const auto &mask : masks)
        if (mask.match(name).hasMatch())
            return true;
    return false;
}

bool isExcluded(const QString &name, const QStringList &exclusions)
{
    for (const QString &exclusion : exclusions) {
        // Example: ".bak" excludes "old.BAK", while "readme.txt" excludes only a file of exactly
        // that name.
        if (exclusion.startsWith(QLatin1Char('.'))) {
            if (name.endsWith(exclusion, Qt::CaseInsensitive))
                return true;
        } else if (name.compare(exclusion, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void listDirectory(const QString &directory, const QList<QRegularExpression> &masks, const QStringList &exclusions,
                   bool recurse, bool withDirectories, bool fullNames, QStringList &list)
{
    const QDir dir(directory);
    if (!dir.exists())
        return;
    const QFileInfoList files =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : files) {
        if (matchesAny(file.fileName(), masks) && !isExcluded(file.fileName(), exclusions))
            list << (fullNames ? file.absoluteFilePath() : file.fileName());
    }
    if (!recurse)
        return;
    const QFileInfoList subDirectories =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &sub : subDirectories) {
        if (sub.isSymLink())
            continue; // never follow a link out of the tree or into a cycle
        if (withDirectories)
            list << (fullNames ? sub.absoluteFilePath() : sub.fileName());
        // Recursion always goes on, since this branch is reached only with recurse set.
        listDirectory(sub.absoluteFilePath(), masks, exclusions, true, withDirectories, fullNames, list);
    }
}

QStringList splitExclusions(const QString &exclusions)
{
    QStringList parts;
    // Parts are trimmed, so " .bak ; x.txt" yields ".bak" and "x.txt".
    for (const QString &part : exclusions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        parts << part.trimmed();
    return parts;
}

} // namespace

void JGetAllFiles(const QString &directory, const QString &masks, QStringList &list, const QString &exclusions,
                  bool subDirectories)
{
    listDirectory(directory, compileMasks(masks), splitExclusions(exclusions), subDirectories, false, true, list);
}

void JGetAllFilesPure(const QString &directory, const QString &masks, QStringList &list, const QString &exclusions,
                      bool subDirectories)
{
    listDirectory(directory, compileMasks(masks), splitExclusions(exclusions), subDirectories, false, false, list);
}

// The trailing unnamed int is accepted and ignored.
void JGetAllFilesInAllDirectories(const QString &directory, const QString &masks, QStringList &list,
                                  const QString &exclusions, bool withDirectories, int)
{
    listDirectory(directory, compileMasks(masks), splitExclusions(exclusions), true, withDirectories, true, list);
}

bool JLoadBytesFromFile(const QString &file, QByteArray &bytes, QString *error, qint64 limit)
{
    return platform::readGuardedPath(file, limit, bytes, error);
}

bool JLoadFromFileEx(const QString &file, int options, QString &text, int &encoding, QString *error, qint64 limit)
{
    QByteArray bytes;
    if (!JLoadBytesFromFile(file, bytes, error, limit))
        return false;
    // ZenqDecodeText also reports the encoding it found through the out parameter.
    text = ZenqDecodeText(bytes, options, &encoding);
    return true;
}

QString JLoadFromFile(const QString &file, int options, int *encoding)
{
    QString text;
    // A file that cannot be read reports the ANSI code and the empty text.
    int found = ZenqEncodingAnsi;
    if (!JLoadFromFileEx(file, options, text, found))
        text.clear();
    if (encoding)
        *encoding = found;
    return text;
}

bool JSaveBytesAtomically(const QString &file, const QByteArray &bytes, QString *error)
{
    return saveAtomically(file, bytes, ownerReadWrite, error);
}

bool JCreateOwnerOnlyFile(const QString &file, QString *error)
{
    // taken reports that the name was already occupied when creation failed.
    bool taken = false;
    QString reason;
    if (!platform::createOwnerOnlyFile(file, &taken, &reason)) {
        // The writer that follows opens the name as it is: only a regular file may be there (a FIFO would
        // hold it, a link would lead it elsewhere).
        if (taken) {
            bool exists = false;
            QString refused;
            // Success if inspection accepts what is there or nothing is found any more; otherwise
            // the refusal reason is passed on.
            if (platform::inspectGuardedFile(file, &exists, nullptr, &refused) || !exists)
                return true;
            if (error)
                *error = refused;
            return false;
        }
        if (error)
            *error = QStringLiteral("Cannot create %1: %2").arg(file, reason);
        return false;
    }
    return true;
}

bool JSaveToFileS(const QString &file, const QString &text, int encoding, bool withByteOrderMark, QString *error)
{
    // The byte-order mark comes first and depends on the encoding; without it the bytes are the
    // encoded text alone.
    QByteArray bytes = withByteOrderMark ? ZenqByteOrderMark(encoding) : QByteArray();
    bytes += ZenqEncodeText(text, encoding);
    return JSaveBytesAtomically(file, bytes, error);
}
