#include "SyslogForwarder.h"

#include "LoggingCategories.h"
#include "platform/LogSocket.h"
#include "platform/Processes.h"

#include <QDateTime>
#include <QSysInfo>

namespace {

// What a daemon takes whole: RFC 5426 asks receivers for 2048 bytes over UDP; rsyslog takes 8 KiB by
// default on its other inputs.
constexpr qsizetype maxUdpMessageBytes = 2048;
constexpr qsizetype maxMessageBytesOtherwise = 8192;

qsizetype queuedSize(const SyslogLine &line)
{
    return line.text.size() * qsizetype(sizeof(QChar)) + qsizetype(sizeof(SyslogLine));
}

platform::LogSocket::Kind socketKind(SyslogAddress::Transport transport)
{
    switch (transport) {
    case SyslogAddress::Transport::Udp:
        return platform::LogSocket::Kind::Udp;
    case SyslogAddress::Transport::Tcp:
        return platform::LogSocket::Kind::Tcp;
    case SyslogAddress::Transport::Unix:
        break;
    }
    return platform::LogSocket::Kind::Unix;
}

QByteArray framed(const QByteArray &message, const platform::LogSocket &socket, SyslogAddress::Transport transport)
{
    if (!socket.isStream())
        return message;
    if (transport == SyslogAddress::Transport::Tcp) // octet counting
        return QByteArray::number(message.size()) + ' ' + message;
    // A Unix stream socket (an older syslog-ng's /dev/log) ends a message at a line break.
    QByteArray line = message;
    line.replace('\n', ' ');
    return line + '\n';
}

} // namespace

SyslogForwarder::SyslogForwarder(const SyslogAddress &address, Report report)
    : SyslogForwarder(address, std::move(report), Limits())
{}

SyslogForwarder::SyslogForwarder(const SyslogAddress &address, Report report, const Limits &limits)
    : m_address(address), m_report(std::move(report)),
      m_limits(limits), m_origin { QSysInfo::machineHostName().toUtf8(), platform::currentProcessId() },
      m_wake(std::make_unique<platform::WakeEvent>())
{
    m_thread = std::thread([this] { run(); });
}

SyslogForwarder::~SyslogForwarder()
{
    finish(false);
}

qsizetype SyslogForwarder::maxMessageBytes() const
{
    return m_address.transport == SyslogAddress::Transport::Udp ? maxUdpMessageBytes : maxMessageBytesOtherwise;
}

void SyslogForwarder::traceLineShown(const QString &text, int special, std::optional<TraceLocation> location)
{
    if (m_stopped)
        return;
    SyslogLine line { text, special, location, QDateTime::currentMSecsSinceEpoch() };
    const qsizetype size = queuedSize(line);
    bool queued = false;
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_mutex);
        queued = m_queue.size() < size_t(m_limits.queueLines) && m_queuedBytes + size <= m_limits.queueBytes;
        if (!queued)
            ++m_droppedInRun;
        if (queued) {
            wasEmpty = m_queue.empty();
            m_queue.push_back(std::move(line));
            m_queuedBytes += size;
        }
    }
    if (!queued) {
        ++m_droppedTotal;
        return;
    }
    if (wasEmpty)
        m_changed.notify_one();
}

void SyslogForwarder::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    finish(true);
}

void SyslogForwarder::finish(bool report)
{
    m_stopped = true;
    if (!m_thread.joinable())
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(report ? m_limits.drainMs : 0);
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_drainDeadline = deadline;
        m_changed.notify_all();
        // A wait on the daemon that began before the stop knows no deadline: the wake event ends it.
        m_threadEnded.wait_until(lock, deadline, [this] { return m_ended; });
    }
    m_wake->signal();
    m_thread.join();
    if (!report)
        return;
    deliverReports();
    qint64 dropped = 0;
    qint64 unsent = 0;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::exchange(m_droppedInRun, 0);
        unsent = m_unsent;
    }
    if (dropped > 0)
        m_report(QStringLiteral("%1 trace lines were not forwarded to syslog at %2: its queue was full.")
                     .arg(dropped)
                     .arg(m_address.toString()));
    if (unsent > 0)
        m_report(QStringLiteral("%1 trace lines were not forwarded to syslog at %2: it did not take them before "
                                "forwarding ended.")
                     .arg(unsent)
                     .arg(m_address.toString()));
}

void SyslogForwarder::postReport(const QString &problem)
{
    std::lock_guard lock(m_mutex);
    m_reports << problem;
    if (!std::exchange(m_reportPosted, true))
        QMetaObject::invokeMethod(this, &SyslogForwarder::deliverReports, Qt::QueuedConnection);
}

void SyslogForwarder::deliverReports()
{
    QStringList reports;
    {
        std::lock_guard lock(m_mutex);
        reports.swap(m_reports);
        m_reportPosted = false;
    }
    for (const QString &report : std::as_const(reports))
        m_report(report);
}

