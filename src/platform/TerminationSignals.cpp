#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The exit code of exitOnTerminationSignals, read by its handler (a plain int: async-signal-safe).
volatile std::sig_atomic_t exitCode = 1;

void exitAtOnce(int)
{
    ::_exit(exitCode);
}

// Written by the signal handler, read by the event loop: the only async-signal-safe way to reach Qt.
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

bool quitOnTerminationSignals()
{
    if (signalPipe[0] != -1)
        return true;
    if (!QCoreApplication::instance()
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte = 0;
        while (::read(signalPipe[1], &byte, 1) > 0) {}
        QCoreApplication::quit();
    });
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void exitOnTerminationSignals(int code)
{
    exitCode = code;
    struct sigaction action
    {};
    action.sa_handler = exitAtOnce;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool terminateWithParent()
{
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    // A parent that ended before the request was made sends nothing: this process has a new one by now.
    return ::getppid() == parent;
}

} // namespace platform
