#include "ZenqUnreadableFiles.h"

#include "platform/FileIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cstdio>

namespace {

QMutex mutex;
ZenqUnreadableFileTeller currentTeller;
QHash<QString, platform::FileIdentity> told;

void toStandardError(const QString &message)
{
    const QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                         : QStringLiteral("zenq");
    std::fprintf(stderr, "%s: %s\n", program.toLocal8Bit().constData(), message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void ZenqSetUnreadableFileTeller(ZenqUnreadableFileTeller teller)
{
    QMutexLocker lock(&mutex);
    currentTeller = std::move(teller);
}

void ZenqReportUnreadableFile(const QString &file, const QString &reason)
{
    const platform::FileIdentity identity = platform::fileIdentity(file);
    ZenqUnreadableFileTeller teller;
    {
        QMutexLocker lock(&mutex);
        const auto found = told.constFind(file);
        if (found != told.constEnd() && *found == identity)
            return;
        told.insert(file, identity);
        teller = currentTeller;
    }
    // Called outside the lock: a teller may show a box that runs events and reads configurations again.
    const QString message = QStringLiteral("The configuration file %1 cannot be read: %2").arg(file, reason);
    if (teller)
        teller(message);
    else
        toStandardError(message);
}
