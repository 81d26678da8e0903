#include "CrashPoint.h"

#include <QByteArray>

#include <csignal>

namespace platform {

void crashPoint(const char *name)
{
    static const QByteArray wanted = qgetenv("ZENQ_CRASH_POINT");
    if (!wanted.isEmpty() && wanted == name)
        ::raise(SIGKILL);
}

} // namespace platform
