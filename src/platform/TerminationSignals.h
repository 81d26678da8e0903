#pragma once
// Clean shutdown on SIGINT and SIGTERM for programs that run until stopped. Main thread only.

namespace platform {

// From now on SIGINT and SIGTERM make the application's event loop return (QCoreApplication::quit), so
// destructors run and endpoints remove their socket files. Needs a QCoreApplication; false when the
// handlers cannot be installed. Later calls do nothing and return true.
bool quitOnTerminationSignals();

// From now on SIGINT and SIGTERM end the process at once with `exitCode`, without running destructors or
// handlers: for a program that has only a failure left to tell.
void exitOnTerminationSignals(int exitCode);

// From now on this process gets SIGTERM when the process that started it ends, however that ends (kill -9
// included), so a helper started beside a program cannot outlive it. False when the request fails or
// the parent has ended already.
bool terminateWithParent();

} // namespace platform
