// The local message bus below the framework: frames, an endpoint facing misbehaving and flooding peers,
// the size limits on both ends, leftover socket files, privacy of the endpoint directories, and the
// order of one sender's posts.
#include "support/TestMain.h"

#include "platform/MessageBus.h"
#include "platform/Processes.h"
#include "platform/RuntimeDirectory.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

Q_DECLARE_METATYPE(platform::FrameStatus)

namespace {

// A frame whose body is written by hand, for the shapes a correct sender never produces.
QByteArray handMadeFrame(const std::function<void(QDataStream &)> &body, int lengthAdjust = 0)
{
    // The body is built first so its size is known before the 4-byte length in front of it is
    // written.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // A fixed stream version keeps the byte layout of the written values the same whatever Qt
        // version runs the test.
        out.setVersion(QDataStream::Qt_6_4);
        body(out);
    }
    QByteArray frame(4, '\0');
    // The length is big-endian. A nonzero lengthAdjust makes it disagree with the body, for frames
    // that claim more or fewer bytes than they carry.
    qToBigEndian<quint32>(static_cast<quint32>(bytes.size() + lengthAdjust), frame.data());
    return frame + bytes;
}

void writeUtf16(QDataStream &out, const QString &text)
{
    // The string is laid down as a 32-bit byte count followed by one 16-bit code unit per
    // character, so a count of 2 per character. The malformed rows then vary the count or the code
    // units by hand.
    out << static_cast<quint32>(text.size() * 2);
    for (QChar c : text)
        out << c.unicode();
}

// Writes raw bytes to an endpoint and collects what comes back, without blocking the event loop that
// serves the endpoint. Reads as data arrives: a closed socket forgets what was not read.
class RawPeer
{
public:
    explicit RawPeer(const QString &path)
    {
        // Data is appended as it arrives, and takeAnswerFrame takes one answer out once the buffer
        // holds it all. Reading only at the end would lose bytes that arrived before the endpoint
        // closed the socket.
        QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] {
            m_buffer += m_socket.readAll();
            BusAnswer answer;
            if (takeAnswerFrame(m_buffer, answer) == FrameStatus::Complete)
                m_answer = answer;
        });
        m_socket.connectToServer(path);
    }
    bool connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    void close() { m_socket.disconnectFromServer(); }
    const std::optional<BusAnswer> &answer() const { return m_answer; }
    // This is also true after close(), so it shows a drop by the endpoint only for a peer this
    // test has not closed itself.
    bool closedByEndpoint() const { return m_socket.state() == QLocalSocket::UnconnectedState; }

private:
    QLocalSocket m_socket;
    QByteArray m_buffer;
    std::optional<BusAnswer> m_answer;
};

// A sender on a worker thread: it goes through the socket and blocks there while this thread's event
// loop serves the endpoint. Joined on every way out of a test. A std::thread, as its join is what the
// thread sanitizer sees (QThread::wait on a thread that has finished synchronises inside Qt alone).
class SenderThread
{
public:
    explicit SenderThread(std::function<void()> work) : m_thread(std::move(work)) {}
    // Joining in the destructor means a test that returns early through a failed check still waits
    // for the thread before the locals it captured by reference go away.
    ~SenderThread() { join(); }
    SenderThread(const SenderThread &) = delete;
    SenderThread &operator=(const SenderThread &) = delete;
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// Answering wParam + 1 lets a test tell a real answer from an empty one: 41 sent comes back as 42.
BusAnswer answerWParamPlusOne(const BusMessage &message)
{
    return BusAnswer { static_cast<qint64>(message.wParam) + 1, std::nullopt };
}

} // namespace

class MessageBusTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every test starts from setter value 0, which timeoutComesFromSetterThenEnvironment shows
    // falls back to the environment or to 5000 ms.
    void cleanup() { setMessageBusTimeout(0); }

    void messageFramesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("wParam");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("awaitsAnswer");
        QTest::newRow("post without text") << "WM_ZenqConsoleShow" << quint64(0) << QString() << false;
        // All 64 bits set checks that wParam is carried as an unsigned 64-bit value with no
        // truncation or sign change.
        QTest::newRow("request, full 64-bit wParam") << "X" << ~quint64(0) << "a" << true;
        QTest::newRow("text beyond Latin-1, lone surrogate kept")
            << "Ünïcode" << quint64(7) << QStringLiteral("€ \U0001F600 ") + QChar(0xD800) << false;
        // 70000 characters are 140000 bytes of text, more than a 16-bit length field could hold.
        QTest::newRow("longest name") << QString(maxMessageNameLength, QLatin1Char('n')) << quint64(1)
                                      << QString(70000, QLatin1Char('t')) << true;
    }
    void messageFramesRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(quint64, wParam);
        QFETCH(QString, text);
        QFETCH(bool, awaitsAnswer);
        const QByteArray frame = encodeMessageFrame({ name, wParam, text, awaitsAnswer });
        // Byte by byte it stays incomplete until the last byte, and nothing is consumed early.
        QByteArray buffer = frame.left(frame.size() - 1);
        BusMessage decoded;
        // With one byte missing the frame is Incomplete, and the buffer keeps its full size, so
        // nothing was consumed.
        QCOMPARE(takeMessageFrame(buffer, decoded), FrameStatus::Incomplete);
        QCOMPARE(buffer.size(), frame.size() - 1);
        buffer = frame + QByteArray("next");
        QCOMPARE(takeMessageFrame(buffer, decoded), FrameStatus::Complete);
        // Exactly one frame is taken from the front; the bytes of whatever follows stay for the
        // next call.
        QCOMPARE(buffer, QByteArray("next"));
        QCOMPARE(decoded.name, name);
        QCOMPARE(decoded.wParam, wParam);
        QCOMPARE(decoded.text, text);
        QCOMPARE(decoded.awaitsAnswer, awaitsAnswer);
    }

    void answerFramesKeepTextPresence_data()
    {
        QTest::addColumn<qint64>("result");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << qint64(-5) << false << QString();
        // An empty text that is present must stay distinct from no text at all on the way through.
        QTest::newRow("empty text is still a text") << qint64(0) << true << QString();
        QTest::newRow("text") << qint64(0) << true << "Ärger";
    }
    void answerFramesKeepTextPresence()
    {
        QFETCH(qint64, result);
        QFETCH(bool, hasText);
        QFETCH(QString, text);
        BusAnswer answer { result, hasText ? std::optional<QString>(text) : std::nullopt };
        QByteArray buffer = encodeAnswerFrame(answer);
        BusAnswer decoded;
        QCOMPARE(takeAnswerFrame(buffer, decoded), FrameStatus::Complete);
        QCOMPARE(decoded.result, result);
        QCOMPARE(decoded.text.has_value(), hasText);
        QCOMPARE(decoded.text.value_or(QString()), text);
        QVERIFY(buffer.isEmpty());
    }

    void malformedAnswerFramesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("frame");
        const auto answer = [](quint8 hasText, const QString &text) {
            return [=](QDataStream &out) {
                // Answer layout: version 1, kind 2, a 64-bit result, a has-text flag, then the
                // text string.
                out << quint8(1) << quint8(2) << qint64(42) << hasText;
                writeUtf16(out, text);
            };
        };
        // The flag says no text, yet a one-character string follows, so the body has bytes the
        // flag leaves unaccounted for.
        QTest::newRow("text behind the no-text flag") << handMadeFrame(answer(0, QStringLiteral("x")));
        QTest::newRow("flag neither 0 nor 1") << handMadeFrame(answer(2, QString()));
    }
    void malformedAnswerFramesAreRefused()
    {
        QFETCH(QByteArray, frame);
        BusAnswer answer;
        QCOMPARE(takeAnswerFrame(frame, answer), FrameStatus::Invalid);
    }

    void malformedFramesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<platform::FrameStatus>("status");
        const auto message = [](quint8 version, quint8 kind, const QString &name, quint32 textBytes = 0,
                                quint8 awaitsAnswer = 0) {
            return [=](QDataStream &out) {
                // Message layout: version, kind 1, name, wParam, a text byte count, up to four raw
                // text bytes and the awaits-answer flag.
                out << version << kind;
                writeUtf16(out, name);
                out << quint64(1) << textBytes;
                out.writeRawData("abcd", static_cast<int>(std::min<quint32>(textBytes, 4)));
                out << awaitsAnswer;
            };
        };
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(0xFFFFFFF0u, huge.data());
        // A length of 0xFFFFFFF0 is refused from the four header bytes alone; waiting for that
        // many bytes would let one peer hold the buffer open.
        QTest::newRow("length above the limit, no body needed to tell") << huge << FrameStatus::Invalid;
        QByteArray tiny(4, '\0');
        // All four length bytes are zero, so the body is empty.
        QTest::newRow("empty body") << tiny << FrameStatus::Invalid;
        QTest::newRow("other version") << handMadeFrame(message(2, 1, "A")) << FrameStatus::Invalid;
        QTest::newRow("answer where a message is due") << handMadeFrame(message(1, 2, "A")) << FrameStatus::Invalid;
        // The text count claims about 2 GiB inside a body of a few bytes, and must be refused, not
        // read past.
        QTest::newRow("string longer than the body")
            << handMadeFrame(message(1, 1, "A", 0x7FFFFFF0)) << FrameStatus::Invalid;
        QTest::newRow("odd string byte count") << handMadeFrame(message(1, 1, "A", 3)) << FrameStatus::Invalid;
        QTest::newRow("empty name") << handMadeFrame(message(1, 1, "")) << FrameStatus::Invalid;
        QTest::newRow("name too long") << handMadeFrame(
            message(1, 1, QString(maxMessageNameLength + 1, QLatin1Char('n'))))
                                       << FrameStatus::Invalid;
        // The announced length is one more than the body, and one zero byte is appended so the
        // frame is complete but carries a byte the layout does not use.
        QByteArray trailing = handMadeFrame(message(1, 1, "A"), 1);
        trailing.append('\0');
        QTest::newRow("bytes left over in the body") << trailing << FrameStatus::Invalid;
        QTest::newRow("flag neither 0 nor 1") << handMadeFrame(message(1, 1, "A", 0, 0x72)) << FrameStatus::Invalid;
        // The announced length is 10 more than the bytes sent, which is simply a frame still
        // arriving.
        QTest::newRow("length says more is coming") << handMadeFrame(message(1, 1, "A"), 10) << FrameStatus::Incomplete;
    }
    void malformedFramesAreRefused()
    {
        QFETCH(QByteArray, frame);
        QFETCH(platform::FrameStatus, status);
        BusMessage message;
        QCOMPARE(takeMessageFrame(frame, message), status);
    }

    // A garbled, cut-off or stalled connection is dropped and the endpoint goes on serving the next one.
    void endpointSurvivesMisbehavingPeers_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<bool>("closeAfterwards");
        QTest::addColumn<bool>("garbled");
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(0xFFFFFFF0u, huge.data());
        QTest::newRow("oversized length") << huge << false << true;
        // The header announces 5 bytes; the first five bytes of "garbage" do not form a valid
        // body.
        QTest::newRow("random bytes") << QByteArray("\x00\x00\x00\x05garbage", 12) << false << true;
        // Nine bytes are the 4-byte length and 5 bytes of the body, so the frame is incomplete and
        // never ends.
        QTest::newRow("cut off, then closed") << encodeMessageFrame({ "A", 1, "x", true }).left(9) << true << false;
        QTest::newRow("cut off, then stalled") << encodeMessageFrame({ "A", 1, "x", true }).left(9) << false << false;
    }
    void endpointSurvivesMisbehavingPeers()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(bool, closeAfterwards);
        QFETCH(bool, garbled);
        // Only garbled input is expected to log a warning; a cut-off frame is dropped without one.
        if (garbled)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("garbled frame")));
        setMessageBusTimeout(300); // how long a stalled connection may hold up the ones behind it
        QStringList handled;
        MessageEndpoint endpoint(QStringLiteral("TRobust"), [&](const BusMessage &message) {
            handled << message.name;
            return BusAnswer { static_cast<qint64>(message.wParam) + 1, std::nullopt };
        });
        QVERIFY(endpoint.open());

        RawPeer bad(endpoint.path());
        QVERIFY(bad.connected());
        bad.write(garbage);
        if (closeAfterwards)
            bad.close();
        RawPeer good(endpoint.path());
        good.write(encodeMessageFrame({ "Good", 41, {}, true }));
        QTRY_VERIFY(good.answer().has_value());
        QCOMPARE(good.answer()->result, qint64(42));
        QCOMPARE(handled, QStringList { "Good" });
        // The stalled row is closed only when the 300 ms time-out runs out, so this waits last,
        // after the good peer has already been served.
        QTRY_VERIFY(bad.closedByEndpoint());
    }

    // A peer that connects and says nothing holds up no one: the other sender is served long before
    // the time-out that finally drops the silent one.
    void silentPeerHoldsUpNoOne_data()
    {
        QTest::addColumn<bool>("request");
        QTest::newRow("post") << false;
        QTest::newRow("request") << true;
    }
    void silentPeerHoldsUpNoOne()
    {
        QFETCH(bool, request);
        // The 20 s time-out is far beyond the 3 s wait below, so the sender cannot have been
        // served because the silent peer was dropped first.
        setMessageBusTimeout(20000);
        QStringList handled;
        MessageEndpoint endpoint(QStringLiteral("TSilent"), [&](const BusMessage &message) {
            handled << message.name;
            return answerWParamPlusOne(message);
        });
        QVERIFY(endpoint.open());
        RawPeer silent(endpoint.path());
        QVERIFY(silent.connected());

        std::atomic<bool> done { false };
        BusDeliveryResult result;
        SenderThread sender([&] {
            result = deliverToWindowClass(QStringLiteral("TSilent"), { "Other", 6, {}, request });
            done = true;
        });
        // A wide margin below the time-out; this checks who waits for whom, not speed.
        QTRY_VERIFY_WITH_TIMEOUT(done && handled == QStringList { "Other" }, 3000);
        QCOMPARE(result.reached, 1);
        // A post gets no answer and so reads as 0; a request gets 6 + 1.
        QCOMPARE(result.answer.result, request ? qint64(7) : qint64(0));
        QVERIFY(!silent.closedByEndpoint());
        QCOMPARE(endpoint.droppedConnections(), quint64(0));
    }

    // The length alone tells: the connection goes at once, not when the time-out ends its wait.
    void framesAnnouncedAboveTheLimitAreDroppedAtOnce_data()
    {
        QTest::addColumn<quint32>("announced");
        QTest::newRow("one byte above the limit") << maxFrameBytes + 1;
        QTest::newRow("2 MiB") << quint32(2 * 1024 * 1024);
        QTest::newRow("largest length there is") << ~quint32(0);
    }
    void framesAnnouncedAboveTheLimitAreDroppedAtOnce()
    {
        QFETCH(quint32, announced);
        // The time-out is far longer than the default QTRY wait of 5 s, so the close below must
        // come from the length check itself.
        setMessageBusTimeout(20000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("garbled frame.*announces more than")));
        MessageEndpoint endpoint(QStringLiteral("TAnnounced"), answerWParamPlusOne);
        QVERIFY(endpoint.open());
        RawPeer bad(endpoint.path());
        QVERIFY(bad.connected());
        QByteArray header(4, '\0');
        qToBigEndian<quint32>(announced, header.data());
        // Sending 1000 body bytes gives the endpoint data to wait for; it must still close the
        // connection at once.
        bad.write(header + QByteArray(1000, 'x'));
        QTRY_VERIFY(bad.closedByEndpoint());
        QCOMPARE(endpoint.droppedConnections(), quint64(1));

        RawPeer good(endpoint.path());
        good.write(encodeMessageFrame({ "Good", 1, {}, true }));
        QTRY_VERIFY(good.answer().has_value());
        QCOMPARE(good.answer()->result, qint64(2));
    }

    // Many connections each stopping just short of the end of the largest frame allowed: the endpoint
    // keeps no more of them than its bound holds, drops the rest, and goes on serving.
    void pendingFramesAreBoundedAcrossConnections()
    {
        setMessageBusTimeout(60000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("frames still arriving held more than")));
        MessageEndpoint endpoint(QStringLiteral("TFlood"), answerWParamPlusOne);
        QVERIFY(endpoint.open());
        const QByteArray frame =
            encodeMessageFrame({ "Flood", 0, QString((maxFrameBytes - 64) / 2, QLatin1Char('f')), false });
        const QByteArray partial = frame.left(frame.size() - 16);
        constexpr int peers = 30;
        // fit is how many such partial frames the pending-byte bound holds; checking it is below
        // 30 proves the flood must cause drops.
        const qsizetype fit = maxPendingFrameBytes / partial.size();
        QVERIFY(fit < peers);
        std::vector<std::unique_ptr<RawPeer>> flood;
        for (int i = 0; i < peers; ++i) {
            flood.push_back(std::make_unique<RawPeer>(endpoint.path()));
            QVERIFY(flood.back()->connected());
            flood.back()->write(partial);
        }
        const auto stillOpen = [&] {
            return std::count_if(flood.cbegin(), flood.cend(),
                                 [](const auto &peer) { return !peer->closedByEndpoint(); });
        };
        // Besides at most fit staying open, every connection the endpoint closed must be counted
        // in droppedConnections.
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen() <= fit && endpoint.droppedConnections() == quint64(peers - stillOpen()),
                                 15000);

        RawPeer good(endpoint.path());
        good.write(encodeMessageFrame({ "Good", 41, QStringLiteral("small"), true }));
        QTRY_VERIFY(good.answer().has_value());
        QCOMPARE(good.answer()->result, qint64(42));
    }

    // Over the limit on connections the oldest one that has said nothing makes room; one that has
    // started its frame stays, and so does the newcomer.
    void connectionsAboveTheLimitDropTheOldestSilentOne()
    {
        setMessageBusTimeout(60000);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("more than \\d+ connections at once")));
        QStringList handled;
        MessageEndpoint endpoint(QStringLiteral("TCrowd"), [&](const BusMessage &message) {
            handled << message.name;
            return answerWParamPlusOne(message);
        });
        QVERIFY(endpoint.open());
        constexpr int extra = 3;
        std::vector<std::unique_ptr<RawPeer>> crowd;
        // Only the first connection sends anything: 10 bytes of a frame, which marks it as started
        // and not silent.
        for (int i = 0; i < maxPendingConnections + extra; ++i) {
            crowd.push_back(std::make_unique<RawPeer>(endpoint.path()));
            QVERIFY(crowd.back()->connected());
            if (i == 0)
                crowd.back()->write(encodeMessageFrame({ "Started", 0, {}, false }).left(10));
        }
        RawPeer good(endpoint.path());
        good.write(encodeMessageFrame({ "Good", 41, {}, true }));
        QTRY_VERIFY(good.answer().has_value());
        QCOMPARE(good.answer()->result, qint64(42));
        // The newcomer's arrival made room once more.
        QTRY_VERIFY(std::all_of(crowd.cbegin() + 1, crowd.cbegin() + 2 + extra,
                                [](const auto &peer) { return peer->closedByEndpoint(); }));
        QVERIFY(!crowd.front()->closedByEndpoint());
        QVERIFY(std::none_of(crowd.cbegin() + 2 + extra, crowd.cend(),
                             [](const auto &peer) { return peer->closedByEndpoint(); }));
        // extra + 1 drops in all, matching the closed range checked above.
        QCOMPARE(endpoint.droppedConnections(), quint64(extra + 1));
        QCOMPARE(handled, QStringList { "Good" });
    }

    // A sender refuses a message above the limit with the reason, before any receiver sees it; the
    // largest one that fits arrives whole.
    void sendersRefuseMessagesAboveTheLimit_data()
    {
        QTest::addColumn<int>("extraCharacters");
        QTest::addColumn<bool>("refused");
        QTest::newRow("largest text that fits") << 0 << false;
        QTest::newRow("one character more") << 1 << true;
    }
    void sendersRefuseMessagesAboveTheLimit()
    {
        QFETCH(int, extraCharacters);
        QFETCH(bool, refused);
        // The overhead is the body of an empty-text frame, without the 4-byte length prefix. Half
        // of what the limit leaves is the most UTF-16 characters that fit, and one more adds two
        // bytes past it.
        const qsizetype overhead = encodeMessageFrame({ "Big", 0, {}, false }).size() - 4;
        const QString text((maxFrameBytes - overhead) / 2 + extraCharacters, QLatin1Char('b'));
        QList<qsizetype> received;
        MessageEndpoint endpoint(QStringLiteral("TBig"), [&](const BusMessage &message) {
            received << message.text.size();
            return BusAnswer {};
        });
        QVERIFY(endpoint.open());
        std::atomic<bool> done { false };
        BusDeliveryResult result;
        QString error;
        SenderThread sender([&] {
            try {
                result = deliverToWindowClass(QStringLiteral("TBig"), { "Big", 0, text, false });
            } catch (const std::runtime_error &failure) {
                error = QString::fromLocal8Bit(failure.what());
            }
            done = true;
        });
        QTRY_VERIFY(done);
        if (refused) {
            QVERIFY2(error.contains(QString::number(maxFrameBytes)), qPrintable(error));
            // endpoints 0 and nothing received show the refusal came before any endpoint was
            // looked up or written to.
            QCOMPARE(result.endpoints, 0);
            QVERIFY(received.isEmpty());
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(result.reached, 1);
            QTRY_COMPARE(received, QList<qsizetype> { text.size() });
        }
        QCOMPARE(endpoint.droppedConnections(), quint64(0));
    }

    // An answer above the limit is not sent: the sender gets none rather than one its side refuses.
    void answersAboveTheLimitAreNotSent_data()
    {
        QTest::addColumn<int>("extraCharacters");
        QTest::addColumn<bool>("answered");
        QTest::newRow("largest text that fits") << 0 << true;
        QTest::newRow("one character more") << 1 << false;
    }
    void answersAboveTheLimitAreNotSent()
    {
        QFETCH(int, extraCharacters);
        QFETCH(bool, answered);
        // Built the same way as for messages, from an empty answer frame; one character more than
        // the fit pushes the answer past maxFrameBytes.
        const qsizetype overhead = encodeAnswerFrame({ 0, QString() }).size() - 4;
        const QString text((maxFrameBytes - overhead) / 2 + extraCharacters, QLatin1Char('a'));
        if (!answered)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("answer to Ask is not sent")));
        MessageEndpoint endpoint(QStringLiteral("TBigAnswer"), [&](const BusMessage &) {
            return BusAnswer { 0, text };
        });
        QVERIFY(endpoint.open());
        std::atomic<bool> done { false };
        BusDeliveryResult result;
        SenderThread sender([&] {
            result = deliverToWindowClass(QStringLiteral("TBigAnswer"), { "Ask", 0, {}, true });
            done = true;
        });
        QTRY_VERIFY(done);
        QCOMPARE(result.endpoints, 1);
        // The endpoint was found (endpoints 1) but not reached, since its answer was never sent.
        QCOMPARE(result.reached, answered ? 1 : 0);
        QCOMPARE(result.answer.text.value_or(QString()).size(), answered ? text.size() : 0);
    }

    // What a user reporting a problem sees: the bus's warnings under its category by default, its detail
    // lines only once a rule turns them on, and nothing of it once a rule turns it off.
    void busLinesFollowTheLoggingRules_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("detail");
        QTest::addColumn<bool>("warnings");
        QTest::newRow("default") << "" << false << true;
        QTest::newRow("detail on") << "zenq.bus.debug=true" << true << true;
        QTest::newRow("all of zenq on") << "zenq.*.debug=true" << true << true;
        QTest::newRow("another area's detail") << "zenq.handover.debug=true" << false << true;
        QTest::newRow("bus off") << "zenq.bus=false" << false << false;
    }
    void busLinesFollowTheLoggingRules()
    {
        QFETCH(QString, rules);
        QFETCH(bool, detail);
        QFETCH(bool, warnings);
        // A capturing lambda cannot become a QtMessageHandler, which is a plain function pointer,
        // so the lines live in a static that is cleared for each row.
        static QStringList lines; // the handler is a plain function
        lines.clear();
        QLoggingCategory::setFilterRules(rules);
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                                                    const QString &text) {
            // Only the zenq categories are kept, so lines from Qt itself or the test library do
            // not disturb the checks.
            if (QLatin1String(context.category).startsWith(QLatin1String("zenq.")))
                lines << QStringLiteral("%1 %2 %3").arg(type == QtDebugMsg ? "debug" : "other", context.category, text);
        });
        // The guard puts back the previous handler and clears the rules even when a failed check
        // returns early, so later tests log normally.
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        setMessageBusTimeout(20000);
        {
            MessageEndpoint endpoint(QStringLiteral("TLogged"), answerWParamPlusOne);
            QVERIFY(endpoint.open());
            RawPeer good(endpoint.path());
            good.write(encodeMessageFrame({ "Asked", 1, {}, true }));
            QTRY_VERIFY(good.answer().has_value());
            RawPeer bad(endpoint.path());
            // A length of 0xFFFFFFFF is above any frame limit, which produces the "announces more
            // than" warning.
            bad.write(QByteArray(4, '\xff'));
            QTRY_VERIFY(bad.closedByEndpoint());
            QCOMPARE(deliverToWindowClass(QStringLiteral("TLogged"), { "Posted", 1, {}, false }).reached, 1);
        }
        const auto has = [](const QString &pattern) { return !lines.filter(QRegularExpression(pattern)).isEmpty(); };
        QCOMPARE(has(QStringLiteral("^debug zenq.bus message bus: TLogged listens at .*TLogged/")), detail);
        QCOMPARE(has(QStringLiteral("^debug zenq.bus message bus: TLogged received request Asked$")), detail);
        QCOMPARE(has(QStringLiteral("^debug zenq.bus message bus: post Posted to TLogged: 1 of 1 endpoints reached")),
                 detail);
        QCOMPARE(has(QStringLiteral("^debug zenq.bus message bus: TLogged closed at ")), detail);
        QCOMPARE(has(QStringLiteral("^other zenq.bus message bus: dropped a garbled frame at .* announces more than")),
                 warnings);
        // With detail and warnings both off, not a single zenq line may appear.
        QVERIFY2(detail || warnings || lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void endpointRemovesItsSocketFile()
    {
        QString path;
        {
            MessageEndpoint endpoint(QStringLiteral("TGone"), [](const BusMessage &) { return BusAnswer {}; });
            QVERIFY(endpoint.open());
            path = endpoint.path();
            // The socket file name begins with this process's id and a dash, the same pid-N.sock
            // shape that leftoverSocketFiles relies on.
            QVERIFY(QFileInfo(path).fileName().startsWith(QString::number(currentProcessId()) + QLatin1Char('-')));
            QVERIFY(QFileInfo::exists(path));
            endpoint.close();
            QVERIFY(!QFileInfo::exists(path));
            // Opening again after close must work, and the second file must go when the endpoint
            // is destroyed, not only through close().
            QVERIFY(endpoint.open());
            path = endpoint.path();
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    void endpointDirectoriesArePrivate()
    {
        MessageEndpoint endpoint(QStringLiteral("TPrivate"), [](const BusMessage &) { return BusAnswer {}; });
        QVERIFY(endpoint.open());
        const QString classDir = QFileInfo(endpoint.path()).absolutePath();
        QCOMPARE(classDir, runtimeDirectory() + QStringLiteral("/windows/TPrivate"));
        for (const QString &dir : { runtimeDirectory(), runtimeDirectory() + QStringLiteral("/windows"), classDir }) {
            const QFile::Permissions permissions = QFileInfo(dir).permissions();
            // No group or other permission bit may be set on any of the three levels: the runtime
            // directory, windows and the class directory.
            QCOMPARE(permissions
                         & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                            | QFile::WriteOther | QFile::ExeOther),
                     QFile::Permissions());
        }
    }

    void classNamesMustBePlainFileNames_data()
    {
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << "..";
        QTest::newRow("path") << "a/b";
    }
    void classNamesMustBePlainFileNames()
    {
        QFETCH(QString, windowClass);
        MessageEndpoint endpoint(windowClass, [](const BusMessage &) { return BusAnswer {}; });
        QString error;
        QVERIFY(!endpoint.open(&error));
        QVERIFY(!error.isEmpty());
        // Senders refuse the same names that endpoints do, so neither side builds a path outside
        // the class directory.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, deliverToWindowClass(windowClass, { "A", 0, {}, false }));
    }

    // Files a sender meets that no live endpoint of this process stands behind.
    void leftoverSocketFiles_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("removed");
        // The name carries this process's id but no endpoint of it uses number 999, so the file is
        // taken as a leftover of an earlier process with the same id and removed.
        QTest::newRow("own pid, no such endpoint: an earlier process's")
            << QStringLiteral("%1-999.sock").arg(currentProcessId()) << true;
        // Process 1 exists but does not answer on this file, so the sender leaves the file alone
        // rather than delete another process's endpoint.
        QTest::newRow("live owner that refuses: kept") << "1-1.sock" << false;
        QTest::newRow("not an endpoint name: left alone") << "notes.sock" << false;
    }
    void leftoverSocketFiles()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, removed);
        const QString path = windowClassDirectory(QStringLiteral("TLeftovers")) + QLatin1Char('/') + fileName;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const BusDeliveryResult result = deliverToWindowClass(QStringLiteral("TLeftovers"), { "A", 0, {}, true });
        QCOMPARE(result.reached, 0);
        QVERIFY(result.answer.isZero());
        QCOMPARE(result.removed, removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
        // Files that were kept are removed here, so later rows and runs start with an empty class
        // directory.
        QFile::remove(path);
    }

    // A worker thread of this process goes through the socket, blocking while it waits. Its posts
    // arrive in the order sent, even when a big one is still being read while a small one behind it
    // is already complete, and with a silent connection ahead of them all.
    void postsOfOneSenderArriveInOrder_data()
    {
        QTest::addColumn<bool>("silentPeerFirst");
        QTest::newRow("alone") << false;
        QTest::newRow("behind a silent peer") << true;
    }
    void postsOfOneSenderArriveInOrder()
    {
        QFETCH(bool, silentPeerFirst);
        // Had the silent peer been dropped for time, posts could pass it for that reason only; the
        // long time-out rules this out.
        setMessageBusTimeout(60000); // longer than this test waits: no drop may let the posts through
        QList<quint64> received;
        QList<qsizetype> sizes;
        MessageEndpoint endpoint(QStringLiteral("TOrdered"), [&](const BusMessage &message) {
            received << message.wParam;
            sizes << message.text.size();
            return BusAnswer {};
        });
        QVERIFY(endpoint.open());
        std::optional<RawPeer> silent;
        if (silentPeerFirst) {
            silent.emplace(endpoint.path());
            QVERIFY(silent->connected());
        }
        constexpr int count = 40;
        // 300 K characters are 600 KiB of UTF-16 text, so each even post takes several reads while
        // the odd one-character post behind it can be complete at once.
        const QString big(300 * 1024, QLatin1Char('b'));
        int reached = 0;
        SenderThread sender([&] {
            for (int i = 0; i < count; ++i) {
                const BusMessage message { "Seq", quint64(i), i % 2 == 0 ? big : QStringLiteral("s"), false };
                // reached is a plain int written on the worker thread; it is read only after
                // join() below, which orders the two.
                reached += deliverToWindowClass(QStringLiteral("TOrdered"), message).reached;
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), count, 20000);
        sender.join();
        QCOMPARE(reached, count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(received.at(i), quint64(i));
            // Even-numbered posts carry the big text and odd ones a single character, so the sizes
            // also show each text arrived whole with its own post.
            QCOMPARE(sizes.at(i), i % 2 == 0 ? big.size() : 1);
        }
        QVERIFY(!silent || !silent->closedByEndpoint());
    }

    void timeoutComesFromSetterThenEnvironment()
    {
        qputenv("ZENQ_BUS_TIMEOUT_MS", "1234");
        // With no value set by the setter (cleanup left it at 0), the environment variable
        // decides.
        QCOMPARE(messageBusTimeout(), 1234);
        setMessageBusTimeout(77);
        // A setter value other than 0 comes before the environment.
        QCOMPARE(messageBusTimeout(), 77);
        setMessageBusTimeout(0);
        qputenv("ZENQ_BUS_TIMEOUT_MS", "nonsense");
        // A value that is not a number falls back to the 5000 ms default.
        QCOMPARE(messageBusTimeout(), 5000);
        qunsetenv("ZENQ_BUS_TIMEOUT_MS");
    }
};

ZENQ_TEST_CLASS(MessageBusTest);
#include "MessageBusTest.moc"
