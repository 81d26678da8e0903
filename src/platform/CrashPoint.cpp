/*
 * Reads ZENQ_CRASH_POINT once, on first use. Any later change to it is ignored. A point whose
 * name, or "name-number", equals it raises SIGKILL.
 */
#include "CrashPoint.h"

#include <QByteArray>

#include <csignal>

namespace platform {

namespace {

const QByteArray &wantedPoint()
{
    static const QByteArray wanted = qgetenv("ZENQ_CRASH_POINT");
    return wanted;
}

} // namespace

void crashPoint(const char *name)
{
    if (!wantedPoint().isEmpty() && wantedPoint() == name)
        ::raise(SIGKILL);
}

void crashPoint(const char *name, long long number)
{
    if (!wantedPoint().isEmpty() && wantedPoint() == QByteArray(name) + '-' + QByteArray::number(number))
        ::raise(SIGKILL);
}

} // namespace platform
