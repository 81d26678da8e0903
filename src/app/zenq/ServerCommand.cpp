// zenq server: a stand-in framework web server on loopback, so that broadcasts to the servers can be
// watched: it makes itself known as running, answers its delivery and traces every message it gets.
#include "Command.h"

#include "framework/ZenqServers.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqXmlDepth.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

constexpr const char *name = "server";
// This is 16 × 1024 × 1024 = 16,777,216 bytes. A connection whose buffered request grows past it
// is aborted.
constexpr qsizetype maxRequestBytes = 16 * 1024 * 1024;

// The message of a request: aXMLInput of a SOAP envelope, or the form field "Message".
QString messageOf(ZenqServerKind kind, const QByteArray &body)
{
    // For SOAP, the first aXMLInput start element in the body gives the message text, or an empty
    // text when there is none. For other kinds, the body is read as a URL-encoded form; for
    // example, "Message=hello%20world" yields "hello world".
    if (kind == ZenqServerKind::SOAP) {
        ZenqXmlReader reader(body);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("aXMLInput"))
                return reader.readElementText();
        }
        return {};
    }
    return QUrlQuery(QString::fromUtf8(body)).queryItemValue(QStringLiteral("Message"), QUrl::FullyDecoded);
}

// Builds a complete HTTP/1.1 200 response. Content-Length is the byte count of the UTF-8 body, and
// "Connection: close" matches the socket being closed right after writing.
QByteArray answerFor(ZenqServerKind kind, const QString &message)
{
    QByteArray body;
    QByteArray type = "text/plain; charset=utf-8";
    if (kind == ZenqServerKind::SOAP) {
        type = "text/xml; charset=utf-8";
        // The reply text "received " plus the message is HTML-escaped before it goes into
        // aXMLOutput, so a message containing < or & still yields well-formed XML.
        body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"
               "<NS1:XML_ExecuteResponse xmlns:NS1=\"urn:ZenqSOAPServerIntf-IZenqSOAPServer\">"
               "<aXMLOutput xsi:type=\"xsd:string\">"
            + ("received " + message).toHtmlEscaped().toUtf8()
            + "</aXMLOutput></NS1:XML_ExecuteResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    } else {
        body = ("received " + message).toUtf8();
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

// Reads one HTTP request from the socket as it arrives; answers it once it is complete.
void serve(QTcpSocket *socket, ZenqServerKind kind)
{
    // The buffer is shared with the handler and lives as long as the connection. It gathers bytes
    // across readyRead calls, because a request may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, kind, buffer] {
        *buffer += socket->readAll();
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        // The limit counts everything buffered so far, headers included.
        if (buffer->size() > maxRequestBytes) {
            socket->abort();
            return;
        }
        if (headerEnd < 0)
            return;
        // Content-Length is found case-insensitively; 15 is the length of "content-length:".
        // Without the header the length is 0 and the body is empty. If the header appears more
        // than once, the last one counts.
        qsizetype length = 0;
        for (const QByteArray &line : buffer->left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The handler waits until the headers, the 4-byte blank line and length body bytes have
        // all arrived. For example, with headers ending at 100 and a length of 20, it needs 124
        // bytes.
        if (buffer->size() < headerEnd + 4 + length)
            return;
        // Only the declared length is read as the body; any bytes after it are ignored.
        const QString message = messageOf(kind, buffer->mid(headerEnd + 4, length));
        ZenqDS(QStringLiteral("%1 (stand-in): received %2").arg(ZenqServerProgramName(kind), message));
        socket->write(answerFor(kind, message));
        // Closing after the answer makes disconnected fire, and that signal deletes the socket
        // later.
        socket->disconnectFromHost();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

int serverCommand(const zenqtool::CommandLine &line)
{
    if (!line.positional().isEmpty())
        return zenqtool::usageError(name, QStringLiteral("unexpected argument %1").arg(line.positional().first()));
    // The kind is parsed here, but its absence is reported only after the port check, so a bad
    // --port is reported first.
    const std::optional<ZenqServerKind> kind = ZenqServerKindFromName(line.value(QStringLiteral("kind")));
    int port = 0;
    if (line.isSet(QStringLiteral("port"))) {
        bool ok = false;
        port = line.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || port < 0 || port > 65535)
            return zenqtool::usageError(name, QStringLiteral("--port takes a number from 0 to 65535"));
    }
    if (!kind)
        return zenqtool::usageError(name, QStringLiteral("which kind of server? (--kind)"));
    QTcpServer server;
    // Port 0 lets the system choose. serverPort() then gives the port actually bound, and that
    // port is both announced and printed.
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        return zenqtool::failure(
            name, QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server.errorString()));
    QString error;
    // If the announcement fails, the command ends before any connection is accepted.
    if (!ZenqAnnounceServerRunning(*kind, server.serverPort(), &error))
        return zenqtool::failure(name, error);
    // Each signal drains every pending connection, since several may be queued by the time it is
    // handled.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, kind] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            serve(socket, *kind);
    });
    platform::quitOnTerminationSignals();
    zenqtool::err() << ZenqServerProgramName(*kind) << " (stand-in) running at http://127.0.0.1:" << server.serverPort()
                    << "\n";
    zenqtool::err().flush();
    // Once the event loop ends, the announcement made above is withdrawn before the exit code is
    // returned.
    const int exitCode = QCoreApplication::exec();
    ZenqWithdrawServer(*kind);
    return exitCode;
}

} // namespace

ZENQ_COMMAND(
    serverCommand,
    { .name = "server",
      .synopsis = "--kind KIND",
      .summary = "Run a stand-in framework web server on 127.0.0.1.",
      .description = "Run a stand-in framework web server on 127.0.0.1 until interrupted: it makes itself known as "
                     "running (servers/<kind>.server in the runtime directory), answers its delivery (XML_Execute for "
                     "SOAP, a form field \"Message\" otherwise) and traces every message it receives, so a broadcast "
                     "shows in the console.",
      .options = { { .name = "kind",
                     .shortName = "k",
                     .valueName = "KIND",
                     .meaning = "The server to stand in for: soap, xmlhttp, asp or isapi (required).",
                     .choices = { "soap", "xmlhttp", "asp", "isapi" } },
                   { .name = "port",
                     .shortName = "p",
                     .valueName = "N",
                     .meaning = "The port to listen on; 0 lets the system choose.",
                     .defaultText = "0" } },
      .example = "zenq server --kind=soap --port 8080" });
