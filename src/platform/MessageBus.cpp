#include "MessageBus.h"

#include "LoggingCategories.h"
#include "Processes.h"
#include "RuntimeDirectory.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {

constexpr quint8 frameVersion = 1;
constexpr quint8 messageKind = 1;
constexpr quint8 answerKind = 2;
constexpr int defaultTimeoutMs = 5000;
// Qt buffers what the kernel hands it; capping that keeps a flooding peer from growing our memory
// before the frame length has been checked.
constexpr qint64 socketReadBufferBytes = 64 * 1024;
// Connections a busy receiver can leave waiting before a sender's connect has to wait: a burst of
// posted trace lines while the console is busy fits.
constexpr int listenBacklog = 1024;

std::atomic<int> timeoutOverride { 0 };

void writeString(QDataStream &out, const QString &text)
{
    const auto bytes = static_cast<quint32>(text.size() * 2);
    out << bytes;
    QByteArray raw(bytes, Qt::Uninitialized);
    qToBigEndian<char16_t>(text.utf16(), text.size(), raw.data());
    out.writeRawData(raw.constData(), raw.size());
}

// Reads a string of the length prefix only when that many bytes are really there, so a forged length
// cannot make us allocate.
bool readString(QDataStream &in, QString &text)
{
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok || bytes % 2 != 0 || bytes > in.device()->bytesAvailable())
        return false;
    QByteArray raw(bytes, Qt::Uninitialized);
    if (in.readRawData(raw.data(), raw.size()) != raw.size())
        return false;
    text.resize(bytes / 2);
    qFromBigEndian<char16_t>(raw.constData(), text.size(), text.data());
    return true;
}

QByteArray frameWith(const std::function<void(QDataStream &)> &writeBody, quint8 kind)
{
    QByteArray frame(4, '\0');
    {
        QDataStream out(&frame, QIODevice::WriteOnly | QIODevice::Append);
        out.setVersion(QDataStream::Qt_6_4);
        out << frameVersion << kind;
        writeBody(out);
    }
    qToBigEndian<quint32>(static_cast<quint32>(frame.size() - 4), frame.data());
    return frame;
}

bool fitsInFrame(const QByteArray &frame)
{
    return static_cast<quint64>(frame.size()) - 4 <= maxFrameBytes;
}

// Cuts the body of the first frame off the buffer; the header (version, kind) is checked here.
FrameStatus takeBody(QByteArray &buffer, quint8 kind, QByteArray &body)
{
    if (buffer.size() < 4)
        return FrameStatus::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > maxFrameBytes || length < 2)
        return FrameStatus::Invalid;
    if (static_cast<quint64>(buffer.size()) - 4 < length)
        return FrameStatus::Incomplete;
    body = buffer.mid(4, length);
    buffer.remove(0, 4 + static_cast<qsizetype>(length));
    if (static_cast<quint8>(body.at(0)) != frameVersion || static_cast<quint8>(body.at(1)) != kind)
        return FrameStatus::Invalid;
    return FrameStatus::Complete;
}

