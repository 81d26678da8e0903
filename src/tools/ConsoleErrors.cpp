/*
 * Keeps the name of the configuration being read in a file-local string, so the next error message
 * can name it once, and installs or removes the framework's handler for unreadable-file reports,
 * which turns each report into a queued error box.
 */
#include "ConsoleErrors.h"

#include "framework/ZenqUnreadableFiles.h"
#include "framework/ZenqUserInterface.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace {
QString beingRead;
}

void ZenqSetConfigurationBeingRead(const QString &name)
{
    beingRead = name;
}

QString ZenqApplicationErrorText(const QString &message)
{
    if (beingRead.isEmpty())
        return message;
    const QString text = QStringLiteral("Error while reading ") + beingRead + QStringLiteral(":\r\n\r\n") + message;
    // Only the first error after ZenqSetConfigurationBeingRead gets the prefix; later messages
    // come back unchanged until a name is set again.
    beingRead.clear();
    return text;
}

void ZenqTellUnreadableFilesInWindows(QObject *context)
{
    // The QPointer lets reports arriving after `context` is destroyed be dropped instead of being
    // queued to a dead object.
    ZenqSetUnreadableFileTeller([target = QPointer<QObject>(context)](const QString &message) {
        if (target)
            QMetaObject::invokeMethod(
                target.data(), [message] { JUserMessage(message, static_cast<int>(JMessageFlag::IconError)); },
                Qt::QueuedConnection);
    });
}

void ZenqStopTellingUnreadableFilesInWindows()
{
    ZenqSetUnreadableFileTeller({});
}
