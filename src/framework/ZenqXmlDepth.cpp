#include "ZenqXmlDepth.h"

QXmlStreamReader::TokenType ZenqXmlReadNext(QXmlStreamReader &reader, int &depth)
{
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) {
        --depth;
    } else if (token == QXmlStreamReader::StartElement && ++depth > ZenqMaxXmlDepth) {
        reader.raiseError(QStringLiteral("The XML text is nested deeper than %1 levels.").arg(ZenqMaxXmlDepth));
        return QXmlStreamReader::Invalid;
    }
    return token;
}

bool ZenqXmlDepthWithinLimit(const QString &text, QString *error)
{
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd())
        ZenqXmlReadNext(reader, depth);
    if (!reader.hasError())
        return true;
    if (error)
        *error = QStringLiteral("%1 (line %2, column %3)")
                     .arg(reader.errorString())
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber());
    return false;
}
