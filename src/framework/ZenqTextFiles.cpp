/*
 * Rewrites text across directory trees and renames files, keeping each file in the form it was
 * stored in. Bytes are sorted into a ZenqTextFileContent: encrypted, UTF-16LE or UTF-8 with a
 * mark, code-page text, or raw bytes held one per character. Search and replacement texts are put
 * into the same form through held(). The file text is then replaced, and it is turned back into
 * bytes of that form only when something changed. The direct functions read and write the files
 * themselves. The Plan functions read each file's planned bytes from a ZenqInstallationChange and
 * record writes and renames on it instead.
 */
#include "ZenqTextFiles.h"

#include "ZenqCrypt.h"
#include "ZenqFiles.h"
#include "ZenqInstallationChange.h"
#include "ZenqPaths.h"
#include "ZenqTextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

QString ZenqTextFileContent::held(const QString &value) const
{
    // AnsiBytes text holds every file byte as the character of the same value, so a search text
    // must become its code-page bytes, widened the same way, before it can match inside that text.
    return form == Form::AnsiBytes ? QString::fromLatin1(JWideToAnsi(value)) : value;
}

bool ZenqLoadTextFileKeepingForm(const QString &file, ZenqTextFileContent &content, QString *error)
{
    QByteArray bytes;
    return JLoadBytesFromFile(file, bytes, error) && ZenqTextFileContentFromBytes(file, bytes, content, error);
}

bool ZenqTextFileContentFromBytes(const QString &file, const QByteArray &bytes, ZenqTextFileContent &content,
                                  QString *error)
{
    // Encrypted content is recognised before the mark checks, so its bytes are never decoded as
    // text even when they happen to start like a mark.
    if (ZenqIsEncryptedContent(bytes)) {
        QString reason;
        if (!JDECRYPT_Bytes(bytes, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), &content.text, &reason)) {
            if (error)
                *error = QStringLiteral("Cannot decrypt %1: %2").arg(file, reason);
            return false;
        }
        content.form = ZenqTextFileContent::Form::Encrypted;
        return true;
    }
    // The two mark bytes are skipped here, and ZenqTextFileBytes puts them back in front when the
    // file is written.
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        content.text = decoder.decode(QByteArrayView(bytes).sliced(2));
        content.form = ZenqTextFileContent::Form::Utf16Bom;
        return true;
    }
    if (bytes.startsWith(UTF8Header)) {
        content.text = QString::fromUtf8(QByteArrayView(bytes).sliced(UTF8Header.size()));
        content.form = ZenqTextFileContent::Form::Utf8Bom;
        return true;
    }
    // Bytes that do not survive the code page (binary files, text of another code page) are kept byte
    // for byte, so a rewrite changes nothing but the replaced names.
    content.text = JAnsiToWide(bytes);
    content.form = ZenqTextFileContent::Form::Ansi;
    // Latin-1 maps each byte 0 to 255 to the character of the same value and back, so toLatin1 in
    // ZenqTextFileBytes gives back exactly the bytes that were read.
    if (JWideToAnsi(content.text) != bytes) {
        content.text = QString::fromLatin1(bytes);
        content.form = ZenqTextFileContent::Form::AnsiBytes;
    }
    return true;
}

