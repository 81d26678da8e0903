#pragma once
// Nesting-limited XML reading: one reader step that keeps the depth for the stream readers, and the
// check a text passes before a parse that cannot be limited itself (QDomDocument). Pure functions, any
// thread.
#include "ZenqXmlLimits.h"

#include <QString>
#include <QXmlStreamReader>

// QXmlStreamReader::readNext that keeps `depth`, the number of open elements (start it at 0). A start
// element deeper than ZenqMaxXmlDepth raises an error on the reader and gives Invalid, so the caller's
// handling of malformed XML takes over.
QXmlStreamReader::TokenType ZenqXmlReadNext(QXmlStreamReader &reader, int &depth);

// True when `text` reads to its end as XML (no namespace processing, as QDomDocument parses a string)
// without nesting deeper than ZenqMaxXmlDepth. Otherwise false with *error as "message (line L,
// column C)": too deep and not well-formed alike, so the parse that follows never sees such a text.
bool ZenqXmlDepthWithinLimit(const QString &text, QString *error = nullptr);