// A flag is one byte, 0 or 1; anything else is a garbled frame (a frame has one spelling only).
bool readFlag(QDataStream &in, bool &flag)
{
    quint8 byte = 0;
    in >> byte;
    flag = byte == 1;
    return in.status() == QDataStream::Ok && byte <= 1;
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Endpoints of this process, so a program reaches its own windows without going through a socket.
// An endpoint is entered before its socket file exists and leaves after the file is gone: a file with
// our pid that is not listed here is a leftover of an earlier process with the same pid.
struct LocalEndpoints
{
    QMutex mutex;
    QHash<QString, MessageEndpoint *> byPath;
};

LocalEndpoints &localEndpoints()
{
    static LocalEndpoints endpoints;
    return endpoints;
}

struct EndpointFile
{
    QString path;
    qint64 pid = 0;
    quint64 serial = 0;
};

// Socket files named <pid>-<serial>.sock, ordered by owner and opening order. Other files are left alone.
std::vector<EndpointFile> endpointFiles(const QString &directory)
{
    std::vector<EndpointFile> files;
    const QStringList names =
        QDir(directory).entryList({ QStringLiteral("*.sock") }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : names) {
        const QStringList parts = name.chopped(5).split(QLatin1Char('-'));
        bool pidOk = false;
        bool serialOk = false;
        EndpointFile file;
        if (parts.size() == 2) {
            file.pid = parts[0].toLongLong(&pidOk);
            file.serial = parts[1].toULongLong(&serialOk);
        }
        if (!pidOk || !serialOk || file.pid <= 0)
            continue;
        file.path = directory + QLatin1Char('/') + name;
        files.push_back(file);
    }
    std::sort(files.begin(), files.end(), [](const EndpointFile &a, const EndpointFile &b) {
        return a.pid != b.pid ? a.pid < b.pid : a.serial < b.serial;
    });
    return files;
}

BusAnswer runHandler(const MessageEndpoint::Handler &handler, const BusMessage &message)
{
    // A copy: the handler may close or delete its own endpoint.
    const MessageEndpoint::Handler copy = handler;
    try {
        return copy ? copy(message) : BusAnswer {};
    } catch (const std::exception &error) {
        qCWarning(lcBus, "message bus: handler of %s failed: %s", qPrintable(message.name), error.what());
    } catch (...) {
        qCWarning(lcBus, "message bus: handler of %s failed", qPrintable(message.name));
    }
    return {};
}

// One delivery to the endpoints of a class: all sockets are opened and written first, so peers work in
// parallel and one time-out bounds the whole call.
class Delivery
{
public:
    Delivery(const BusMessage &message, const QByteArray &frame, int timeoutMs)
        : m_message(message), m_frame(frame), m_deadline(timeoutMs)
    {}
    Delivery(const Delivery &) = delete;
    Delivery &operator=(const Delivery &) = delete;

    ~Delivery()
    {
        for (auto &target : m_targets) {
            if (target->socket) {
                target->socket->disconnect();
                target->socket->abort();
            }
        }
    }

    void addSocket(const EndpointFile &file)
    {
        auto target = std::make_unique<Target>();
        target->file = file;
        m_targets.push_back(std::move(target));
    }

    void addLocal(const EndpointFile &file, MessageEndpoint *endpoint)
    {
        auto target = std::make_unique<Target>();
        target->file = file;
        target->local = endpoint;
        m_targets.push_back(std::move(target));
    }

    BusDeliveryResult run()
    {
        for (auto &target : m_targets) {
            if (!target->local)
                start(*target);
        }
        for (auto &target : m_targets) {
            if (target->local)
                deliverLocally(*target);
        }
        if (!allFinished())
            wait();

        BusDeliveryResult result;
        result.endpoints = static_cast<int>(m_targets.size());
        result.removed = m_removed;
        for (const auto &target : m_targets) {
            if (target->state != State::Done)
                continue;
            ++result.reached;
            if (result.answer.isZero())
                result.answer = target->answer;
        }
        return result;
    }

private:
    enum class State { Connecting, Sending, Awaiting, Done, Failed };
    struct Target
    {
        EndpointFile file;
        QPointer<MessageEndpoint> local;
        std::unique_ptr<QLocalSocket> socket;
        QByteArray buffer;
        State state = State::Connecting;
        BusAnswer answer;
        bool advancing = false;
        bool finished() const { return state == State::Done || state == State::Failed; }
    };

    void start(Target &target)
    {
        target.socket = std::make_unique<QLocalSocket>();
        QLocalSocket *socket = target.socket.get();
        socket->setReadBufferSize(socketReadBufferBytes);
        Target *t = &target;
        QObject::connect(socket, &QLocalSocket::connected, [this, t] { advance(*t); });
        QObject::connect(socket, &QLocalSocket::bytesWritten, [this, t] { advance(*t); });
        QObject::connect(socket, &QLocalSocket::readyRead, [this, t] { advance(*t); });
        QObject::connect(socket, &QLocalSocket::disconnected, [this, t] { advance(*t); });
        QObject::connect(socket, &QLocalSocket::errorOccurred, [this, t] { failed(*t); });
        socket->connectToServer(target.file.path);
    }

    void deliverLocally(Target &target)
    {
        if (!target.local) {
            target.state = State::Failed; // closed by a handler that ran before it
            return;
        }
        if (m_message.awaitsAnswer) {
            target.answer = target.local->call(m_message);
        } else {
            target.local->post(m_message);
        }
        target.state = State::Done;
    }

    // Moves a target on as far as its socket allows. Signals emitted by our own calls re-enter here;
    // they return at once and the loop below picks up what they reported.
    void advance(Target &target)
    {
        if (target.finished() || target.advancing)
            return;
        target.advancing = true;
        QLocalSocket *socket = target.socket.get();
        bool progressed = true;
        while (progressed && !target.finished()) {
            progressed = false;
            switch (target.state) {
            case State::Connecting:
                // A connect to a full backlog stays pending until the receiver catches up or our
                // deadline passes.
                if (socket->state() == QLocalSocket::ConnectedState && socket->isOpen()) {
                    target.state = State::Sending;
                    socket->write(m_frame);
                    socket->flush();
                    progressed = true;
                } else if (socket->state() == QLocalSocket::UnconnectedState) {
                    notConnected(target);
                }
                break;
            case State::Sending:
                if (socket->bytesToWrite() == 0) {
                    target.state = m_message.awaitsAnswer ? State::Awaiting : State::Done;
                    if (!m_message.awaitsAnswer)
                        socket->disconnectFromServer();
                    progressed = true;
                } else if (socket->state() == QLocalSocket::UnconnectedState) {
                    target.state = State::Failed;
                }
                break;
            case State::Awaiting: {
                target.buffer += socket->readAll();
                const FrameStatus status = takeAnswerFrame(target.buffer, target.answer);
                if (status == FrameStatus::Complete)
                    target.state = State::Done;
                else if (status == FrameStatus::Invalid)
                    target.state = State::Failed;
                else if (socket->state() == QLocalSocket::UnconnectedState && socket->bytesAvailable() == 0)
                    target.state = State::Failed; // closed without an answer
                else
                    progressed = socket->bytesAvailable() > 0;
                break;
            }
            case State::Done:
            case State::Failed:
                break;
            }
        }
        target.advancing = false;
        if (target.finished()) {
            target.socket->disconnect();
            if (target.state == State::Failed)
                target.socket->abort();
        }
        quitWhenFinished();
    }

    void failed(Target &target)
    {
        if (target.finished())
            return;
        if (target.state == State::Connecting)
            notConnected(target);
        else
            advance(target); // a closing peer may still have left its answer in the buffer
        quitWhenFinished();
    }

    // Refused or vanished: when its process is gone the file is a leftover; a live owner that refuses
    // (starting up, shutting down, or a reused pid) keeps its file. Qt sets the error before it emits
    // anything, so whichever signal reports the failure first decides the same way.
    void notConnected(Target &target)
    {
        const QLocalSocket::LocalSocketError error = target.socket->error();
        if ((error == QLocalSocket::ConnectionRefusedError || error == QLocalSocket::ServerNotFoundError)
            && !isProcessAlive(target.file.pid) && QFile::remove(target.file.path))
            ++m_removed;
        target.state = State::Failed;
        target.socket->disconnect();
    }

    bool allFinished() const
    {
        return std::all_of(m_targets.begin(), m_targets.end(), [](const auto &t) { return t->finished(); });
    }

    void quitWhenFinished()
    {
        if (m_loop && allFinished())
            m_loop->quit();
    }

    void wait()
    {
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            // The user interface keeps painting; its input waits, so no second action can start
            // while this one is in flight.
            QEventLoop loop;
            m_loop = &loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            while (!allFinished() && !m_deadline.hasExpired()) {
                timer.start(static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime())));
                loop.exec(QEventLoop::ExcludeUserInputEvents);
            }
            m_loop = nullptr;
            return;
        }
        for (auto &target : m_targets) {
            while (!target->finished() && !m_deadline.hasExpired()) {
                QLocalSocket *socket = target->socket.get();
                const State before = target->state;
                const int remaining = static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime()));
                bool ready = false;
                if (before == State::Connecting)
                    ready = socket->waitForConnected(remaining);
                else if (before == State::Sending)
                    ready = socket->waitForBytesWritten(remaining);
                else
                    ready = socket->waitForReadyRead(remaining);
                advance(*target);
                if (!ready && target->state == before && !target->finished()
                    && socket->state() != QLocalSocket::ConnectedState
                    && socket->state() != QLocalSocket::ConnectingState) {
                    target->state = State::Failed;
                }
            }
        }
    }

    BusMessage m_message;
    QByteArray m_frame;
    QDeadlineTimer m_deadline;
    std::vector<std::unique_ptr<Target>> m_targets;
    QEventLoop *m_loop = nullptr;
    int m_removed = 0;
};

} // namespace

