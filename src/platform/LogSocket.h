#pragma once
// A non-blocking client socket to a log daemon (UDP, TCP or a Unix socket) whose waits end when a wake
// event is set (it is left set), so the thread that sends can always be stopped. One thread uses a socket.
#include "ChangeNotification.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace platform {

class LogSocket
{
public:
    enum class Kind { Udp, Tcp, Unix };
    enum class [[nodiscard]] Result { Done, Failed, Woken };
    using Deadline = std::chrono::steady_clock::time_point;

    LogSocket() = default;
    ~LogSocket() { close(); }
    LogSocket(const LogSocket &) = delete;
    LogSocket &operator=(const LogSocket &) = delete;

    // Udp and Tcp resolve `host` and try its addresses in turn; Unix connects to `path` as a datagram
    // socket, or as a stream socket when the peer is one.
    [[nodiscard]] Result connect(Kind kind, const QString &host, quint16 port, const QString &path,
                                 const WakeEvent &wake, Deadline deadline, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    // A stream whose bytes arrive as one stream (TCP, a Unix stream socket) rather than as datagrams.
    bool isStream() const { return m_stream; }
    // The peer of a stream has closed its end (a log daemon never sends, so whatever can be read is its
    // end or an error). A message written now would be lost.
    bool peerClosed();
    // The peer reset the stream rather than closing it: it went with bytes it had received and not read
    // (a peer that closes after reading everything ends with a close, not a reset).
    bool peerReset() const { return m_peerReset; }
    // Sends all of `bytes` (one datagram on a datagram socket), waiting while the peer cannot take them.
    [[nodiscard]] Result send(const QByteArray &bytes, const WakeEvent &wake, Deadline deadline, QString *error);
    // Bytes written since the connection was made.
    qint64 writtenBytes() const { return m_written; }
    // Of those, the bytes the peer's machine has acknowledged, also after the connection broke; -1 when that
    // cannot be told (not TCP). Bytes past it did not reach the peer's machine.
    qint64 acknowledgedBytes() const;
    void close();
    // Closes at once, discarding what the peer's machine has not acknowledged rather than sending it on.
    void abort();

private:
    // Waits until fd is ready for `events` (POLLOUT, ...), the wake event fires or the deadline passes.
    [[nodiscard]] Result wait(short events, const WakeEvent &wake, Deadline deadline, QString *error) const;

    int m_fd = -1;
    bool m_stream = false;
    bool m_tcp = false;
    bool m_peerReset = false;
    qint64 m_written = 0;
};

} // namespace platform
