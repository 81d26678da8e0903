#pragma once
// A web server on 127.0.0.1 for the length of a test, answering one request with a canned answer, a
// streamed one of any size, or nothing.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <array>

namespace zenqtest {

// One HTTP exchange on 127.0.0.1, standing in for a framework web server: records the request and
// sends the canned or streamed answer once the request is complete, or nothing at all when `silent`.
class LoopbackHttpServer : public QObject
{
public:
    // How a streamed answer's end is told.
    enum class Framing { ContentLength, Chunked, ConnectionClose };

    LoopbackHttpServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString address(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void answer(int status, const QByteArray &contentType, const QByteArray &answerBody)
    {
        m_response = statusLine(status) + "Content-Type: " + contentType + "\r\nContent-Length: "
            + QByteArray::number(answerBody.size()) + "\r\nConnection: close\r\n\r\n" + answerBody;
    }
    // Sends the client on to `location`.
    void redirect(int status, const QString &location)
    {
        m_response = statusLine(status) + "Location: " + location.toUtf8()
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    void stayQuiet() { m_silent = true; }
    // An answer whose body is `head`, `repeat` times `piece` and `tail`. Each part is handed to the socket
    // only when little is left to write, so the answer is never whole in memory and sending ends when the
    // client goes away.
    void stream(Framing framing, const QByteArray &extraHeaders, const QByteArray &head, const QByteArray &piece,
                int repeat, const QByteArray &tail, int status = 200)
    {
        m_streamed = true;
        m_parts = { head, piece, tail };
        m_repeat = repeat;
        m_framing = framing;
        m_response = statusLine(status) + "Content-Type: text/xml\r\n" + extraHeaders;
        if (framing == Framing::ContentLength)
            m_response += "Content-Length: " + QByteArray::number(streamedTotal()) + "\r\n";
        if (framing == Framing::Chunked)
            m_response += "Transfer-Encoding: chunked\r\n";
        m_response += "Connection: close\r\n\r\n";
    }
    qint64 streamedTotal() const { return m_parts[0].size() + m_repeat * m_parts[1].size() + m_parts[2].size(); }

    QByteArray requestLine;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    qint64 streamedSent = 0; // body bytes of a streamed answer handed to the socket

private:
    static QByteArray statusLine(int status)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    }

    void readFrom(QTcpSocket *socket)
    {
        m_received += socket->readAll();
        const qsizetype headerEnd = m_received.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = m_received.left(headerEnd).split('\n');
        requestLine = lines.first().trimmed();
        headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        body = m_received.mid(headerEnd + 4);
        if (body.size() < headers.value("content-length").toLongLong() || m_silent || m_answered)
            return;
        m_answered = true;
        socket->write(m_response);
        if (!m_streamed) {
            socket->disconnectFromHost();
            return;
        }
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { sendMore(socket); });
        sendMore(socket);
    }

    void sendMore(QTcpSocket *socket)
    {
        const qint64 parts = m_repeat + 2;
        while (m_nextPart < parts && socket->state() == QAbstractSocket::ConnectedState
               && socket->bytesToWrite() < 256 * 1024) {
            const QByteArray &part = m_parts[m_nextPart == 0 ? 0 : m_nextPart <= m_repeat ? 1 : 2];
            ++m_nextPart;
            if (m_framing == Framing::Chunked && !part.isEmpty()) // an empty chunk would end the body
                socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
            else if (m_framing != Framing::Chunked)
                socket->write(part);
            streamedSent += part.size();
            if (m_nextPart == parts) {
                if (m_framing == Framing::Chunked)
                    socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
        }
    }

    QTcpServer m_server;
    QByteArray m_received;
    QByteArray m_response = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    bool m_silent = false;
    bool m_answered = false;
    bool m_streamed = false;
    std::array<QByteArray, 3> m_parts;
    qint64 m_repeat = 0;
    qint64 m_nextPart = 0;
    Framing m_framing = Framing::ContentLength;
};

} // namespace zenqtest