QByteArray encodeMessageFrame(const BusMessage &message)
{
    return frameWith(
        [&](QDataStream &out) {
            writeString(out, message.name);
            out << static_cast<quint64>(message.wParam);
            writeString(out, message.text);
            out << message.awaitsAnswer;
        },
        messageKind);
}

QByteArray encodeAnswerFrame(const BusAnswer &answer)
{
    return frameWith(
        [&](QDataStream &out) {
            out << answer.result << answer.text.has_value();
            writeString(out, answer.text.value_or(QString()));
        },
        answerKind);
}

FrameStatus takeMessageFrame(QByteArray &buffer, BusMessage &message)
{
    QByteArray body;
    const FrameStatus status = takeBody(buffer, messageKind, body);
    if (status != FrameStatus::Complete)
        return status;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(2);
    BusMessage decoded;
    if (!readString(in, decoded.name))
        return FrameStatus::Invalid;
    in >> decoded.wParam;
    if (!readString(in, decoded.text))
        return FrameStatus::Invalid;
    if (!readFlag(in, decoded.awaitsAnswer) || in.status() != QDataStream::Ok || !in.atEnd() || decoded.name.isEmpty()
        || decoded.name.size() > maxMessageNameLength)
        return FrameStatus::Invalid;
    message = decoded;
    return FrameStatus::Complete;
}

