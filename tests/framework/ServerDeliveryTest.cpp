// The deliveries of a message name to the ISAPI, ASP and XMLHTTP servers: the form they post, the answer
// they return, and an answer too large to keep, which is dropped while it is still arriving.
#include "support/LoopbackHttpServer.h"
#include "support/TestMain.h"

#include "framework/ZenqServers.h"

#include <QTest>

using zenqtest::LoopbackHttpServer;

namespace {

using Delivery = QString (*)(const QString &messageName, const QString &address, int options);

} // namespace

class ServerDeliveryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answerIsReturnedUnlessTooLarge_data()
    {
        using Framing = LoopbackHttpServer::Framing;
        QTest::addColumn<Delivery>("delivery");
        QTest::addColumn<Framing>("framing");
        QTest::addColumn<qint64>("answerBytes");
        QTest::addColumn<bool>("kept");
        const qint64 overTheCap = 2 * ZenqServerMaxAnswerBytes;
        QTest::newRow("ISAPI, short answer")
            << &ZenqInterCommunicateWith_ISAPIServer << Framing::ContentLength << qint64(8) << true;
        QTest::newRow("XMLHTTP, answer ended by closing")
            << &ZenqInterCommunicateWith_XMLHTTPServer << Framing::ConnectionClose << qint64(8) << true;
        QTest::newRow("ASP, announced by Content-Length")
            << &ZenqInterCommunicateWith_ASPServer << Framing::ContentLength << overTheCap << false;
        QTest::newRow("ASP, chunked") << &ZenqInterCommunicateWith_ASPServer << Framing::Chunked << overTheCap << false;
        QTest::newRow("ASP, ended by closing")
            << &ZenqInterCommunicateWith_ASPServer << Framing::ConnectionClose << overTheCap << false;
    }
    void answerIsReturnedUnlessTooLarge()
    {
        QFETCH(Delivery, delivery);
        QFETCH(LoopbackHttpServer::Framing, framing);
        QFETCH(qint64, answerBytes);
        QFETCH(bool, kept);
        // Sent lazily, one piece at a time: the client must stop taking it long before it is all sent.
        const QByteArray piece = answerBytes < 1024 * 1024 ? QByteArray("received") : QByteArray(64 * 1024, 'a');
        LoopbackHttpServer server;
        server.stream(framing, {}, {}, piece, int(answerBytes / piece.size()), {});

        const QString answer = delivery(QStringLiteral("WM_ZenqApplicationParameterChanged"),
                                        server.address(QStringLiteral("/zenq/ZenqASPServer.asp")), 0);

        QCOMPARE(server.body, QByteArray("Message=WM_ZenqApplicationParameterChanged"));
        QCOMPARE(server.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        if (kept) {
            QCOMPARE(answer, QStringLiteral("received"));
            return;
        }
        QVERIFY(answer.isEmpty());
        QVERIFY2(
            server.streamedSent < server.streamedTotal() * 3 / 4,
            qPrintable(QStringLiteral("%1 of %2 bytes sent").arg(server.streamedSent).arg(server.streamedTotal())));
    }
};

ZENQ_TEST_CLASS(ServerDeliveryTest);
#include "ServerDeliveryTest.moc"
