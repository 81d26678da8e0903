/*
 * Builds the XML_Execute request envelope, posts it over HTTP to one endpoint and reads the
 * XML_ExecuteResponse from the answer, turning every failure into ZenqSOAPError or
 * ZenqSOAPTimeout. XML_Execute starts one deadline that bounds both the POST and the parse.
 * AnswerReader checks that deadline before each token, tracks element depth, and stops on excess
 * nesting or a document type declaration. ZenqSOAPServerParseResponse walks those tokens for the
 * Body, a Fault, the response's output accessor and any id-carrying multiRef values, and resolves
 * an href only after the whole document is read. DeliverToSOAPServer wraps the client for callers
 * that want an error string instead of an exception.
 */
#include "IZenqSoapServerUnit.h"

#include "framework/ZenqHttpPost.h"
#include "framework/ZenqXmlDepth.h"

#include <QHash>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>

namespace {

const QString SoapEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString SoapEncodingNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsdNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString XsiNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString Operation = QStringLiteral("XML_Execute");
const QString OutputAccessor = QStringLiteral("aXMLOutput");

// Shared by all threads; XML_Execute reads it once at its start, so a change only affects calls
// that begin afterwards.
std::atomic<int> g_timeoutMs { 30000 };

void writeStringAccessor(QXmlStreamWriter &writer, const QString &name, const QString &value)
{
    writer.writeStartElement(name); // unqualified, as RPC/encoded accessors are
    writer.writeAttribute(XsiNamespace, QStringLiteral("type"), QStringLiteral("xsd:string"));
    writer.writeCharacters(value);
    writer.writeEndElement();
}

// Both lexical forms of an xsd:boolean true count; an absent attribute gives an empty view and so
// false.
bool isNil(const QXmlStreamAttributes &attributes)
{
    const QStringView nil = attributes.value(XsiNamespace, QStringLiteral("nil"));
    return nil == QLatin1String("true") || nil == QLatin1String("1");
}

ZenqSOAPTimeout readingTimedOut()
{
    return ZenqSOAPTimeout(QStringLiteral("the answer was not read in time"));
}

// The XML reader of an answer within the call's bounds: past the deadline it throws ZenqSOAPTimeout;
// nesting deeper than ZenqMaxXmlDepth and a document type declaration, which SOAP forbids, stop it with
// an error.
class AnswerReader
{
public:
    AnswerReader(const QByteArray &body, QDeadlineTimer deadline) : m_xml(body), m_deadline(deadline) {}

    QXmlStreamReader &xml() { return m_xml; }
    // Elements open, the current start element included.
    int depth() const { return m_depth; }

    // Invalid once the reader has stopped with an error.
    QXmlStreamReader::TokenType next()
    {
        // Checked before every token, and thrown rather than raised as a reader error, so callers
        // can tell a time-out from a malformed answer.
        if (m_deadline.hasExpired())
            throw readingTimedOut();
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        // The depth still rises when the limit trips; the raised error makes this and every later
        // call return Invalid, and every loop here stops on Invalid.
        if (token == QXmlStreamReader::StartElement && ++m_depth > ZenqMaxXmlDepth)
            m_xml.raiseError(QStringLiteral("nested deeper than %1 elements").arg(ZenqMaxXmlDepth));
        else if (token == QXmlStreamReader::EndElement)
            --m_depth;
        else if (token == QXmlStreamReader::DTD)
            m_xml.raiseError(QStringLiteral("a SOAP message holds no document type declaration"));
        return m_xml.hasError() ? QXmlStreamReader::Invalid : token;
    }

    // From a start element to its end tag: the text in it, that of child elements too when
    // `withChildren`, else a child element is an error. (QXmlStreamReader::readElementText recurses
    // into children and checks no deadline.)
    QString elementText(bool withChildren)
    {
        QString text;
        // The parent's depth, which only this element's own end tag restores: started at depth 3,
        // outside is 2; a child goes to 4 and back to 3, and the element's end tag brings 2 and
        // the return.
        const int outside = m_depth - 1;
        for (;;) {
            switch (next()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                text += m_xml.text();
                break;
            case QXmlStreamReader::StartElement:
                // The raised error makes the next call return Invalid, so the loop ends with
                // partial text; callers must check hasError.
                if (!withChildren)
                    m_xml.raiseError(QStringLiteral("Expected character data."));
                break;
            case QXmlStreamReader::EndElement:
                if (m_depth == outside)
                    return text;
                break;
            case QXmlStreamReader::Invalid:
                return text;
            default:
                break;
            }
        }
    }

