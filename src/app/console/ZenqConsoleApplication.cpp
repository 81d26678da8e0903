/*
 * Keeps exceptions from leaving Qt's event delivery: notify catches whatever a handler throws and
 * shows it in an error message. currentErrorText rethrows the exception in flight, so it may only
 * be called from inside a catch block.
 */
#include "ZenqConsoleApplication.h"

#include "framework/ZenqUserInterface.h"
#include "tools/ConsoleErrors.h"

#include <exception>

bool ZenqConsoleApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentError();
    }
    return false;
}

QString ZenqConsoleApplication::currentErrorText()
{
    try {
        // A bare throw outside a handler calls std::terminate.
        throw;
    } catch (const std::exception &error) {
        return ZenqApplicationErrorText(QString::fromUtf8(error.what()));
    } catch (...) {
        return ZenqApplicationErrorText(QStringLiteral("An unknown error occurred."));
    }
}

void ZenqConsoleApplication::showCurrentError()
{
    JUserMessage(currentErrorText(), static_cast<int>(JMessageFlag::IconError));
}
