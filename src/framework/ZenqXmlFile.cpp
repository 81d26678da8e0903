/*
 * Reads, writes and edits configuration files whose bytes may be plain XML in one of three text
 * encodings or an encrypted form. typeOfBytes classifies raw bytes, and ZenqXMLTextFromBytes and
 * ZenqXMLBytesFromText convert between bytes and text for a type, so a caller that keeps the type
 * reported by a load can write the text back in the same form. The change functions chain load,
 * edit and atomic save. JChangeXMLFile replaces occurrences of plain text through ZenqReplaceText,
 * while JChangeXMLFileEx finds a start tag with an XML reader and rewrites only that tag's Value
 * attribute.
 */
#include "ZenqXmlFile.h"

#include "ZenqCrypt.h"
#include "ZenqFiles.h"
#include "ZenqTextEncoding.h"
#include "ZenqXmlDepth.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

ZenqTextChangeOptions ZenqTextChangeOptionsFromByte(int byteValue)
{
    // Only the five low bits, one per option, are kept: 13 gives ReplaceAll, KeepFileType and
    // WholeIdentifier, and 45 gives the same set because its bit 5 is dropped.
    return ZenqTextChangeOptions::fromInt(byteValue & 0x1F);
}

namespace {

int typeOfBytes(const QByteArray &bytes)
{
    // The encrypted check comes before the byte-order-mark checks, so encrypted content is
    // classified as encrypted whatever its first bytes are.
    if (ZenqIsEncryptedContent(bytes))
        return ZenqXMLFileEncrypted;
    if (bytes.startsWith("\xFF\xFE"))
        return ZenqXMLFileUtf16;
    if (bytes.startsWith(UTF8Header))
        return ZenqXMLFileUtf8Bom;
    // Leading whitespace within the first 256 bytes is skipped before looking for the opening '<';
    // any other start counts as unknown.
    const QByteArray head = bytes.left(256).trimmed();
    return head.startsWith('<') ? ZenqXMLFilePlain : ZenqXMLFileUnknown;
}

bool isIdentifierChar(QChar c)
{
    // Letters, digits and underscore count, so with WholeIdentifier "id" is not replaced inside
    // "user_id".
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

int JGetTypeOfXMLFile(const QString &file)
{
    if (!JFileExists(file))
        return ZenqXMLFileMissing;
    QByteArray bytes;
    if (!JLoadBytesFromFile(file, bytes, nullptr, ZenqConfigurationFileReadLimit))
        return ZenqXMLFileUnknown;
    return typeOfBytes(bytes);
}

bool JLoadFromXMLFile(const QString &file, const QString &key, int securityLevel, QString &text, int *fileType,
                      QString *error)
{
    QByteArray bytes;
    // Unlike a read failure, a missing file also sets *fileType, to ZenqXMLFileMissing.
    if (!JFileExists(file)) {
        if (error)
            *error = QStringLiteral("File not found: %1").arg(file);
        if (fileType)
            *fileType = ZenqXMLFileMissing;
        return false;
    }
    if (!JLoadBytesFromFile(file, bytes, error, ZenqConfigurationFileReadLimit))
        return false;
    return ZenqXMLTextFromBytes(file, bytes, key, securityLevel, text, fileType, error);
}

bool ZenqXMLTextFromBytes(const QString &file, const QByteArray &bytes, const QString &key, int securityLevel,
                          QString &text, int *fileType, QString *error)
{
    const int type = typeOfBytes(bytes);
    // *fileType is set before decryption, so the caller learns the type even when decryption
    // fails.
    if (fileType)
        *fileType = type;
    if (type == ZenqXMLFileEncrypted) {
        QString reason;
        if (!JDECRYPT_Bytes(bytes, key, securityLevel, &text, &reason)) {
            if (error)
                *error = QStringLiteral("Cannot decrypt %1: %2").arg(file, reason);
            return false;
        }
        return true;
    }
    // Every type other than encrypted, unknown included, is decoded as text and answers true; a
    // byte-order mark decides the encoding when present, else UTF-8 is assumed.
    text = ZenqDecodeText(bytes, ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
    return true;
}

QByteArray ZenqXMLBytesFromText(const QString &text, const QString &key, int securityLevel, int fileType)
{
    // Missing, unknown and plain types all fall to the default, UTF-8 without a byte-order mark.
    switch (fileType) {
    case ZenqXMLFileEncrypted:
        return JCRYPT_PChar(text, key, securityLevel);
    case ZenqXMLFileUtf16:
        return ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(text, ZenqEncodingUtf16LE);
    case ZenqXMLFileUtf8Bom:
        return UTF8Header + text.toUtf8();
    default:
        return text.toUtf8();
    }
}

bool JSaveToXMLFile(const QString &file, const QString &text, const QString &key, int securityLevel, int fileType,
                    QString *error)
{
    return JSaveBytesAtomically(file, ZenqXMLBytesFromText(text, key, securityLevel, fileType), error);
}

QString ZenqReplaceText(const QString &text, const QString &searched, const QString &replacement,
                        ZenqTextChangeOptions options, bool *changed)
{
    if (changed)
        *changed = false;
    // An empty search text would match at every position, so it is refused and the text comes back
    // unchanged with *changed false.
    if (searched.isEmpty())
        return text;
    const Qt::CaseSensitivity cs =
        options.testFlag(ZenqTextChangeOption::IgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        // Searching resumes in the original text after the previous match, so inserted text is
        // never searched again: replacing "a" by "aa" in "a" with ReplaceAll gives "aa" and stops.
        const qsizetype at = text.indexOf(searched, from, cs);
        if (at < 0)
            break;
        const qsizetype end = at + searched.size();
        if (options.testFlag(ZenqTextChangeOption::WholeIdentifier)) {
            // A side is checked only where the searched text itself ends in an identifier
            // character. With WholeIdentifier and ReplaceAll, "a" to "b" on "aa a" skips the two
            // touching a's and gives "aa b".
            const bool before = at > 0 && isIdentifierChar(text.at(at - 1)) && isIdentifierChar(searched.front());
            const bool after = end < text.size() && isIdentifierChar(text.at(end)) && isIdentifierChar(searched.back());
            if (before || after) {
                // A rejected match is copied unchanged and the search goes on past it, even
                // without ReplaceAll, since only an accepted replacement ends a single-replacement
                // run.
                result += QStringView(text).mid(from, end - from);
                from = end;
                continue;
            }
        }
        result += QStringView(text).mid(from, at - from);
        result += replacement;
        from = end;
        if (changed)
            *changed = true;
        if (!options.testFlag(ZenqTextChangeOption::ReplaceAll))
            break;
    }
    result += QStringView(text).mid(from);
    return result;
}

bool ZenqChangeXMLBytes(const QString &file, QByteArray &bytes, const QString &key, int securityLevel,
                        const QStringList &searched, const QStringList &replacements, ZenqTextChangeOptions options,
                        bool *changed, QString *error)
{
    if (changed)
        *changed = false;
    QString text;
    int type = ZenqXMLFilePlain;
    if (!ZenqXMLTextFromBytes(file, bytes, key, securityLevel, text, &type, error))
        return false;
    bool anyChange = false;
    for (qsizetype i = 0; i < searched.size(); ++i) {
        bool replaced = false;
        // Pairs are applied in order, each to the previous result, so a later search can match
        // text an earlier replacement put in; when replacements is shorter, value(i) gives an
        // empty string and the match is deleted.
        text = ZenqReplaceText(text, searched.at(i), replacements.value(i), options, &replaced);
        anyChange = anyChange || replaced;
    }
    // With no change the bytes stay exactly as read, keeping their encoding and encryption.
    if (!anyChange)
        return true;
    // Without KeepFileType an encrypted file comes back plain, as the original's option set says.
    const int writeType =
        options.testFlag(ZenqTextChangeOption::KeepFileType) || type != ZenqXMLFileEncrypted ? type : ZenqXMLFilePlain;
    bytes = ZenqXMLBytesFromText(text, key, securityLevel, writeType);
    if (changed)
        *changed = true;
    return true;
}

bool JChangeXMLFile(const QString &file, const QString &key, int securityLevel, const QStringList &searched,
                    const QStringList &replacements, ZenqTextChangeOptions options, QString *error)
{
    if (!JFileExists(file)) {
        if (error)
            *error = QStringLiteral("File not found: %1").arg(file);
        // A missing file with MissingIsSuccess still fills *error while answering true.
        return options.testFlag(ZenqTextChangeOption::MissingIsSuccess);
    }
    QByteArray bytes;
    if (!JLoadBytesFromFile(file, bytes, error, ZenqConfigurationFileReadLimit))
        return false;
    bool changed = false;
    if (!ZenqChangeXMLBytes(file, bytes, key, securityLevel, searched, replacements, options, &changed, error))
        return false;
    // The file is written only when something changed; otherwise the answer is true without a
    // write.
    return !changed || JSaveBytesAtomically(file, bytes, error);
}

QString ZenqXmlEscapeAttribute(const QString &text)
{
    // toHtmlEscaped covers ampersand, angle brackets and double quote; the apostrophe is added so
    // the result can stand inside either kind of quote.
    QString escaped = text.toHtmlEscaped(); // & < > "
    escaped.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return escaped;
}

namespace {

// Character range [start, end) of the first start tag named `name`, found by a real XML parse so that
// names inside comments, texts or attribute values are never taken for the element.
bool findStartTag(const QString &text, const QString &name, qsizetype &start, qsizetype &end)
{
    ZenqXmlReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name) {
            // After a StartElement the reader's character offset lies just past the tag's closing
            // '>', so end is exclusive.
            end = reader.characterOffset();
            // Attribute values cannot hold a raw "<", so the nearest one before the tag's end opens it.
            start = text.lastIndexOf(QLatin1Char('<'), end - 1);
            // When the element name does not follow the '<' found, the element counts as absent.
            return start >= 0 && QStringView(text).mid(start + 1, name.size()) == name;
        }
    }
    return false;
}

} // namespace

bool JChangeXMLFileEx(const QString &file, const QString &key, int securityLevel, const QString &elementName,
                      const QString &value, bool *elementMissing, QString *error)
{
    if (elementMissing)
        *elementMissing = false;
    QString text;
    int type = ZenqXMLFilePlain;
    if (!JLoadFromXMLFile(file, key, securityLevel, text, &type, error))
        return false;
    qsizetype start = 0;
    qsizetype end = 0;
    if (!findStartTag(text, elementName, start, end)) {
        if (elementMissing)
            *elementMissing = true;
        // A missing element writes nothing and still answers true; only load and save failures
        // answer false.
        return true;
    }
    const QString tag = text.mid(start, end - start);
    const QString newValue = QStringLiteral("Value=\"%1\"").arg(ZenqXmlEscapeAttribute(value));
    // Matched against the start tag alone, so a Value attribute of any other element cannot match;
    // both quote kinds and spaces around '=' are accepted, and the name is case-sensitive.
    static const QRegularExpression valueAttribute(QStringLiteral("(\\sValue\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    QString newTag = tag;
    const auto match = valueAttribute.match(tag);
    if (match.hasMatch()) {
        // The match includes the whitespace before Value, which becomes one space: <Port
        // Value='8'/> with value 9 becomes <Port Value="9"/>.
        newTag.replace(match.capturedStart(0), match.capturedLength(0), QLatin1Char(' ') + newValue);
    } else {
        // A new attribute goes before "/>" or ">": <Port/> becomes <Port Value="9"/> and <Port>
        // becomes <Port Value="9">.
        const qsizetype close = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
        newTag.insert(close, QLatin1Char(' ') + newValue);
    }
    text.replace(start, end - start, newTag);
    // The file is written back in the type it was read in, so an encrypted file stays encrypted.
    return JSaveToXMLFile(file, text, key, securityLevel, type, error);
}