    // Past the end tag of the element just started.
    void skipElement()
    {
        // Same depth bookkeeping as elementText: the element's own end tag is consumed, so
        // callers' depth comparisons stay valid.
        const int outside = m_depth - 1;
        while (m_depth > outside && next() != QXmlStreamReader::Invalid) {}
    }

private:
    QXmlStreamReader m_xml;
    QDeadlineTimer m_deadline;
    int m_depth = 0;
};

// The fault's code and string, read up to the fault's end tag.
QString readFault(AnswerReader &reader)
{
    QString code, text;
    // Called just after the Fault start element, so this is the Fault's depth; the loop runs until
    // the Fault's end tag takes the depth below it. Children match by local name only.
    const int fault = reader.depth();
    while (reader.depth() >= fault) {
        const QXmlStreamReader::TokenType token = reader.next();
        if (token == QXmlStreamReader::Invalid)
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.xml().name() == QLatin1String("faultcode"))
            code = reader.elementText(true).trimmed();
        else if (reader.xml().name() == QLatin1String("faultstring"))
            text = reader.elementText(true).trimmed();
        else
            reader.skipElement();
    }
    // XML_Execute matches the "SOAP fault" start of this text to prefer a fault over the HTTP
    // status, so the wording must keep that prefix.
    return QStringLiteral("SOAP fault %1: %2").arg(code.isEmpty() ? QStringLiteral("(no code)") : code, text);
}

// A short piece of an unexpected answer for the diagnostic.
QString excerpt(const QByteArray &body)
{
    // Whitespace is collapsed so the excerpt stays on one line of the message.
    QString text = QString::fromUtf8(body.left(200)).simplified();
    return text.isEmpty() ? QStringLiteral("(empty body)") : text;
}

} // namespace

QByteArray ZenqSOAPServerRequestEnvelope(const QString &aXMLInput, const QString &aXMLOutput)
{
    QByteArray body;
    QXmlStreamWriter writer(&body); // always UTF-8 in Qt 6
    writer.writeStartDocument();
    writer.writeNamespace(SoapEnvelopeNamespace, QStringLiteral("SOAP-ENV"));
    writer.writeNamespace(XsdNamespace, QStringLiteral("xsd"));
    writer.writeNamespace(XsiNamespace, QStringLiteral("xsi"));
    writer.writeNamespace(SoapEncodingNamespace, QStringLiteral("SOAP-ENC"));
    writer.writeStartElement(SoapEnvelopeNamespace, QStringLiteral("Envelope"));
    writer.writeStartElement(SoapEnvelopeNamespace, QStringLiteral("Body"));
    writer.writeAttribute(SoapEnvelopeNamespace, QStringLiteral("encodingStyle"), SoapEncodingNamespace);
    // Declared on the method element itself, where RPC servers conventionally look for it.
    writer.writeStartElement(QStringLiteral("NS1:") + Operation);
    // Declared after the start element, so it belongs to the method element; the literal "NS1:"
    // prefix resolves only through this declaration.
    writer.writeNamespace(ZenqSOAPServerNamespace, QStringLiteral("NS1"));
    writeStringAccessor(writer, QStringLiteral("aXMLInput"), aXMLInput);
    writeStringAccessor(writer, OutputAccessor, aXMLOutput);
    // Closes every open element: the method element, Body and Envelope.
    writer.writeEndDocument();
    return body;
}

