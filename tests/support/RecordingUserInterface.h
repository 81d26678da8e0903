#pragma once
// A user-interface service for tests that records, in order, what a delivery showed and took back: the
// cursors, the progress window, bringing the program to the front and any message. Main thread only.
#include "framework/ZenqUserInterface.h"

#include <QStringList>

namespace zenqtest {

class RecordingUserInterface final : public ZenqUserInterface
{
public:
    explicit RecordingUserInterface(QStringList *calls) : m_calls(calls) {}
    JMessageResult message(const QString &text, int) override
    {
        *m_calls << QStringLiteral("message ") + text;
        return JMessageResult::Ok;
    }
    void waitCursor() override { *m_calls << QStringLiteral("wait cursor"); }
    void defaultCursor() override { *m_calls << QStringLiteral("default cursor"); }
    // Every progress window gets the handle 17.
    int showProgressMessage(const QString &text) override
    {
        *m_calls << QStringLiteral("show ") + text;
        return 17;
    }
    void closeProgressMessage(int handle) override { *m_calls << QStringLiteral("close %1").arg(handle); }
    void bringToFront() override { *m_calls << QStringLiteral("front"); }

private:
    QStringList *m_calls;
};

} // namespace zenqtest
