#pragma once
// XML reading within the limits of ZenqXmlLimits.h: the pre-scan that finds a start tag with too many
// attributes, a stream reader that keeps both limits, and the check a text passes before a parse that
// cannot be limited itself (QDomDocument). Pure functions and a plain reader class, any thread.
#include "ZenqXmlLimits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

// What ZenqXmlCrowdedTag answers when `deadline` passed before the scan's end.
inline constexpr qsizetype ZenqXmlScanExpired = -2;

// Where the first start tag of `text` with more than ZenqMaxXmlAttributesPerElement attributes begins (its
// '<'), judged by its '=' outside quoted values; comments, CDATA sections and processing instructions are
// passed over. -1 when there is none. Qt's reader compares each attribute of a tag with every one before
// it, all within one step that no limit can interrupt, so such a tag has to be found before reading.
// Linear; checks `deadline` every 4096 tags.
qsizetype ZenqXmlCrowdedTag(QStringView text, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// The same for XML as bytes, in the encoding Qt's reader would find (UTF-16 and UTF-32, recognised by their
// first bytes, are scanned decoded): -1 none, ZenqXmlScanExpired, else a crowded tag was found (the number
// is no position in `bytes`).
qsizetype ZenqXmlCrowdedTag(const QByteArray &bytes, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// A QXmlStreamReader over a whole text that keeps the limits: its readNext stops with an error at a start
// tag with more than ZenqMaxXmlAttributesPerElement attributes (the text is read up to that tag only) and at
// a start element deeper than ZenqMaxXmlDepth, so each caller's handling of malformed XML takes over, with
// the place in lineNumber() and columnNumber(). QXmlStreamReader's own helpers (readElementText,
// skipCurrentElement) do not count depth. Not thread-safe; not copyable.
class ZenqXmlReader : public QXmlStreamReader
{
public:
    explicit ZenqXmlReader(const QString &text);
    // Bytes in the encoding their byte-order mark or declaration names, UTF-8 without either.
    explicit ZenqXmlReader(const QByteArray &bytes);

    // QXmlStreamReader::readNext within the limits; Invalid once the reader has an error.
    TokenType readNext();
    // Elements open, the current start element included.
    int depth() const { return m_depth; }

private:
    void limitTo(const QString &text);

    int m_depth = 0;
    bool m_cut = false; // the text given to the reader ends before a crowded tag
};

// The names of the attributes of each element of a text, the elements in document order (the order of a
// DOM's pre-order walk), as ZenqXmlWithinLimits read them. A walk over the DOM takes each attribute with
// ZenqDomAttributes by these names: QDomNamedNodeMap::item walks its map from the start on every call.
using ZenqXmlAttributeNames = std::vector<QStringList>;

// True when `text` reads to its end as XML (no namespace processing, as QDomDocument parses a string)
// within the limits. Otherwise false with *error as "message (line L, column C)": beyond a limit and not
// well-formed alike, so the parse that follows never sees such a text. `names` receives the attribute
// names of its elements when given.
[[nodiscard]] bool ZenqXmlWithinLimits(const QString &text, QString *error = nullptr,
                                       ZenqXmlAttributeNames *names = nullptr);