QByteArray ZenqTextFileBytes(const ZenqTextFileContent &content)
{
    // Each case reverses the decoding of ZenqTextFileContentFromBytes. AnsiBytes text stays
    // restorable while every character is at most 0xFF, which held() keeps true for inserted
    // texts.
    switch (content.form) {
    case ZenqTextFileContent::Form::Ansi:
        return JWideToAnsi(content.text);
    case ZenqTextFileContent::Form::AnsiBytes:
        return content.text.toLatin1();
    case ZenqTextFileContent::Form::Utf8Bom:
        return UTF8Header + content.text.toUtf8();
    case ZenqTextFileContent::Form::Utf16Bom:
        return ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(content.text, ZenqEncodingUtf16LE);
    case ZenqTextFileContent::Form::Encrypted:
        return JCRYPT_PChar(content.text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
    }
    // Reached only for a form value outside the enumeration, which gives empty bytes.
    return {};
}

bool ZenqSaveTextFileKeepingForm(const QString &file, const ZenqTextFileContent &content, QString *error)
{
    return JSaveBytesAtomically(file, ZenqTextFileBytes(content), error);
}

bool JChangeAllFilesInAllDirectories(const QString &directory, const QString &filePattern,
                                     const QString &excludedExtensions, const QString &searched,
                                     const QString &replacement, int, ZenqTextChangeOptions options)
{
    // An empty search text or a missing directory changes nothing and answers true.
    if (searched.isEmpty() || !JDirExists(directory))
        return true;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, filePattern, files, excludedExtensions);
    bool ok = true;
    // A file that cannot be read or written sets the result to false, but the loop goes on with
    // the remaining files.
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isSymLink())
            continue; // a link may lead out of the tree
        ZenqTextFileContent content;
        if (!ZenqLoadTextFileKeepingForm(file, content)) {
            ok = false;
            continue;
        }
        bool changed = false;
        // held() is applied per file because each file may have a different form.
        content.text =
            ZenqReplaceText(content.text, content.held(searched), content.held(replacement), options, &changed);
        // Files whose text did not change are not written, so their bytes stay as they were.
        if (changed && !ZenqSaveTextFileKeepingForm(file, content))
            ok = false;
    }
    return ok;
}

QList<std::pair<QString, QString>> ZenqFilesRenamedIn(const QString &directory, const QString &oldText,
                                                      const QString &newText, ZenqTextChangeOptions options)
{
    QList<std::pair<QString, QString>> renames;
    if (oldText.isEmpty() || !JDirExists(directory))
        return renames;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, QStringLiteral("*.*"), files);
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        bool changed = false;
        // Only the name part is replaced, and ReplaceAll is always added. With the default
        // options, "OldOld.txt" with oldText "Old" and newText "New" becomes "NewNew.txt" in the
        // same directory.
        const QString name =
            ZenqReplaceText(info.fileName(), oldText, newText, options | ZenqTextChangeOption::ReplaceAll, &changed);
        if (changed)
            renames.append({ file, JMakeFileName(info.path(), name) });
    }
    return renames;
}

bool JRenameAllFiles(const QString &directory, const QString &oldText, const QString &newText)
{
    bool ok = true;
    // The default options are case-sensitive and replace every occurrence. A failed rename sets
    // false, and the later renames still run.
    for (const auto &[from, to] : ZenqFilesRenamedIn(directory, oldText, newText))
        if (!JRenameFile(from, to))
            ok = false;
    return ok;
}