QString ZenqSOAPServerParseResponse(const QByteArray &body, QDeadlineTimer deadline)
{
    // Qt's reader spends the square of a tag's attributes in one step that the deadline cannot interrupt.
    const qsizetype crowded = ZenqXmlCrowdedTag(body, deadline);
    // The scan runs on the same deadline, so its expiry is reported as a time-out like the
    // reader's.
    if (crowded == ZenqXmlScanExpired)
        throw readingTimedOut();
    // A non-negative result means a tag over the attribute limit was found; the reader is never
    // started on such a body.
    if (crowded >= 0)
        throw ZenqSOAPError(QStringLiteral("malformed answer (an element with more than %1 attributes): %2")
                                .arg(ZenqSOAPMaxAttributesPerElement)
                                .arg(excerpt(body)));
    AnswerReader reader(body, deadline);
    QXmlStreamReader &xml = reader.xml();
    bool inBody = false;
    bool sawResponse = false;
    // -1 also after the response has ended, so accessors are only matched while inside it.
    int responseDepth = -1; // depth of the response element while inside it
    QString output, href;
    QHash<QString, QString> textById; // multiRef values, which may come after the response
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.next();
        // Only the response's own end tag takes the depth below its start depth: with the response
        // at depth 3, its end tag leaves depth 2 and matching stops.
        if (token == QXmlStreamReader::EndElement && reader.depth() < responseDepth)
            responseDepth = -1;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const int depth = reader.depth();
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        // Body and Fault are matched by namespace and so accept any prefix; the response and its
        // accessor are matched by local name only.
        if (name == QLatin1String("Body") && xml.namespaceUri() == SoapEnvelopeNamespace) {
            inBody = true;
        } else if (!inBody) {
            continue;
        } else if (name == QLatin1String("Fault") && xml.namespaceUri() == SoapEnvelopeNamespace) {
            const QString fault = readFault(reader);
            // After a reader error the loop ends at atEnd, and the malformed-answer error below is
            // thrown instead of the partial fault.
            if (!xml.hasError())
                throw ZenqSOAPError(fault);
        } else if (name == QString(Operation + QLatin1String("Response")) && !sawResponse) {
            sawResponse = true;
            responseDepth = depth;
        } else if (responseDepth > 0 && depth == responseDepth + 1 && name == OutputAccessor) {
            if (attributes.hasAttribute(QStringLiteral("href"))) {
                href = attributes.value(QStringLiteral("href")).toString();
                reader.skipElement();
            } else if (isNil(attributes)) {
                output.clear();
                reader.skipElement();
            } else {
                // A child element inside the output is an error here, while multiRef values below
                // may contain children.
                output = reader.elementText(false);
            }
        } else if (attributes.hasAttribute(QStringLiteral("id"))) {
            const QString id = attributes.value(QStringLiteral("id")).toString();
            if (isNil(attributes)) {
                textById.insert(id, QString());
                reader.skipElement();
            } else {
                textById.insert(id, reader.elementText(true));
            }
        }
    }
    // Checked first, so a truncated document reports as malformed rather than as lacking a
    // response.
    if (xml.hasError())
        throw ZenqSOAPError(QStringLiteral("malformed answer (%1 at line %2): %3")
                                .arg(xml.errorString())
                                .arg(xml.lineNumber())
                                .arg(excerpt(body)));
    if (!inBody)
        throw ZenqSOAPError(QStringLiteral("the answer is not a SOAP envelope: %1").arg(excerpt(body)));
    if (!sawResponse)
        throw ZenqSOAPError(QStringLiteral("the answer holds no %1Response").arg(Operation));
    if (!href.isEmpty()) {
        // A local reference such as "#ref-1" is looked up as "ref-1"; an href without '#' is taken
        // as the id itself.
        const auto found = textById.constFind(href.startsWith(QLatin1Char('#')) ? href.mid(1) : href);
        if (found == textById.constEnd())
            throw ZenqSOAPError(QStringLiteral("the answer's reference %1 points nowhere").arg(href));
        output = *found;
    }
    return output;
}

ZenqSOAPHttpClient::ZenqSOAPHttpClient(const QString &endpoint) : m_endpoint(endpoint)
{}

