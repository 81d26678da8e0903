#pragma once
// Forwards every shown trace line to a syslog daemon as an RFC 5424 message, without ever making the
// console wait: forward() puts the line into a bounded queue that a thread of its own formats and sends.
// While the daemon cannot be reached the lines wait in the queue and the thread reconnects with growing
// pauses; a line that finds the queue full is dropped and counted, and each run of drops is reported
// once, with its count, when the daemon has caught up with half the queue (or when forwarding ends). TCP frames
// messages by octet counting (RFC 6587), UDP sends one datagram per message, a Unix socket is a datagram socket (a
// stream socket gets one message per line). Over TCP a message counts as taken once the daemon's machine has
// acknowledged it: what a lost connection had not delivered goes again. The object belongs to the UI thread; reports
// reach it there.
#include "SyslogAddress.h"
#include "SyslogMessage.h"
#include "TraceDisplay.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {
class WakeEvent;
}

class SyslogForwarder final : public QObject, public TraceLineTap
{
    Q_OBJECT
public:
    struct Limits
    {
        qsizetype queueLines = 20000;
        qsizetype queueBytes = 32 * 1024 * 1024; // of line text
        int firstRetryMs = 250;
        int lastRetryMs = 30000;
        int drainMs = 2000; // what stop() waits at most for the queue to go out
    };
    using Report = std::function<void(const QString &problem)>;

    // Starts the thread; the first connection is made there.
    SyslogForwarder(const SyslogAddress &address, Report report, const Limits &limits);
    SyslogForwarder(const SyslogAddress &address, Report report);
    // Stops as stop() does, but reports nothing more.
    ~SyslogForwarder() override;

    // Queues the line, or drops and counts it when the queue is full. Never waits for the daemon.
    void traceLineShown(const QString &text, int special, std::optional<TraceLocation> location) override;
    // Gives the queue up to Limits::drainMs to go out (over TCP: to be acknowledged), then drops what is
    // left, whatever the daemon does; ends the thread and reports what was dropped or left unsent. Later
    // lines are ignored.
    void stop();

    const SyslogAddress &address() const { return m_address; }
    // Lines dropped because the queue was full, since the start.
    qint64 droppedLines() const { return m_droppedTotal; }

private:
    void run();
    // Called on the sending thread; delivered on the UI thread.
    void postReport(const QString &problem);
    void deliverReports();
    void finish(bool report);
    qsizetype maxMessageBytes() const;

    const SyslogAddress m_address;
    const Report m_report;
    const Limits m_limits;
    const SyslogOrigin m_origin;

    // UI thread only
    bool m_stopped = false;
    qint64 m_droppedTotal = 0;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_changed;
    std::condition_variable m_threadEnded;
    std::deque<SyslogLine> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_drainDeadline;
    qint64 m_droppedInRun = 0; // not reported yet
    qint64 m_unsent = 0;       // left when the thread ended
    bool m_ended = false;
    QStringList m_reports;
    bool m_reportPosted = false;

    std::unique_ptr<platform::WakeEvent> m_wake;
    std::thread m_thread;
};
