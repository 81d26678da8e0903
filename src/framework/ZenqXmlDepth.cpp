#include "ZenqXmlDepth.h"

#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

template <typename Unit>
qsizetype crowdedTag(const Unit *text, qsizetype size, QDeadlineTimer deadline)
{
    const Unit *const end = text + size;
    const auto equal = [](Unit u, char c) { return u == Unit(c); };
    const auto isAt = [end, equal](const Unit *at, std::string_view markup) {
        return end - at >= qsizetype(markup.size()) && std::equal(at, at + markup.size(), markup.begin(), equal);
    };
    const auto past = [end, equal](const Unit *from, std::string_view close) {
        const Unit *found = std::search(from, end, close.begin(), close.end(), equal);
        return found == end ? end : found + close.size();
    };
    const auto nextTag = [end](const Unit *from) {
        if constexpr (sizeof(Unit) == 1) {
            const void *found = std::memchr(from, '<', size_t(end - from));
            return found ? static_cast<const Unit *>(found) : end;
        } else {
            return std::find(from, end, Unit('<'));
        }
    };
    int tagsUntilClock = 4096;
    for (const Unit *at = nextTag(text); at != end; at = nextTag(at)) {
        if (--tagsUntilClock == 0) {
            tagsUntilClock = 4096;
            if (deadline.hasExpired())
                return ZenqXmlScanExpired;
        }
        if (isAt(at, "<!--")) {
            at = past(at + 4, "-->");
        } else if (isAt(at, "<![CDATA[")) {
            at = past(at + 9, "]]>");
        } else if (isAt(at, "<?")) {
            at = past(at + 2, "?>");
        } else {
            const Unit *const tag = at;
            int attributes = 0;
            Unit quote = 0;
            // A value cannot hold a raw '<', so an unclosed quote ends with the tag as well.
            for (++at; at != end && *at != Unit('<') && (quote || *at != Unit('>')); ++at) {
                if (quote) {
                    if (*at == quote)
                        quote = 0;
                } else if (*at == Unit('"') || *at == Unit('\'')) {
                    quote = *at;
                } else if (*at == Unit('=') && ++attributes > ZenqMaxXmlAttributesPerElement) {
                    return tag - text;
                }
            }
        }
    }
    return -1;
}

// The encoding in which bytes are scanned decoded: UTF-16 and UTF-32, as the reader recognises them by the
// first bytes. Markup characters are single bytes in UTF-8 and in the 8-bit encodings a text may declare.
std::optional<QStringConverter::Encoding> wideEncoding(const QByteArray &bytes)
{
    const std::optional<QStringConverter::Encoding> found = QStringConverter::encodingForData(bytes, u'<');
    if (found && *found != QStringConverter::Utf8)
        return found;
    return std::nullopt;
}

QString tooManyAttributes()
{
    return QStringLiteral("An element of the XML text has more than %1 attributes.")
        .arg(ZenqMaxXmlAttributesPerElement);
}

} // namespace

qsizetype ZenqXmlCrowdedTag(QStringView text, QDeadlineTimer deadline)
{
    return crowdedTag(text.utf16(), text.size(), deadline);
}

qsizetype ZenqXmlCrowdedTag(const QByteArray &bytes, QDeadlineTimer deadline)
{
    if (const auto wide = wideEncoding(bytes)) {
        QStringDecoder decoder(*wide);
        return ZenqXmlCrowdedTag(QString(decoder(bytes)), deadline);
    }
    return crowdedTag(bytes.constData(), bytes.size(), deadline);
}

ZenqXmlReader::ZenqXmlReader(const QString &text)
{
    limitTo(text);
}

ZenqXmlReader::ZenqXmlReader(const QByteArray &bytes)
{
    if (const auto wide = wideEncoding(bytes)) {
        QStringDecoder decoder(*wide);
        limitTo(QString(decoder(bytes)));
        return;
    }
    const qsizetype crowded = ZenqXmlCrowdedTag(bytes);
    m_cut = crowded >= 0;
    addData(m_cut ? bytes.left(crowded) : bytes);
}

void ZenqXmlReader::limitTo(const QString &text)
{
    const qsizetype crowded = ZenqXmlCrowdedTag(text);
    m_cut = crowded >= 0;
    addData(m_cut ? text.left(crowded) : text);
}

QXmlStreamReader::TokenType ZenqXmlReader::readNext()
{
    const TokenType token = QXmlStreamReader::readNext();
    if (token == EndElement) {
        --m_depth;
    } else if (token == StartElement) {
        if (++m_depth > ZenqMaxXmlDepth) {
            raiseError(QStringLiteral("The XML text is nested deeper than %1 levels.").arg(ZenqMaxXmlDepth));
            return Invalid;
        }
        // An entity's replacement text is not scanned before reading.
        if (attributes().size() > ZenqMaxXmlAttributesPerElement) {
            raiseError(tooManyAttributes());
            return Invalid;
        }
    } else if (m_cut && (token == EndDocument || (token == Invalid && error() == PrematureEndOfDocumentError))) {
        // The end of the text given is the crowded tag, also after a complete document.
        raiseError(tooManyAttributes());
        return Invalid;
    }
    return token;
}

bool ZenqXmlWithinLimits(const QString &text, QString *error, ZenqXmlAttributeNames *names)
{
    ZenqXmlReader reader(text);
    reader.setNamespaceProcessing(false);
    if (names)
        names->clear();
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || !names)
            continue;
        QStringList &elementNames = names->emplace_back();
        const QXmlStreamAttributes attributes = reader.attributes();
        elementNames.reserve(attributes.size());
        for (const QXmlStreamAttribute &attribute : attributes)
            elementNames.append(attribute.qualifiedName().toString());
    }
    if (!reader.hasError())
        return true;
    if (names)
        names->clear();
    if (error)
        *error = QStringLiteral("%1 (line %2, column %3)")
                     .arg(reader.errorString())
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber());
    return false;
}