FrameStatus takeAnswerFrame(QByteArray &buffer, BusAnswer &answer)
{
    QByteArray body;
    const FrameStatus status = takeBody(buffer, answerKind, body);
    if (status != FrameStatus::Complete)
        return status;
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(2);
    qint64 result = 0;
    bool hasText = false;
    QString text;
    in >> result;
    // An answer without text carries an empty one: a frame has one spelling only.
    if (!readFlag(in, hasText) || !readString(in, text) || in.status() != QDataStream::Ok || !in.atEnd()
        || (!hasText && !text.isEmpty()))
        return FrameStatus::Invalid;
    answer.result = result;
    answer.text = hasText ? std::optional<QString>(text) : std::nullopt;
    return FrameStatus::Complete;
}

int messageBusTimeout()
{
    if (const int set = timeoutOverride.load(); set > 0)
        return set;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("ZENQ_BUS_TIMEOUT_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : defaultTimeoutMs;
}

void setMessageBusTimeout(int milliseconds)
{
    timeoutOverride.store(std::max(0, milliseconds));
}

QString windowClassDirectory(const QString &windowClass)
{
    if (!isPlainFileName(windowClass))
        throw std::runtime_error("not a window class name: " + windowClass.toStdString());
    runtimeSubDirectory(QStringLiteral("windows"));
    return runtimeSubDirectory(QStringLiteral("windows/") + windowClass);
}

// One connection on its way to a complete frame.
struct MessageEndpoint::Incoming
{
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    QTimer idle;
    quint64 order = 0;  // accept order
    bool heard = false; // sent at least one byte
    std::optional<BusMessage> message;
};

MessageEndpoint::MessageEndpoint(const QString &windowClass, Handler handler, QObject *parent)
    : QObject(parent), m_windowClass(windowClass), m_handler(std::move(handler))
{}

MessageEndpoint::~MessageEndpoint()
{
    close();
}

bool MessageEndpoint::open(QString *error)
{
    if (isOpen())
        return true;
    static std::atomic<quint64> serial { 0 };
    QString directory;
    try {
        directory = windowClassDirectory(m_windowClass);
    } catch (const std::exception &failure) {
        if (error)
            *error = QString::fromLocal8Bit(failure.what());
        return false;
    }
    const QString path = QStringLiteral("%1/%2-%3.sock").arg(directory).arg(currentProcessId()).arg(++serial);
    {
        QMutexLocker lock(&localEndpoints().mutex);
        localEndpoints().byPath.insert(path, this);
    }
    QLocalServer::removeServer(path); // only a leftover of an earlier process with our pid can be there
    auto *server = new QLocalServer(this);
    server->setListenBacklogSize(listenBacklog);
    if (!server->listen(path)) {
        if (error)
            *error = QStringLiteral("cannot listen at %1: %2").arg(path, server->errorString());
        delete server;
        QMutexLocker lock(&localEndpoints().mutex);
        localEndpoints().byPath.remove(path);
        return false;
    }
    m_server = server;
    m_path = path;
    connect(m_server, &QLocalServer::newConnection, this, &MessageEndpoint::acceptConnections);
    qCDebug(lcBus, "message bus: %s listens at %s", qPrintable(m_windowClass), qPrintable(m_path));
    return true;
}

void MessageEndpoint::close()
{
    if (!m_server)
        return;
    ++m_generation;
    for (Incoming *incoming : std::as_const(m_incoming)) {
        if (incoming->socket)
            disconnect(incoming->socket, nullptr, this, nullptr);
        delete incoming;
    }
    m_incoming.clear();
    m_server->close(); // removes the socket file
    delete m_server;   // and the connections, with any answer still to be written
    m_server = nullptr;
    QMutexLocker lock(&localEndpoints().mutex);
    localEndpoints().byPath.remove(m_path);
    qCDebug(lcBus, "message bus: %s closed at %s", qPrintable(m_windowClass), qPrintable(m_path));
    m_path.clear();
}

bool MessageEndpoint::isOpen() const
{
    return m_server != nullptr;
}

BusAnswer MessageEndpoint::call(const BusMessage &message)
{
    return runHandler(m_handler, message);
}

void MessageEndpoint::post(const BusMessage &message)
{
    QMetaObject::invokeMethod(
        this,
        [this, message, generation = m_generation] {
            if (generation == m_generation && isOpen())
                runHandler(m_handler, message);
        },
        Qt::QueuedConnection);
}

void MessageEndpoint::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setReadBufferSize(socketReadBufferBytes);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_incoming.size() >= maxPendingConnections) {
            // Refusing the newcomer instead would let a peer that holds every place lock all senders
            // out. A sender writes as soon as it is connected, so the oldest connection that has said
            // nothing is the one least likely to be a sender's.
            const auto silent = std::find_if(m_incoming.cbegin(), m_incoming.cend(),
                                             [](const Incoming *incoming) { return !incoming->heard; });
            dropIncoming(silent != m_incoming.cend() ? *silent : m_incoming.front(), DropReason::TooManyConnections);
        }
        auto *incoming = new Incoming;
        incoming->socket = socket;
        incoming->order = ++m_accepted;
        m_incoming.append(incoming);
        // Nobody waits for it, but it holds memory and a descriptor.
        incoming->idle.setSingleShot(true);
        connect(&incoming->idle, &QTimer::timeout, this,
                [this, incoming] { dropIncoming(incoming, DropReason::Stalled); });
        incoming->idle.start(messageBusTimeout());
        connect(socket, &QLocalSocket::readyRead, this, [this, incoming] { readIncoming(incoming); });
        connect(socket, &QLocalSocket::disconnected, this, [this, incoming] { readIncoming(incoming); });
        readIncoming(incoming);
    }
}