void ZenqSOAPHttpClient::XML_Execute(const QString &aXMLInput, QString &aXMLOutput)
{
    const int timeoutMs = ZenqSOAPTimeoutMs();
    // One deadline for the whole call: whatever the POST leaves is all the parse gets.
    const QDeadlineTimer deadline(timeoutMs);
    // Parse time-outs are rethrown with this message, so the caller sees the endpoint and the
    // limit either way.
    const auto timeOut = [&] {
        return ZenqSOAPTimeout(QStringLiteral("no answer from %1 within %2 ms").arg(m_endpoint).arg(timeoutMs));
    };
    const QUrl url(m_endpoint, QUrl::StrictMode);
    // An address without a scheme, such as "host/path", is relative and refused before anything is
    // sent.
    if (!url.isValid() || url.isRelative())
        throw ZenqSOAPError(QStringLiteral("not an address: \"%1\"").arg(m_endpoint));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml"));
    // SOAP 1.1 wants the action as a quoted string.
    request.setRawHeader("SOAPAction", '"' + ZenqSOAPServerAction.toUtf8() + '"');
    // A redirect is not followed, so it counts as an HTTP failure below.
    const ZenqHttpAnswer answer =
        ZenqHttpPost(request, ZenqSOAPServerRequestEnvelope(aXMLInput, aXMLOutput), ZenqSOAPMaxAnswerBytes, deadline);
    if (answer.end == ZenqHttpAnswer::End::TimedOut)
        throw timeOut();
    if (answer.end == ZenqHttpAnswer::End::TooLarge)
        throw ZenqSOAPError(QStringLiteral("the answer from %1 is larger than %2 MiB")
                                .arg(m_endpoint)
                                .arg(ZenqSOAPMaxAnswerBytes / (1024 * 1024)));
    const auto read = [&] {
        try {
            return ZenqSOAPServerParseResponse(answer.body, deadline);
        } catch (const ZenqSOAPTimeout &) {
            throw timeOut();
        }
    };
    const int status = answer.status;
    const bool failed = answer.end == ZenqHttpAnswer::End::Failed;
    // Only a 200 that the transfer did not mark as failed is parsed as the result.
    if (!failed && status == 200) {
        aXMLOutput = read();
        return;
    }
    // Qt's own refusals (a connection failure, a body it cannot decode, e.g. garbled or a decompression
    // bomb) come with any status, 200 included.
    if (status == 0 || status == 200)
        throw ZenqSOAPError(QStringLiteral("%1: %2").arg(m_endpoint, answer.errorString));
    // A server reports a fault with status 500 and a fault envelope: the fault is the better reason.
    try {
        // Run only to find a fault envelope; a time-out passes on, other parse errors are dropped
        // so the HTTP status becomes the reason.
        read();
    } catch (const ZenqSOAPTimeout &) {
        throw;
    } catch (const ZenqSOAPError &fault) {
        if (fault.message().startsWith(QLatin1String("SOAP fault")))
            throw;
    }
    // For example "HTTP 404 Not Found from" followed by the endpoint.
    QString reason = QStringLiteral("HTTP %1 %2 from %3").arg(status).arg(answer.reasonPhrase, m_endpoint);
    if (failed)
        reason += QStringLiteral(" (%1)").arg(answer.errorString);
    throw ZenqSOAPError(reason);
}

QString ZenqSOAPServerEndpoint(const QString &address)
{
    QString endpoint = address;
    // Only the first occurrence is replaced, and the replacement has the tail's fixed letter case:
    // ".DLL/WSDL/IZenqSOAPServer" becomes ".dll/soap".
    const qsizetype at = endpoint.indexOf(ZenqSOAPServerWsdlTail, 0, Qt::CaseInsensitive);
    if (at >= 0)
        endpoint.replace(at, ZenqSOAPServerWsdlTail.size(), ZenqSOAPServerSoapTail);
    return endpoint;
}

QString DEFAULTSOAPSERVER_(const QString &host)
{
    // The host is inserted as given, port included, without any check.
    return QStringLiteral("http://%1/zenq/ZenqSOAPServer%2").arg(host, ZenqSOAPServerWsdlTail);
}

int ZenqSOAPTimeoutMs()
{
    return g_timeoutMs.load();
}

void ZenqSetSOAPTimeoutMs(int milliseconds)
{
    // Zero or negative values become 1 ms, so a call always has a finite deadline; QDeadlineTimer
    // treats -1 as never expiring.
    g_timeoutMs.store(qMax(1, milliseconds));
}

void DeliverToSOAPServer(const QString &messageName, const QString &address, TZenqMessageOptions options,
                         QString &answer, QString *error)
{
    // XML_Execute leaves its output unchanged when it throws, so clearing here is what makes a
    // failed delivery give an empty answer.
    answer.clear();
    if (error)
        error->clear();
    const QString endpoint = ZenqSOAPServerEndpoint(address);
    // Constructed before the call and destroyed on leaving this function, whether or not the call
    // throws.
    ZenqDeliveryFeedback feedback(options);
    // Every std::exception, not only ZenqSOAPError, becomes the error text, and nothing propagates
    // to the caller.
    try {
        ZenqSOAPHttpClient client(endpoint);
        client.XML_Execute(messageName, answer);
    } catch (const std::exception &failure) {
        // A SOAP server that is absent or broken must not stop a broadcast: the caller goes on.
        if (error)
            *error = QString::fromStdString(failure.what());
    }
}