void SyslogForwarder::run()
{
    using Deadline = platform::LogSocket::Deadline;
    using Result = platform::LogSocket::Result;
    // A message written on a TCP stream, kept until the daemon's machine acknowledges it: a broken
    // connection drops what the kernel had not delivered. At most what the socket's send buffer holds.
    struct Written
    {
        QByteArray message;
        qint64 end; // in the stream
    };
    const bool keepUntilAcknowledged = m_address.transport == SyslogAddress::Transport::Tcp;
    platform::LogSocket socket;
    std::deque<QByteArray> outgoing; // formatted, in the order they go
    std::deque<Written> unacknowledged;
    int retryMs = 0;
    bool outage = false; // reported, and not yet over

    const auto forgetAcknowledged = [&] {
        const qint64 through = socket.acknowledgedBytes();
        while (!unacknowledged.empty() && unacknowledged.front().end <= through)
            unacknowledged.pop_front();
    };
    // What the daemon's machine had not acknowledged goes again, first. A daemon that reset the connection
    // took along what it had received and not read, which only it could count.
    const auto loseConnection = [&] {
        forgetAcknowledged();
        socket.peerClosed(); // a failed write may not have told of a reset
        if (socket.peerReset())
            postReport(QStringLiteral("Trace lines forwarded to syslog at %1 may be lost: it reset the connection, as "
                                      "a daemon does that ends with lines it has received and not read; how many, "
                                      "it does not tell. The lines it had not received go again.")
                           .arg(m_address.toString()));
        for (auto written = unacknowledged.rbegin(); written != unacknowledged.rend(); ++written)
            outgoing.push_front(std::move(written->message));
        unacknowledged.clear();
        socket.abort(); // what goes again must not also arrive late by this connection
    };

    for (;;) {
        bool stopping = false;
        Deadline deadline = Deadline::max();
        {
            std::unique_lock lock(m_mutex);
            if (outgoing.empty()) {
                m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (!m_queue.empty()) {
                    SyslogLine line = std::move(m_queue.front());
                    m_queue.pop_front();
                    m_queuedBytes -= queuedSize(line);
                    // A run of drops ends when the daemon has caught up with half the queue: a flood that keeps
                    // it full is one run, told once.
                    qint64 dropped = 0;
                    if (m_droppedInRun > 0 && m_queue.size() * 2 <= size_t(m_limits.queueLines)
                        && m_queuedBytes * 2 <= m_limits.queueBytes)
                        dropped = std::exchange(m_droppedInRun, 0);
                    lock.unlock();
                    if (dropped > 0)
                        postReport(QStringLiteral("%1 trace lines were not forwarded to syslog at %2: they came "
                                                  "faster than it took them, and its queue was full.")
                                       .arg(dropped)
                                       .arg(m_address.toString()));
                    outgoing.push_back(syslog::format(line, m_origin, maxMessageBytes()));
                    lock.lock();
                }
            }
            stopping = m_stopping;
            if (stopping) {
                deadline = m_drainDeadline;
                if (std::chrono::steady_clock::now() >= deadline)
                    break;
            }
        }
        if (outgoing.empty()) {
            // Stopping, everything written: the daemon's machine has until the deadline to acknowledge it (it
            // tells no one when, so this looks).
            forgetAcknowledged();
            if (unacknowledged.empty())
                break;
            if (socket.peerClosed()) {
                loseConnection();
                continue;
            }
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        QString error;
        // A daemon that went away closed the stream; a message written into it now would be lost.
        if (socket.isOpen() && socket.peerClosed())
            loseConnection();
        Result result = Result::Done;
        if (!socket.isOpen()) {
            result = socket.connect(socketKind(m_address.transport), m_address.host, m_address.port, m_address.path,
                                    *m_wake, deadline, &error);
            if (result == Result::Done)
                qCDebug(lcSyslog, "connected to %s", qPrintable(m_address.toString()));
        }
        if (result == Result::Done)
            result = socket.send(framed(outgoing.front(), socket, m_address.transport), *m_wake, deadline, &error);
        if (result == Result::Done) {
            if (keepUntilAcknowledged) {
                unacknowledged.push_back({ std::move(outgoing.front()), socket.writtenBytes() });
                forgetAcknowledged();
            }
            outgoing.pop_front();
            retryMs = 0;
            if (std::exchange(outage, false))
                postReport(QStringLiteral("Trace is forwarded to syslog at %1 again.").arg(m_address.toString()));
            continue;
        }
        loseConnection();
        if (result == Result::Woken || stopping)
            break;
        if (!std::exchange(outage, true))
            postReport(QStringLiteral("Trace cannot be forwarded to syslog at %1: %2. The lines wait in a queue, "
                                      "and the console keeps trying.")
                           .arg(m_address.toString(), error));
        retryMs = retryMs == 0 ? m_limits.firstRetryMs : std::min(retryMs * 2, m_limits.lastRetryMs);
        qCDebug(lcSyslog, "cannot forward to %s: %s; %zu lines wait, next try in %d ms",
                qPrintable(m_address.toString()), qPrintable(error), outgoing.size(), retryMs);
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return m_stopping; });
    }
    forgetAcknowledged();
    // Counted as not forwarded: they must not reach the daemon after all.
    if (!unacknowledged.empty())
        socket.abort();
    std::lock_guard lock(m_mutex);
    m_unsent = qint64(m_queue.size() + outgoing.size() + unacknowledged.size());
    qCDebug(lcSyslog, "forwarding to %s ended: %lld lines not sent", qPrintable(m_address.toString()),
            static_cast<long long>(m_unsent));
    m_queue.clear();
    m_queuedBytes = 0;
    m_ended = true;
    m_threadEnded.notify_all();
}