void MessageEndpoint::readIncoming(Incoming *incoming)
{
    // Pulling bytes in makes Qt report them on the spot; the read under way takes them.
    if (m_reading)
        return;
    m_reading = true;
    if (pull(incoming))
        frameCompleted(incoming);
    m_reading = false;
}

// Reads all the connection offers now, without waiting: Qt passes on at most socketReadBufferBytes at
// a time and waitForReadyRead(0) fetches the next part from the kernel. True once its frame is
// complete; false while it is still arriving, or when it is gone.
bool MessageEndpoint::pull(Incoming *incoming)
{
    QLocalSocket *socket = incoming->socket;
    if (!socket) {
        forgetIncoming(incoming);
        return false;
    }
    for (;;) {
        const QByteArray bytes = socket->readAll();
        if (bytes.isEmpty()) {
            if (socket->waitForReadyRead(0))
                continue;
            break;
        }
        incoming->heard = true;
        incoming->buffer += bytes;
        if (incoming->buffer.size() >= 4 && qFromBigEndian<quint32>(incoming->buffer.constData()) > maxFrameBytes) {
            dropIncoming(incoming, DropReason::Oversized);
            return false;
        }
        BusMessage message;
        const FrameStatus status = takeMessageFrame(incoming->buffer, message);
        if (status == FrameStatus::Invalid) {
            dropIncoming(incoming, DropReason::Garbled);
            return false;
        }
        if (status == FrameStatus::Complete) {
            incoming->message = message;
            incoming->buffer = QByteArray(); // one frame per connection: what follows is ignored
            incoming->idle.stop();
            disconnect(socket, nullptr, this, nullptr);
            return true;
        }
        if (!keepPendingBytesInBounds(incoming))
            return false;
    }
    if (socket->state() != QLocalSocket::ConnectedState)
        forgetIncoming(incoming); // its sender gave up midway
    return false;
}

