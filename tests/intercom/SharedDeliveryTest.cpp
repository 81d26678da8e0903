// What every delivery shares, whichever road it takes: the feedback the options ask for, shown and taken
// back in one order, and the HTTP posts to the web servers, which follow no redirect.
#include "support/LoopbackHttpServer.h"
#include "support/RecordingUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqServers.h"
#include "intercom/IZenqSoapServerUnit.h"
#include "intercom/ZenqInterCommunication.h"

#include <QTest>

#include <functional>

using zenqtest::LoopbackHttpServer;
using zenqtest::RecordingUserInterface;

namespace {

using Delivery = std::function<void(TZenqMessageOptions options)>;
// One message to one web server; the answer it returns, empty when it failed.
using Post = std::function<QString(const QString &address)>;

// Used where a delivery must fail: the SOAP row below posts here, and only the feedback frame
// around that failure is compared.
const QString Unreachable = QStringLiteral("http://127.0.0.1:1/zenq/ZenqSOAPServer.dll/wsdl/IZenqSOAPServer");

} // namespace

// Both std::function aliases must be registered as metatypes so that QTest::addColumn and QFETCH
// can carry them as data-row values.
Q_DECLARE_METATYPE(Delivery)
Q_DECLARE_METATYPE(Post)

class SharedDeliveryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void feedbackIsTheSameForEveryDelivery_data()
    {
        // Each row wraps one delivery road in a Delivery that takes only the options, so the test
        // function can run the same option cases through every road.
        QTest::addColumn<Delivery>("delivery");
        const QString name = QStringLiteral("Zenq_Any");
        QTest::newRow("to the windows of a class") << Delivery([name](TZenqMessageOptions options) {
            ZenqInterCommunicateWith_AllWindowsOfAWindowClass(name, QStringLiteral("TNobody"), options, false, 0, {});
        });
        QTest::newRow("full broadcast") << Delivery(
            [name](TZenqMessageOptions options) { BroadcastToAllApplications(name, options); });
        QTest::newRow("service broadcast")
            << Delivery([name](TZenqMessageOptions options) { BroadcastToServices(name, options); });
        // The answer is discarded; only the feedback recorded around the failed post matters here.
        QTest::newRow("SOAP server, unreachable") << Delivery([name](TZenqMessageOptions options) {
            QString answer;
            DeliverToSOAPServer(name, Unreachable, options, answer);
        });
    }
    void feedbackIsTheSameForEveryDelivery()
    {
        QFETCH(Delivery, delivery);
        const QString show = QStringLiteral("show ") + ZenqInformingOtherApplicationsText;
        // Each case pairs the options with the exact feedback expected, in order; no options must
        // produce no feedback at all, and the combined case checks how the three frames nest.
        const QList<QPair<TZenqMessageOptions, QStringList>> cases {
            { {}, {} },
            { TZenqMessageOption::WaitCursor, { "wait cursor", "default cursor" } },
            { TZenqMessageOption::ProgressMessage, { show, "close 17" } },
            { TZenqMessageOption::BringToFront, { "front" } },
            // The program comes forward before the cursor is back to normal.
            { TZenqMessageOption::WaitCursor | TZenqMessageOption::ProgressMessage | TZenqMessageOption::BringToFront,
              { "wait cursor", show, "close 17", "front", "default cursor" } },
        };
        for (const auto &[options, expected] : cases) {
            QStringList recorded;
            // The recorder is installed for this one call only, and the previous interface is put
            // back before QCOMPARE, because a failing QCOMPARE returns from the function and would
            // otherwise leave the recorder holding a pointer to the local list.
            auto previous = ZenqSetUserInterface(std::make_unique<RecordingUserInterface>(&recorded));
            delivery(options);
            ZenqSetUserInterface(std::move(previous));
            QCOMPARE(recorded, expected);
        }
    }

    void redirectIsNotFollowed_data()
    {
        QTest::addColumn<Post>("post");
        QTest::addColumn<int>("status");
        const Post isapi = [](const QString &address) {
            return ZenqInterCommunicateWith_ISAPIServer(QStringLiteral("WM_X"), address);
        };
        const Post soap = [](const QString &address) {
            QString answer;
            DeliverToSOAPServer(QStringLiteral("WM_X"), address, {}, answer);
            return answer;
        };
        // Two statuses times two posting roads make four rows; 307, unlike 302, requires a client
        // that follows it to repeat the POST unchanged.
        for (const int status : { 302, 307 }) {
            QTest::addRow("ISAPI server, %d", status) << isapi << status;
            QTest::addRow("SOAP server, %d", status) << soap << status;
        }
    }
    void redirectIsNotFollowed()
    {
        QFETCH(Post, post);
        QFETCH(int, status);
        // The target answers 200 with a body, so following the redirect would yield a non-empty
        // answer and a recorded request line on this server.
        LoopbackHttpServer elsewhere;
        elsewhere.answer(200, "text/plain", "followed");
        LoopbackHttpServer server;
        server.redirect(status, elsewhere.address(QStringLiteral("/zenq/ZenqSOAPServer.dll/soap")));

        const QString answer = post(server.address(QStringLiteral("/zenq/ZenqSOAPServer.dll/wsdl/IZenqSOAPServer")));

        // The first server must have received the POST itself, so the empty answer comes from
        // refusing the redirect, not from a failed connection.
        QVERIFY(server.requestLine.startsWith("POST "));
        QCOMPARE(answer, QString());
        // A delivery waits for the whole exchange, so a followed redirect would have reached it by now.
        QCOMPARE(elsewhere.requestLine, QByteArray());
    }
};

ZENQ_TEST_CLASS(SharedDeliveryTest);
#include "SharedDeliveryTest.moc"
