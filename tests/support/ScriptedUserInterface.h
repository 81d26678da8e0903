#pragma once
// A user-interface service for tests: records every message and question and answers as the test
// says, so no test ever blocks on a real dialog. Main thread only.
#include "framework/ZenqUserInterface.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

class ScriptedUserInterface final : public ZenqUserInterface
{
public:
    JMessageResult message(const QString &text, int flags) override
    {
        messages << text;
        messageFlags << flags;
        captions << QCoreApplication::applicationName(); // as the real service captions a plain message
        if (whileShown)
            whileShown(); // what a real box's own event loop may run before the user answers
        return messageAnswer;
    }
    JMessageResult messageWithCaption(const QString &caption, const QString &text, int flags) override
    {
        const JMessageResult answer = message(text, flags);
        captions.last() = caption;
        return answer;
    }
    bool inputQuery(const QString &title, const QString &prompt, QString &value) override
    {
        titles << title;
        prompts << prompt;
        if (whileShown)
            whileShown();
        if (inputAnswers.isEmpty())
            return false;
        value = inputAnswers.takeFirst();
        return true;
    }
    bool inputQueryWithPreviousValues(const QString &title, const QString &prompt, QString &value,
                                      const QStringList &previous) override
    {
        previousValues = previous;
        return inputQuery(title, prompt, value);
    }
    void waitCursor() override
    {
        ++waitDepth;
        ++waitCursorsShown;
    }
    void defaultCursor() override { --waitDepth; }
    int showProgressMessage(const QString &text) override
    {
        progressTexts << text;
        return ++progressOpen;
    }
    void closeProgressMessage(int) override { --progressOpen; }
    void bringToFront() override { ++broughtToFront; }
    QString openFileName(const QString &, const QString &, const QString &, const QString &directory) override
    {
        fileDirectories << directory;
        return fileAnswer;
    }
    QString saveFileName(const QString &, const QString &, const QString &) override { return fileAnswer; }
    bool openWithDesktop(const QString &file) override
    {
        openedWithDesktop << file;
        return desktopOpens;
    }

    JMessageResult messageAnswer = JMessageResult::Ok;
    std::function<void()> whileShown;
    QStringList inputAnswers;
    QString fileAnswer;
    bool desktopOpens = true; // false: the desktop's opener fails at once
    QStringList messages, captions, titles, prompts, previousValues, progressTexts, openedWithDesktop;
    QStringList fileDirectories; // where each open dialog was asked to start
    QList<int> messageFlags;     // the buttons and icon of each message, as JMessageFlag values
    int waitDepth = 0, waitCursorsShown = 0, progressOpen = 0, broughtToFront = 0;
};

// Installs a scripted service for its lifetime and puts the previous one back.
class ScopedScriptedUserInterface
{
public:
    ScopedScriptedUserInterface()
    {
        auto ui = std::make_unique<ScriptedUserInterface>();
        m_ui = ui.get();
        m_previous = ZenqSetUserInterface(std::move(ui));
    }
    ~ScopedScriptedUserInterface() { ZenqSetUserInterface(std::move(m_previous)); }
    ScriptedUserInterface *operator->() const { return m_ui; }
    ScriptedUserInterface &operator*() const { return *m_ui; }

private:
    ScriptedUserInterface *m_ui = nullptr;
    std::unique_ptr<ZenqUserInterface> m_previous;
};