// Over the bound the connection holding most goes: that ends a flood, while a small frame arriving in
// the middle of it still gets through.
bool MessageEndpoint::keepPendingBytesInBounds(Incoming *reading)
{
    for (;;) {
        qsizetype pending = 0;
        Incoming *largest = nullptr;
        for (Incoming *incoming : std::as_const(m_incoming)) {
            pending += incoming->buffer.size();
            if (!largest || incoming->buffer.size() > largest->buffer.size())
                largest = incoming;
        }
        if (pending <= maxPendingFrameBytes)
            return true;
        dropIncoming(largest, DropReason::TooMuchPending);
        if (largest == reading)
            return false;
    }
}

// A complete frame goes to the handler at once; no connection waits for another. One sender's frames
// still keep their order: it opens its next connection only after the previous frame is wholly in the
// kernel, and connections are accepted in the order they were made. So when a frame completes, any
// earlier frame of the same sender can be read to its end right now. Reading every earlier connection
// as far as it goes and handing over the complete frames in accept order therefore puts that sender's
// earlier frames first; an earlier frame still incomplete after that is another sender's, or a stalled
// peer's, and is skipped.
void MessageEndpoint::frameCompleted(Incoming *completed)
{
    const quint64 last = completed->order;
    for (quint64 next = 0;;) {
        const auto earlier = std::find_if(m_incoming.cbegin(), m_incoming.cend(), [&](const Incoming *incoming) {
            return incoming->order >= next && incoming->order < last && !incoming->message;
        });
        if (earlier == m_incoming.cend())
            break;
        next = (*earlier)->order + 1;
        pull(*earlier);
    }
    for (qsizetype i = 0; i < m_incoming.size();) {
        if (!m_incoming.at(i)->message) {
            ++i;
            continue;
        }
        const std::unique_ptr<Incoming> done(m_incoming.takeAt(i));
        dispatch(*done->message, done->socket);
    }
}

void MessageEndpoint::dispatch(const BusMessage &message, QLocalSocket *socket)
{
    qCDebug(lcBus, "message bus: %s received %s %s", qPrintable(m_windowClass),
            message.awaitsAnswer ? "request" : "post", qPrintable(message.name));
    if (!message.awaitsAnswer) {
        if (socket)
            socket->disconnectFromServer();
        post(message);
        return;
    }
    // Queued like a post, so the handler never runs inside the socket callback; the sender may have
    // given up by the time the answer is ready, which the closed socket tells.
    QMetaObject::invokeMethod(
        this,
        [this, message, socket = QPointer<QLocalSocket>(socket), generation = m_generation] {
            if (generation != m_generation || !isOpen())
                return;
            // The handler may delete this endpoint: nothing below touches it.
            const BusAnswer answer = runHandler(m_handler, message);
            if (!socket || socket->state() != QLocalSocket::ConnectedState)
                return;
            const QByteArray frame = encodeAnswerFrame(answer);
            if (!fitsInFrame(frame)) {
                qCWarning(lcBus,
                          "message bus: the answer to %s is not sent: %lld bytes, more than the %u a frame may carry",
                          qPrintable(message.name), static_cast<long long>(frame.size() - 4), maxFrameBytes);
                socket->abort();
                return;
            }
            socket->write(frame);
            socket->disconnectFromServer();
        },
        Qt::QueuedConnection);
}