namespace {

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The first place at or after `from` where `searched` stands by the options' rules; -1 when none.
qsizetype nextMatch(const QString &text, const QString &searched, qsizetype from, ZenqTextChangeOptions options)
{
    const Qt::CaseSensitivity cs =
        options.testFlag(ZenqTextChangeOption::IgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // After a rejected place the search resumes one character further on, so overlapping places
    // are tried too.
    for (qsizetype at = text.indexOf(searched, from, cs); at >= 0; at = text.indexOf(searched, at + 1, cs)) {
        if (!options.testFlag(ZenqTextChangeOption::WholeIdentifier))
            return at;
        const qsizetype end = at + searched.size();
        // A side is checked only where searched itself ends in an identifier character. "Foo" in
        // "MyFoo" is rejected because 'y' touches 'F', while ".Foo" in "a.Foo" is accepted because
        // '.' already separates it.
        const bool before = at > 0 && isIdentifierChar(text.at(at - 1)) && isIdentifierChar(searched.front());
        const bool after = end < text.size() && isIdentifierChar(text.at(end)) && isIdentifierChar(searched.back());
        if (!before && !after)
            return at;
    }
    return -1;
}

} // namespace

QString ZenqReplaceTexts(const QString &text, const QStringList &searched, const QStringList &replacements,
                         ZenqTextChangeOptions options, bool *changed)
{
    if (changed)
        *changed = false;
    // next[i] caches text i's next match: -2 means not yet searched, and -1 means no further
    // match, so that text is never searched again. Any other value is a position, reused until a
    // replacement moves `from` past it.
    QList<qsizetype> next(searched.size(), -2); // -2: not looked for yet
    QString result;
    qsizetype from = 0;
    for (;;) {
        qsizetype at = -1;
        qsizetype chosen = -1;
        for (qsizetype i = 0; i < searched.size(); ++i) {
            if (searched.at(i).isEmpty())
                continue;
            // A cached match lying before `from` was swallowed by an earlier replacement, so that
            // text is searched again from `from`.
            if (next[i] == -2 || (next[i] >= 0 && next[i] < from))
                next[i] = nextMatch(text, searched.at(i), from, options);
            // The earliest place wins, and at one place the longest text.
            if (next[i] >= 0
                && (at < 0 || next[i] < at || (next[i] == at && searched.at(i).size() > searched.at(chosen).size()))) {
                at = next[i];
                chosen = i;
            }
        }
        if (chosen < 0)
            break;
        if (result.isEmpty())
            result.reserve(text.size());
        result += QStringView(text).mid(from, at - from);
        // value() gives an empty replacement when replacements is shorter than searched.
        result += replacements.value(chosen);
        // Searching continues in the original text after the match, so an inserted replacement is
        // never searched.
        from = at + searched.at(chosen).size();
        if (changed)
            *changed = true;
        if (!options.testFlag(ZenqTextChangeOption::ReplaceAll))
            break;
    }
    // Every chosen text is non-empty, so `from` stays 0 only when nothing was replaced, and the
    // original is returned as it is.
    if (from == 0)
        return text;
    result += QStringView(text).mid(from);
    return result;
}

bool ZenqPlanChangeAllFiles(ZenqInstallationChange &change, const QString &directory, const QString &filePattern,
                            const QString &excludedExtensions, const QString &searched, const QString &replacement,
                            ZenqTextChangeOptions options, QString *error)
{
    return ZenqPlanChangeAllFiles(change, directory, filePattern, excludedExtensions, QStringList { searched },
                                  QStringList { replacement }, options, error);
}

bool ZenqPlanChangeAllFiles(ZenqInstallationChange &change, const QString &directory, const QString &filePattern,
                            const QString &excludedExtensions, const QStringList &searched,
                            const QStringList &replacements, ZenqTextChangeOptions options, QString *error)
{
    // There is nothing to do when every search text is empty or the directory is missing.
    if (std::all_of(searched.begin(), searched.end(), [](const QString &text) { return text.isEmpty(); })
        || !JDirExists(directory))
        return true;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, filePattern, files, excludedExtensions);
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isSymLink())
            continue; // a link may lead out of the tree
        QByteArray bytes;
        ZenqTextFileContent content;
        // The bytes come from the change, so writes already planned for the same file are built
        // upon. Any read failure ends the whole plan with false, unlike
        // JChangeAllFilesInAllDirectories.
        if (!change.plannedBytes(file, bytes, error) || !ZenqTextFileContentFromBytes(file, bytes, content, error))
            return false;
        QStringList held;
        QStringList heldReplacements;
        for (qsizetype i = 0; i < searched.size(); ++i) {
            held << content.held(searched.at(i));
            // Replacements pair with search texts by index, and a missing one becomes empty.
            heldReplacements << content.held(replacements.value(i));
        }
        bool changed = false;
        content.text = ZenqReplaceTexts(content.text, held, heldReplacements, options, &changed);
        // Only files whose text changed get a planned write.
        if (changed)
            change.write(file, ZenqTextFileBytes(content));
    }
    return true;
}

void ZenqPlanRenameAllFiles(ZenqInstallationChange &change, const QString &directory, const QString &oldText,
                            const QString &newText, ZenqTextChangeOptions options)
{
    // The list comes from the names on disk now, not from renames already planned. Each rename is
    // only recorded on the change.
    for (const auto &[from, to] : ZenqFilesRenamedIn(directory, oldText, newText, options))
        change.rename(from, to);
}
