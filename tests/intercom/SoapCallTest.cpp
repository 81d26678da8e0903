// The call of the SOAP server's XML_Execute: the endpoint, the request on the wire, the answer read
// back, and every failure swallowed without output, message or hang.
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqXmlLimits.h"
#include "intercom/IZenqSoapServerUnit.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>
#include <QXmlStreamReader>

using zenqtest::LoopbackHttpServer;

namespace {

// Namespace URIs that parseRequest and the test compare against the resolved namespaces of the
// request, whatever prefixes the client chose.
const QString EnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString EncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");
const QString XsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// Builds a SOAP envelope with the given prefix for Envelope and Body, declaring xsd and xsi;
// extraNs is spliced into the Envelope start tag, as the multiRef row does for its soapenc prefix.
QByteArray envelope(const QByteArray &envPrefix, const QByteArray &bodyContent, const QByteArray &extraNs = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + envPrefix + ":Envelope xmlns:" + envPrefix
        + "=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        + extraNs + "><" + envPrefix + ":Body " + envPrefix
        + ":encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">" + bodyContent + "</" + envPrefix + ":Body></"
        + envPrefix + ":Envelope>";
}

// Wraps the accessors in an XML_ExecuteResponse element in the service namespace, under whatever
// prefix the row chooses, so readers must go by namespace rather than by prefix.
QByteArray response(const QByteArray &prefix, const QByteArray &accessor)
{
    return "<" + prefix + ":XML_ExecuteResponse xmlns:" + prefix + "=\"urn:ZenqSOAPServerIntf-IZenqSOAPServer\">"
        + accessor + "</" + prefix + ":XML_ExecuteResponse>";
}

// An answer that is well-formed and complete except where `@` stands: the stream goes there.
QPair<QByteArray, QByteArray> aroundMarker(const QByteArray &answer)
{
    // Only the first '@' splits; the marker itself is dropped, so head plus tail is the answer
    // without it.
    const qsizetype at = answer.indexOf('@');
    return { answer.left(at), answer.mid(at + 1) };
}

QByteArray nested(int levels)
{
    // An unbroken chain of elements: nested(2) gives "<d><d></d></d>", two levels deeper than
    // where it is placed.
    return QByteArray("<d>").repeated(levels) + QByteArray("</d>").repeated(levels);
}

QByteArray withAttributes(int count)
{
    // For example withAttributes(3) gives <pad a0="1" a1="1" a2="1"/>, one element carrying
    // exactly count attributes.
    QByteArray element = "<pad";
    for (int i = 0; i < count; ++i)
        element += " a" + QByteArray::number(i) + "=\"1\"";
    return element + "/>";
}

// The answer in UTF-16 with a byte-order mark, as a server may send it.
QByteArray inUtf16(const QByteArray &answer)
{
    // The declared encoding is rewritten before encoding, so the declaration agrees with the
    // little-endian bytes and the mark written in front of them.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder(
        QString::fromUtf8(answer).replace(QLatin1String("encoding=\"utf-8\""), QLatin1String("encoding=\"utf-16\"")));
}

// Text that compresses about fourfold: too little for the decompressor's own bomb check.
QByteArray fourLetterText(qsizetype size)
{
    // A fixed seed makes the text the same on every run; each byte carries one of four letters,
    // two bits of information in eight, hence the ratio of about four.
    QRandomGenerator random(7);
    QByteArray text(size, Qt::Uninitialized);
    for (char &c : text)
        c = "acgt"[random.bounded(4)];
    return text;
}

quint32 crc32(const QByteArray &data)
{
    // Reflected CRC-32 computed bit by bit, as the gzip trailer carries it; 0u - (crc & 1u) is all
    // ones when the bit shifted out is set and zero otherwise, so the polynomial is XORed in only
    // then.
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendLittleEndian(QByteArray &to, quint32 value)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01, the order the gzip trailer uses.
    for (int shift = 0; shift < 32; shift += 8)
        to += char((value >> shift) & 0xff);
}

