/*
 * Implements the socket on non-blocking descriptors. connect opens and connects one, send writes
 * through it, and each wait for readiness goes through wait, which polls the socket together with
 * the wake event's descriptor, so a set wake event or a passed deadline ends it. connect first
 * calls close, so m_written counts only bytes handed to the kernel since the current connection
 * was made. acknowledgedBytes subtracts the kernel's unacknowledged queue from that count. close
 * and abort reset every field, so the same object can connect again.
 */
#include "LogSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Deadline::max() waits without end (-1). Otherwise it is the milliseconds left, 0 once passed,
// capped at one day so the count fits an int: 1500 ms left gives 1500, a deadline 2 s past gives
// 0.
int pollTimeout(LogSocket::Deadline deadline)
{
    if (deadline == LogSocket::Deadline::max())
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<qint64>(left.count(), 0, 24 * 3600 * 1000));
}

} // namespace

LogSocket::Result LogSocket::wait(short events, const WakeEvent &wake, Deadline deadline, QString *error) const
{
    for (;;) {
        // Rebuilt on each pass because poll overwrites revents.
        pollfd fds[2] = { { m_fd, events, 0 }, { wake.fd(), POLLIN, 0 } };
        const int ready = ::poll(fds, 2, pollTimeout(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            *error = systemError(errno);
            return Result::Failed;
        }
        // The wake event is checked before the time-out, so a set event wins even when the socket
        // is also ready.
        if (fds[1].revents)
            return Result::Woken;
        // A passed deadline also ends the wait as Woken, but with a reason in *error, unlike a set
        // wake event.
        if (ready == 0) {
            *error = QStringLiteral("no answer in time");
            return Result::Woken;
        }
        return Result::Done; // ready, or an error the next call tells
    }
}

LogSocket::Result LogSocket::connect(Kind kind, const QString &host, quint16 port, const QString &path,
                                     const WakeEvent &wake, Deadline deadline, QString *error)
{
    // Drops any earlier connection, which also clears the flags and the written count.
    close();
    if (kind == Kind::Unix) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        if (name.size() >= qsizetype(sizeof address.sun_path)) {
            *error = QStringLiteral("the socket's path is too long");
            return Result::Failed;
        }
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        // Datagram is tried first. A Unix socket of the other type refuses with EPROTOTYPE, which
        // moves on to the stream type, while any other error ends the attempt.
        for (int type : { SOCK_DGRAM, SOCK_STREAM }) {
            m_fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (m_fd < 0) {
                *error = systemError(errno);
                return Result::Failed;
            }
            m_stream = type == SOCK_STREAM;
            if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                return Result::Done;
            const int code = errno;
            close();
            if (code != EPROTOTYPE) {
                *error = systemError(code);
                return Result::Failed;
            }
        }
        *error = QStringLiteral("the socket is neither a datagram nor a stream socket");
        return Result::Failed;
    }

    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = kind == Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    // The port is passed as digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0) {
        *error =
            QStringLiteral("%1 cannot be resolved: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(resolved)));
        return Result::Failed;
    }
    Result result = Result::Failed;
    // Addresses are tried in resolver order. A Woken wait also leaves the loop, so the wake event
    // or deadline ends the whole attempt rather than moving to the next address. When all fail,
    // *error holds the last address's reason.
    for (addrinfo *candidate = found; candidate && result == Result::Failed; candidate = candidate->ai_next) {
        m_fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                        candidate->ai_protocol);
        if (m_fd < 0) {
            *error = systemError(errno);
            continue;
        }
        m_stream = kind == Kind::Tcp;
        m_tcp = kind == Kind::Tcp;
        if (::connect(m_fd, candidate->ai_addr, candidate->ai_addrlen) == 0) {
            result = Result::Done;
            break;
        }
        // With EINPROGRESS the connect continues in the background, and writability tells when it
        // has ended.
        if (errno != EINPROGRESS) {
            *error = systemError(errno);
            close();
            continue;
        }
        result = wait(POLLOUT, wake, deadline, error);
        if (result == Result::Done) {
            int code = 0;
            socklen_t length = sizeof code;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &code, &length);
            if (code != 0) {
                *error = systemError(code);
                result = Result::Failed;
            }
        }
        if (result != Result::Done)
            close();
    }
    ::freeaddrinfo(found);
    return result;
}

bool LogSocket::peerClosed()
{
    if (!m_stream || m_fd < 0)
        return false;
    pollfd fd { m_fd, POLLIN, 0 };
    // A zero time-out only looks; nothing readable means the stream is taken as open.
    if (::poll(&fd, 1, 0) <= 0)
        return false;
    char byte;
    // MSG_PEEK leaves any byte queued. 0 is an orderly close; an error other than "nothing yet" is
    // reported as closed too.
    const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n < 0 && errno == ECONNRESET)
        m_peerReset = true;
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

qint64 LogSocket::acknowledgedBytes() const
{
    int unacknowledged = 0;
    // SIOCOUTQ gives the bytes still in the send queue, not yet acknowledged. With 1000 written
    // and 200 queued, 800 are acknowledged.
    if (!m_tcp || m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0)
        return -1;
    return m_written - unacknowledged;
}

LogSocket::Result LogSocket::send(const QByteArray &bytes, const WakeEvent &wake, Deadline deadline, QString *error)
{
    qsizetype done = 0;
    // The second condition lets an empty array through once, as a single zero-byte send.
    while (done < bytes.size() || (done == 0 && bytes.isEmpty())) {
        const ssize_t n =
            ::send(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n >= 0) {
            m_written += n;
            if (!m_stream || bytes.isEmpty())
                return Result::Done; // a datagram goes whole or not at all
            // A stream may take only part; the loop sends the rest from there.
            done += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        // ENOBUFS is waited out like a full send buffer.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            if (errno == ECONNRESET)
                m_peerReset = true;
            *error = systemError(errno);
            return Result::Failed;
        }
        const Result ready = wait(POLLOUT, wake, deadline, error);
        if (ready != Result::Done)
            return ready;
    }
    return Result::Done;
}

void LogSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_stream = false;
    m_tcp = false;
    m_peerReset = false;
    m_written = 0;
}

void LogSocket::abort()
{
    if (m_fd >= 0 && m_tcp) {
        // Linger on with a zero time makes the close below reset the connection instead of
        // flushing it.
        const linger now { 1, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

} // namespace platform