void MessageEndpoint::forgetIncoming(Incoming *incoming)
{
    if (!m_incoming.removeOne(incoming))
        return;
    if (QLocalSocket *socket = incoming->socket) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    delete incoming;
}

// Said once per reason: a hostile peer must not flood the log either.
void MessageEndpoint::dropIncoming(Incoming *incoming, DropReason reason)
{
    if (!m_incoming.contains(incoming))
        return;
    ++m_dropped;
    const quint32 bit = 1u << static_cast<int>(reason);
    if (!(m_reported & bit)) {
        m_reported |= bit;
        const QByteArray path = m_path.toLocal8Bit();
        const char *const onlyCounted = "; further ones are only counted";
        switch (reason) {
        case DropReason::Garbled:
            qCWarning(lcBus, "message bus: dropped a garbled frame at %s%s", path.constData(), onlyCounted);
            break;
        case DropReason::Oversized:
            qCWarning(lcBus, "message bus: dropped a garbled frame at %s: it announces more than %u bytes%s",
                      path.constData(), maxFrameBytes, onlyCounted);
            break;
        case DropReason::TooMuchPending:
            qCWarning(lcBus,
                      "message bus: dropped a connection at %s: frames still arriving held more than %lld bytes%s",
                      path.constData(), static_cast<long long>(maxPendingFrameBytes), onlyCounted);
            break;
        case DropReason::TooManyConnections:
            qCWarning(lcBus, "message bus: dropped a connection at %s: more than %d connections at once%s",
                      path.constData(), maxPendingConnections, onlyCounted);
            break;
        case DropReason::Stalled:
            qCWarning(lcBus, "message bus: dropped a connection at %s: no complete frame within %d ms%s",
                      path.constData(), messageBusTimeout(), onlyCounted);
            break;
        }
    }
    forgetIncoming(incoming);
}

BusDeliveryResult deliverToWindowClass(const QString &windowClass, const BusMessage &message)
{
    if (!isPlainFileName(windowClass))
        throw std::runtime_error("not a window class name: " + windowClass.toStdString());
    // Refused here with the reason, rather than by every receiver without one.
    const QByteArray frame = encodeMessageFrame(message);
    if (!fitsInFrame(frame)) {
        throw std::runtime_error(QStringLiteral("the message %1 takes %2 bytes on the bus, more than the %3 a frame "
                                                "may carry (its text has %4 characters)")
                                     .arg(message.name)
                                     .arg(frame.size() - 4)
                                     .arg(maxFrameBytes)
                                     .arg(message.text.size())
                                     .toStdString());
    }
    const QString directory = runtimeDirectory() + QStringLiteral("/windows/") + windowClass;
    Delivery delivery(message, frame, messageBusTimeout());
    const qint64 self = currentProcessId();
    BusDeliveryResult leftovers;
    for (const EndpointFile &file : endpointFiles(directory)) {
        if (file.pid != self) {
            delivery.addSocket(file);
            continue;
        }
        MessageEndpoint *endpoint = nullptr;
        bool servedHere = false;
        {
            // Asked while the lock holds it registered: an endpoint of another thread may be destroyed as
            // soon as the lock is released. One of this thread's own lives while this call runs.
            QMutexLocker lock(&localEndpoints().mutex);
            endpoint = localEndpoints().byPath.value(file.path);
            servedHere = endpoint && endpoint->thread() == QThread::currentThread();
        }
        if (!endpoint) {
            if (QFile::remove(file.path))
                ++leftovers.removed;
        } else if (servedHere) {
            delivery.addLocal(file, endpoint);
        } else {
            delivery.addSocket(file); // its own thread's event loop serves it
        }
    }
    BusDeliveryResult result = delivery.run();
    result.removed += leftovers.removed;
    qCDebug(lcBus, "message bus: %s %s to %s: %d of %d endpoints reached, %d left-over socket files removed",
            message.awaitsAnswer ? "request" : "post", qPrintable(message.name), qPrintable(windowClass),
            result.reached, result.endpoints, result.removed);
    return result;
}

} // namespace platform