// One self-contained stream of the Content-Encoding; a body may chain several, as HTTP allows.
QByteArray encoded(const QByteArray &encoding, const QByteArray &data)
{
    // qCompress output is a zlib stream behind a four-byte length; HTTP's deflate coding is that
    // zlib stream as it stands.
    const QByteArray zlib = qCompress(data).mid(4); // past Qt's length prefix
    if (encoding == "deflate")
        return zlib;
    QByteArray member("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    // Two header bytes and the four-byte Adler-32 at the end are cut off, leaving the raw deflate
    // data a gzip member wraps.
    member += zlib.mid(2, zlib.size() - 6); // the raw deflate data between zlib's header and checksum
    appendLittleEndian(member, crc32(data));
    // The gzip trailer ends with the uncompressed size; the data here is far below the 32-bit
    // range, so the cast loses nothing.
    appendLittleEndian(member, quint32(data.size()));
    return member;
}

// The faultstring text is what the failure rows expect to find in the reason, whether the status
// is 500 or 200.
const QByteArray FaultBody = "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
                             "<faultstring>no such message</faultstring></SOAP-ENV:Fault>";

// The accessors of the request's one method element, by name, with their xsi:type.
struct ParsedRequest
{
    QString methodNamespace, methodName, encodingStyle;
    QStringList accessorNames, accessorNamespaces, accessorTypes, accessorTexts;
    // Stays false unless the reader reaches the end of the body without an error.
    bool wellFormed = false;
};

ParsedRequest parseRequest(const QByteArray &body)
{
    ParsedRequest parsed;
    QXmlStreamReader reader(body);
    // Depth 1 is Envelope, 2 Body, 3 the method element and 4 its accessors.
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 2 && reader.name() == QLatin1String("Body") && reader.namespaceUri() == EnvelopeNs)
            parsed.encodingStyle = reader.attributes().value(EnvelopeNs, QStringLiteral("encodingStyle")).toString();
        if (depth == 3) {
            parsed.methodNamespace = reader.namespaceUri().toString();
            parsed.methodName = reader.name().toString();
        }
        // readElementText consumes the accessor up to its own end element, so that EndElement
        // never reaches the loop and the depth is lowered here instead; a child element inside an
        // accessor makes the reader report an error, which clears wellFormed.
        if (depth == 4) {
            parsed.accessorNames << reader.name().toString();
            parsed.accessorNamespaces << reader.namespaceUri().toString();
            parsed.accessorTypes << reader.attributes().value(XsiNs, QStringLiteral("type")).toString();
            parsed.accessorTexts << reader.readElementText();
            --depth;
        }
    }
    parsed.wellFormed = !reader.hasError();
    return parsed;
}

} // namespace

class SoapCallTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function, so a deadline lowered by one of the timeout tests does not
    // carry into the next.
    void init() { ZenqSetSOAPTimeoutMs(30000); }

    void endpoint_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("endpoint");
        // The rows show the matched text is ".dll/wsdl/IZenqSOAPServer" in any letter case,
        // replaced once by lowercase ".dll/soap" wherever it stands, query included; an address
        // without it, or an empty one, comes back unchanged.
        QTest::newRow("default form") << "http://h/zenq/ZenqSOAPServer.dll/wsdl/IZenqSOAPServer"
                                      << "http://h/zenq/ZenqSOAPServer.dll/soap";
        QTest::newRow("other letter case") << "http://h/x.DLL/WSDL/izenqsoapserver"
                                           << "http://h/x.dll/soap";
        QTest::newRow("only the first occurrence") << "http://h/a.dll/wsdl/IZenqSOAPServer/b.dll/wsdl/IZenqSOAPServer"
                                                   << "http://h/a.dll/soap/b.dll/wsdl/IZenqSOAPServer";
        QTest::newRow("not at the end") << "http://h/a.dll/wsdl/IZenqSOAPServer?x=1"
                                        << "http://h/a.dll/soap?x=1";
        QTest::newRow("without the text") << "http://h/a.dll/wsdl/IOther"
                                          << "http://h/a.dll/wsdl/IOther";
        QTest::newRow("empty") << ""
                               << "";
    }
    void endpoint()
    {
        QFETCH(QString, address);
        QFETCH(QString, endpoint);
        QCOMPARE(ZenqSOAPServerEndpoint(address), endpoint);
    }

    void defaultAddressIsTheWsdlOfTheHost()
    {
        // The default address must map onto the same endpoint as an explicit one, so both halves
        // of the round trip are checked.
        const QString address = DEFAULTSOAPSERVER_(QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(address, QStringLiteral("http://127.0.0.1:8080/zenq/ZenqSOAPServer.dll/wsdl/IZenqSOAPServer"));
        QCOMPARE(ZenqSOAPServerEndpoint(address), QStringLiteral("http://127.0.0.1:8080/zenq/ZenqSOAPServer.dll/soap"));
    }

    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // The input is the message name or markup to escape, the output the in-out value sent
        // along; "<&>" checks escaping in the second accessor too.
        QTest::newRow("message name, empty output") << "WM_ZenqApplicationParameterChanged"
                                                    << "";
        QTest::newRow("markup characters escaped") << "<a x=\"1\">&amp; & ></a>"
                                                   << "<&>";
        // The last character lies outside the Basic Multilingual Plane, so a surrogate pair must
        // become one four-byte UTF-8 sequence.
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("Grüße € \U0001F600") << "";
        QTest::newRow("line breaks and blanks kept") << "  a\n\tb  "
                                                     << "";
    }
    void requestOnTheWire()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        LoopbackHttpServer server;
        server.answer(200, "text/xml", envelope("SOAP-ENV", response("NS1", "<return/>")));
        // The address is given in odd letter case so the request line proves the endpoint mapping,
        // not the literal address, decides the path posted to.
        ZenqSOAPHttpClient client(
            ZenqSOAPServerEndpoint(server.address(QStringLiteral("/zenq/ZenqSOAPServer.dll/WSDL/izenqsoapserver"))));
        QString inOut = output;
        client.XML_Execute(input, inOut);

        QCOMPARE(server.requestLine, QByteArray("POST /zenq/ZenqSOAPServer.dll/soap HTTP/1.1"));
        QCOMPARE(server.headers.value("content-type"), QByteArray("text/xml"));
        QCOMPARE(server.headers.value("soapaction"),
                 QByteArray("\"urn:ZenqSOAPServerIntf-IZenqSOAPServer#XML_Execute\""));
        // The announced length must match the bytes actually received, which for non-ASCII input
        // differs from the character count.
        QCOMPARE(server.headers.value("content-length").toLongLong(), server.body.size());

        QVERIFY(server.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Markup in the input must arrive escaped; finding its raw UTF-8 in the body would mean it
        // was spliced in as elements.
        if (input.contains(QLatin1Char('<')))
            QVERIFY(!server.body.contains(input.toUtf8()));
        const ParsedRequest parsed = parseRequest(server.body);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.encodingStyle, EncodingNs);
        QCOMPARE(parsed.methodNamespace, QStringLiteral("urn:ZenqSOAPServerIntf-IZenqSOAPServer"));
        QCOMPARE(parsed.methodName, QStringLiteral("XML_Execute"));
        QCOMPARE(parsed.accessorNames, QStringList({ "aXMLInput", "aXMLOutput" }));
        QCOMPARE(parsed.accessorNamespaces, QStringList({ "", "" }));
        QCOMPARE(parsed.accessorTypes, QStringList({ "xsd:string", "xsd:string" }));
        // The parsed texts are unescaped by the reader, so equality with input and output proves
        // the escaping round-trips, whitespace and all.
        QCOMPARE(parsed.accessorTexts, QStringList({ input, output }));
        // The reader resolves prefixes of element names only, not of attribute values, so the
        // declaration behind "xsd:string" is checked in the raw text.
        QVERIFY(server.body.contains("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""));
    }

    void answerReadBack_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("output");
        QTest::newRow("usual prefixes") << envelope("SOAP-ENV",
                                                    response("NS1",
                                                             "<aXMLOutput xsi:type=\"xsd:string\">"
                                                             "&lt;ok/&gt;</aXMLOutput>"))
                                        << "<ok/>";
        QTest::newRow("other prefixes") << envelope("soapenv",
                                                    response("ns9",
                                                             "<aXMLOutput>done &amp; dusted"
                                                             "</aXMLOutput>"))
                                        << "done & dusted";
        QTest::newRow("CDATA") << envelope("e", response("m", "<aXMLOutput><![CDATA[<x>]]></aXMLOutput>")) << "<x>";
        // The accessor holds only a reference; the value is the text of the multiRef whose id
        // matches after '#'.
        QTest::newRow("multiRef") << envelope("soapenv",
                                              response("ns1", "<aXMLOutput href=\"#id0\"/>")
                                                  + "<multiRef id=\"id0\" soapenc:root=\"0\" xsi:type=\"xsd:string\">"
                                                    "by reference</multiRef>",
                                              "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"")
                                  << "by reference";
        QTest::newRow("nil") << envelope("S", response("n", "<aXMLOutput xsi:nil=\"true\"/>")) << "";
        QTest::newRow("other accessors around it")
            << envelope("S", response("n", "<aXMLInput>echo</aXMLInput><aXMLOutput>mine</aXMLOutput>")) << "mine";
        // Unlike the direct case that fails below, text under a referenced multiRef is taken with
        // its child elements' text joined: "x", "y" and "z" give "xyz".
        QTest::newRow("multiRef with elements inside") << envelope(
            "S", response("n", "<aXMLOutput href=\"#a\"/>") + "<multiRef id=\"a\"><b>x</b>y<c><d>z</d></c></multiRef>")
                                                       << "xyz";
        // The multiRef standing outside the response must not be mistaken for it; only the
        // aXMLOutput inside XML_ExecuteResponse counts.
        QTest::newRow("nil multiRef before the response")
            << envelope("S",
                        "<multiRef id=\"n\" xsi:nil=\"true\"><aXMLOutput>not mine</aXMLOutput></multiRef>"
                            + response("n", "<aXMLOutput>mine</aXMLOutput>"))
            << "mine";
        QTest::newRow("nested as deep as allowed") // Envelope and Body are two levels
            << envelope("S", response("n", "<aXMLOutput>ok</aXMLOutput>") + nested(ZenqMaxXmlDepth - 2)) << "ok";
        QTest::newRow("as many attributes as allowed") << envelope(
            "S", response("n", "<aXMLOutput>ok</aXMLOutput>") + withAttributes(ZenqSOAPMaxAttributesPerElement))
                                                       << "ok";
        // Equals signs in text, CDATA, a comment and a processing instruction must not count as
        // attributes; the expected value keeps the text and CDATA content and drops the comment
        // and the instruction.
        QTest::newRow("equals signs outside of tags")
            << envelope("S",
                        response("n",
                                 "<aXMLOutput>" + QByteArray("a=b ").repeated(1000) + "<![CDATA[<x "
                                     + QByteArray(1000, '=') + "]]><!-- <y " + QByteArray(1000, '=') + " --><?pi <z "
                                     + QByteArray(1000, '=') + "?></aXMLOutput>"))
            << QString(QStringLiteral("a=b ").repeated(1000) + QStringLiteral("<x ") + QString(1000, u'='));
        QTest::newRow("UTF-16") << inUtf16(envelope("S", response("n", "<aXMLOutput>Grüße</aXMLOutput>")))
                                << QStringLiteral("Grüße");
        // Each of these characters holds the bytes of '<' or '=' in UTF-16.
        QTest::newRow("UTF-16 text of markup bytes")
            << inUtf16(envelope("S",
                                response("n",
                                         "<aXMLOutput>" + QString(QChar(0x3c3d)).toUtf8()
                                             + QString(1000, QChar(0x3d3d)).toUtf8() + "</aXMLOutput>")))
            << QString(QChar(0x3c3d) + QString(1000, QChar(0x3d3d)));
    }
    void answerReadBack()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, output);
        LoopbackHttpServer server;
        server.answer(200, "text/xml; charset=utf-8", answer);
        // Both start stale so the test sees success overwrite the answer and clear the error.
        QString delivered = QStringLiteral("stale");
        QString error = QStringLiteral("stale");
        DeliverToSOAPServer(QStringLiteral("WM_X"), server.address("/a.dll/wsdl/IZenqSOAPServer"), {}, delivered,
                            &error);
        QCOMPARE(error, QString());
        QCOMPARE(delivered, output);
        QVERIFY(server.requestLine.startsWith("POST /a.dll/soap "));
    }

    // Each failure: no answer, a reason for the diagnostic, no message box, the options' frame undone.
    void failuresAreSwallowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        // The reason comes from the faultstring whatever the status, and the status stands in the
        // reason only when no fault is there to read.
        QTest::newRow("fault with 500") << 500 << envelope("SOAP-ENV", FaultBody) << "no such message";
        QTest::newRow("fault with 200") << 200 << envelope("SOAP-ENV", FaultBody) << "no such message";
        QTest::newRow("500 without envelope") << 500 << QByteArray("internal error") << "HTTP 500";
        QTest::newRow("404") << 404 << QByteArray() << "HTTP 404";
        // A redirect is a failure of its own, not followed and not read as an answer.
        QTest::newRow("redirect") << 302 << QByteArray() << "HTTP 302";
        QTest::newRow("not XML") << 200 << QByteArray("hello") << "malformed";
        QTest::newRow("not an envelope") << 200 << QByteArray("<html/>") << "not a SOAP envelope";
        QTest::newRow("no response element") << 200 << envelope("S", "<Other/>") << "no XML_ExecuteResponse";
        QTest::newRow("dangling reference")
            << 200 << envelope("S", response("n", "<aXMLOutput href=\"#gone\"/>")) << "points nowhere";
        // An element directly inside the string accessor is refused, unlike elements under a
        // referenced multiRef.
        QTest::newRow("element inside the string")
            << 200 << envelope("S", response("n", "<aXMLOutput><x/></aXMLOutput>")) << "malformed";
        // Envelope and Body add two levels, so this chain reaches one past ZenqMaxXmlDepth.
        QTest::newRow("nested one level too deep")
            << 200 << envelope("S", response("n", "<aXMLOutput>ok</aXMLOutput>") + nested(ZenqMaxXmlDepth - 1))
            << QStringLiteral("nested deeper than %1").arg(ZenqMaxXmlDepth);
        // The depth limit must also hold inside the value of a multiRef and inside a fault string,
        // with chains far past it.
        QTest::newRow("deeply nested value of a multiRef")
            << 200
            << envelope("S",
                        response("n", "<aXMLOutput href=\"#a\"/>") + "<multiRef id=\"a\">" + nested(100000)
                            + "</multiRef>")
            << QStringLiteral("nested deeper than %1").arg(ZenqMaxXmlDepth);
        QTest::newRow("deeply nested fault string")
            << 200
            << envelope("SOAP-ENV",
                        "<SOAP-ENV:Fault><faultcode>c</faultcode><faultstring>" + nested(100000)
                            + "</faultstring></SOAP-ENV:Fault>")
            << QStringLiteral("nested deeper than %1").arg(ZenqMaxXmlDepth);
        QTest::newRow("one attribute too many")
            << 200
            << envelope("S",
                        response("n", "<aXMLOutput>ok</aXMLOutput>")
                            + withAttributes(ZenqSOAPMaxAttributesPerElement + 1))
            << QStringLiteral("more than %1 attributes").arg(ZenqSOAPMaxAttributesPerElement);
        // The attribute limit must hold when the bytes are UTF-16, where counting markup in the
        // raw bytes would go wrong.
        QTest::newRow("one attribute too many, in UTF-16")
            << 200
            << inUtf16(envelope("S",
                                response("n", "<aXMLOutput>ok</aXMLOutput>")
                                    + withAttributes(ZenqSOAPMaxAttributesPerElement + 1)))
            << QStringLiteral("more than %1 attributes").arg(ZenqSOAPMaxAttributesPerElement);
        // The only "?><" in the envelope ends the XML declaration, so the DTD with an entity lands
        // just before the root element.
        QTest::newRow("document type declaration")
            << 200
            << envelope("S", response("n", "<aXMLOutput>ok</aXMLOutput>"))
                   .replace("?><", "?><!DOCTYPE S:Envelope [<!ENTITY e \"x\">]><")
            << "document type declaration";
    }
    void failuresAreSwallowed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        LoopbackHttpServer server;
        server.answer(status, "text/xml", answer);
        expectSwallowedFailure(server.address("/z.dll/wsdl/IZenqSOAPServer"), reason);
    }

    void refusedConnectionIsSwallowed()
    {
        QString address;
        {
            // The listener is destroyed at the end of the block, freeing a port that was just
            // free, so the connection attempt is expected to be refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1/z.dll/wsdl/IZenqSOAPServer").arg(closed.serverPort());
        }
        expectSwallowedFailure(address, QStringLiteral("refused"));
    }

    void silentServerEndsInTheTimeOut()
    {
        LoopbackHttpServer server;
        server.stayQuiet();
        // The deadline is lowered after the server is set up so the test waits only briefly for an
        // answer that never comes.
        ZenqSetSOAPTimeoutMs(200);
        expectSwallowedFailure(server.address("/z.dll/wsdl/IZenqSOAPServer"), QStringLiteral("no answer"));
        // A received body shows the deadline ran out while waiting for the answer, not while
        // connecting or sending.
        QVERIFY(!server.body.isEmpty()); // the request did arrive
    }

    // A valid answer twice the cap long, sent lazily: only its size can refuse it, and the client must stop
    // reading long before the server has sent it all.
    void answerOverTheCapIsRefusedEarly_data()
    {
        using Framing = LoopbackHttpServer::Framing;
        QTest::addColumn<Framing>("framing");
        QTest::addColumn<QByteArray>("encoding");
        QTest::newRow("announced by Content-Length") << Framing::ContentLength << QByteArray();
        QTest::newRow("chunked") << Framing::Chunked << QByteArray();
        QTest::newRow("ended by closing") << Framing::ConnectionClose << QByteArray();
        QTest::newRow("gzip expanding past the cap") << Framing::ContentLength << QByteArray("gzip");
        QTest::newRow("deflate expanding past the cap") << Framing::Chunked << QByteArray("deflate");
    }
    void answerOverTheCapIsRefusedEarly()
    {
        // The rows cover every way HTTP ends a body, plus two compressed codings where only the
        // expanded size exceeds the cap.
        QFETCH(LoopbackHttpServer::Framing, framing);
        QFETCH(QByteArray, encoding);
        auto [head, tail] = aroundMarker(envelope("S", response("n", "<aXMLOutput>@</aXMLOutput>")));
        QByteArray piece = fourLetterText(1024 * 1024);
        // Twice the cap in one-MiB pieces; with the 64 MiB that the expected reason names, that is
        // 128 pieces.
        const int repeat = int(2 * ZenqSOAPMaxAnswerBytes / piece.size());
        QByteArray contentEncoding;
        // Each part becomes its own compressed stream, so the pieces shrink about fourfold while
        // their count and the expanded total stay the same.
        if (!encoding.isEmpty()) {
            head = encoded(encoding, head);
            piece = encoded(encoding, piece);
            tail = encoded(encoding, tail);
            contentEncoding = "Content-Encoding: " + encoding + "\r\n";
        }
        LoopbackHttpServer server;
        server.stream(framing, contentEncoding, head, piece, repeat, tail);
        expectSwallowedFailure(server.address("/z.dll/soap"), QStringLiteral("larger than 64 MiB"));
        // Stopping near half the expanded size should leave most of the stream unsent; three
        // quarters leaves room for data already buffered in transit.
        QVERIFY2(
            server.streamedSent < server.streamedTotal() * 3 / 4,
            qPrintable(QStringLiteral("%1 of %2 bytes sent").arg(server.streamedSent).arg(server.streamedTotal())));
    }

    // Qt's decoder refuses these whatever the status line says: the refusal is (part of) the reason.
    void refusedCompressionNamesItsReason_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::addColumn<int>("repeat");
        // Labelled gzip but sent uncompressed, so decoding fails at once, with status 200 or 500.
        const QByteArray notGzip = "<?xml version=\"1.0\"?><plain/>";
        QTest::newRow("not gzip at all") << 200 << notGzip << QByteArray() << 0;
        QTest::newRow("not gzip at all, with 500") << 500 << notGzip << QByteArray() << 0;
        // Spaces compress far better than fourfold, and with no tail the envelope never closes, so
        // the decoder's own check must refuse the stream before it ends.
        QTest::newRow("decompression bomb")
            << 200 << encoded("gzip", aroundMarker(envelope("S", response("n", "<aXMLOutput>@</aXMLOutput>"))).first)
            << encoded("gzip", QByteArray(1024 * 1024, ' ')) << 2 * int(ZenqSOAPMaxAnswerBytes / (1024 * 1024));
    }
    void refusedCompressionNamesItsReason()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(int, repeat);
        LoopbackHttpServer server;
        server.stream(LoopbackHttpServer::Framing::ContentLength, "Content-Encoding: gzip\r\n", head, piece, repeat, {},
                      status);
        expectSwallowedFailure(server.address("/z.dll/soap"), QStringLiteral("decompress"));
    }

    // Well under the cap and valid, but millions of elements: reading them outlasts the call's deadline.
    void readingOutlastingTheDeadlineEndsInTheTimeOut()
    {
        // The marker sits inside a pad element, so the flood of empty elements goes after the
        // response and leaves the answer valid.
        const auto [head, tail] =
            aroundMarker(envelope("S", response("n", "<aXMLOutput>ok</aXMLOutput>") + "<pad>@</pad>"));
        LoopbackHttpServer server;
        // Each element is 10 bytes, so 100000 per piece times 60 pieces is 60,000,000 bytes, below
        // the 64 MiB cap, yet six million elements to read.
        server.stream(LoopbackHttpServer::Framing::ContentLength, {}, head, QByteArray("<e a=\"1\"/>").repeated(100000),
                      60, tail);
        // The reason matches the silent server's, so the deadline covers reading the answer as
        // well as waiting for it.
        ZenqSetSOAPTimeoutMs(1000);
        expectSwallowedFailure(server.address("/z.dll/soap"), QStringLiteral("no answer"));
    }

    void addressThatIsNoUrlIsSwallowed()
    {
        // The address doubles as the reason: the diagnostic only has to contain this phrase.
        expectSwallowedFailure(QStringLiteral("not an address"), QStringLiteral("not an address"));
    }

private:
    // Runs one delivery with wait cursor and progress options against a scripted interface and
    // checks that the failure leaves no answer, a matching reason, no message, and both frames
    // opened once and closed again.
    static void expectSwallowedFailure(const QString &address, const QString &reason)
    {
        ScopedScriptedUserInterface ui;
        // Starts stale so an emptied answer shows the failure cleared it rather than leaving the
        // earlier value.
        QString answer = QStringLiteral("stale");
        QString error;
        DeliverToSOAPServer(QStringLiteral("WM_X"), address,
                            TZenqMessageOption::WaitCursor | TZenqMessageOption::ProgressMessage, answer, &error);
        QCOMPARE(answer, QString());
        QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(ui->messages, QStringList());
        // One wait cursor shown and a depth back at zero mean the frame was opened once and undone
        // on the failure path too.
        QCOMPARE(ui->waitCursorsShown, 1);
        QCOMPARE(ui->waitDepth, 0);
        QCOMPARE(ui->progressTexts, QStringList({ QStringLiteral("Informing other Zenq-Applications...") }));
        QCOMPARE(ui->progressOpen, 0);
    }
};

ZENQ_TEST_CLASS(SoapCallTest);
#include "SoapCallTest.moc"
