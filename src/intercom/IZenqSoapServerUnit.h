#pragma once
// The framework SOAP server's one remote operation, XML_Execute, and the console's call of it: a SOAP 1.1
// RPC/encoded request over HTTP. Any thread with an event dispatcher; a client object is not thread-safe,
// the free functions are reentrant.
#include "framework/ZenqMessages.h"
#include "framework/ZenqXmlLimits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <stdexcept>

inline const QString ZenqSOAPServerNamespace = QStringLiteral("urn:ZenqSOAPServerIntf-IZenqSOAPServer");
inline const QString ZenqSOAPServerAction = QStringLiteral("urn:ZenqSOAPServerIntf-IZenqSOAPServer#XML_Execute");
// The tail of the server's WSDL address, and what replaces it to give the endpoint.
inline const QString ZenqSOAPServerWsdlTail = QStringLiteral(".dll/wsdl/IZenqSOAPServer");
inline const QString ZenqSOAPServerSoapTail = QStringLiteral(".dll/soap");

// The most an answer may hold, counted after any HTTP decompression: a longer one is refused as soon as that
// shows (announced length or bytes arrived), so a flooding or hostile server cannot exhaust memory.
inline constexpr qint64 ZenqSOAPMaxAnswerBytes = 64 * 1024 * 1024;
// The most attributes (namespace declarations included) one element of an answer may carry, as for every XML
// text the programs read; more make the answer malformed.
inline constexpr int ZenqSOAPMaxAttributesPerElement = ZenqMaxXmlAttributesPerElement;

// Why a call of the remote interface failed: refused or broken connection, HTTP status, time-out,
// SOAP fault or an answer that is not the expected envelope.
class ZenqSOAPError : public std::runtime_error
{
public:
    explicit ZenqSOAPError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The call's deadline passed before the answer was complete and read.
class ZenqSOAPTimeout : public ZenqSOAPError
{
public:
    using ZenqSOAPError::ZenqSOAPError;
};

// The remote interface of the framework's SOAP server.
class IZenqSOAPServer
{
public:
    virtual ~IZenqSOAPServer() = default;
    // Sends aXMLInput and the current aXMLOutput; aXMLOutput receives the server's answer. Throws
    // ZenqSOAPError on any failure, leaving aXMLOutput unchanged.
    virtual void XML_Execute(const QString &aXMLInput, QString &aXMLOutput) = 0;
};

// IZenqSOAPServer over HTTP to one endpoint, waiting for each answer in a local event loop that
// excludes user input. One deadline, ZenqSOAPTimeoutMs, covers a whole call; an answer longer than
// ZenqSOAPMaxAnswerBytes is refused. Lives on the calling thread; not thread-safe.
class ZenqSOAPHttpClient : public IZenqSOAPServer
{
public:
    explicit ZenqSOAPHttpClient(const QString &endpoint);
    ZenqSOAPHttpClient(const ZenqSOAPHttpClient &) = delete;
    ZenqSOAPHttpClient &operator=(const ZenqSOAPHttpClient &) = delete;

    QString endpoint() const { return m_endpoint; }
    void XML_Execute(const QString &aXMLInput, QString &aXMLOutput) override;

private:
    QString m_endpoint;
};

// The request body of XML_Execute: a UTF-8 SOAP 1.1 envelope, RPC style with SOAP encoding.
QByteArray ZenqSOAPServerRequestEnvelope(const QString &aXMLInput, const QString &aXMLOutput);
// The aXMLOutput of an XML_ExecuteResponse envelope (any prefixes; a multiRef href is followed). Throws
// ZenqSOAPError for a fault, a malformed answer or one without the response element, ZenqSOAPTimeout once
// `deadline` has passed. Nesting deeper than ZenqMaxXmlDepth, an element with more than
// ZenqSOAPMaxAttributesPerElement attributes and a document type declaration make an answer malformed.
QString ZenqSOAPServerParseResponse(const QByteArray &body,
                                    QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// The endpoint for a WSDL address: its first ".dll/wsdl/IZenqSOAPServer" in any letter case becomes
// ".dll/soap"; an address without it is returned unchanged.
QString ZenqSOAPServerEndpoint(const QString &address);
// The WSDL address of the SOAP server on a host ("name" or "name:port"):
// http://HOST/zenq/ZenqSOAPServer.dll/wsdl/IZenqSOAPServer.
QString DEFAULTSOAPSERVER_(const QString &host);

// The longest one call may take, from sending the request to having read the answer, 30 s unless set;
// thread-safe. For tests and tools.
int ZenqSOAPTimeoutMs();
void ZenqSetSOAPTimeoutMs(int milliseconds);

// Hands the message name to the SOAP server's XML_Execute at the endpoint of `address` and
// puts the answer into `answer` (empty first). Options show the wait cursor and progress window for the
// call. Never throws and never shows a message: every failure leaves the answer empty and, when `error`
// is given, says why there (else `error` is set empty).
void DeliverToSOAPServer(const QString &messageName, const QString &address, TZenqMessageOptions options,
                         QString &answer, QString *error = nullptr);
