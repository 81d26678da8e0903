/*
 * Writes whole byte arrays to standard output or error by looping over write(2), and tells whether
 * standard output is a terminal.
 */
#include "StandardStreams.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // No progress counts as failure, so the loop cannot spin. A short write, e.g. 60 of 100
        // bytes, carries on from byte 60.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

bool writeToStandardOutput(const QByteArray &bytes)
{
    return writeAll(STDOUT_FILENO, bytes);
}

bool writeToStandardError(const QByteArray &bytes)
{
    return writeAll(STDERR_FILENO, bytes);
}

} // namespace platform
