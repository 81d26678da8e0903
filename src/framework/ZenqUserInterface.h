#pragma once
// The framework's user-interface service: message boxes, input queries, cursors, the small progress
// window and bringing the program to the front. Every dialog of the system goes through it, so that
// the programs show Qt dialogs and tests answer with a scripted fake. The service is set once per
// process (main thread only); without one, the do-nothing defaults below answer.
#include <QFlags>
#include <QString>
#include <QStringList>

#include <memory>

// Buttons and icon of JUserMessage, combinable like the original's flags.
enum class JMessageFlag : int {
    Ok = 0x0,
    OkCancel = 0x1,
    YesNoCancel = 0x3,
    YesNo = 0x4,
    IconError = 0x10,
    IconQuestion = 0x20,
    IconWarning = 0x30,
    IconInformation = 0x40,
    // The second button ("No", "Cancel") is the default, as the original's MB_DEFBUTTON2: a question
    // whose "Yes" cannot be undone is not answered by a stray Enter.
    DefaultSecond = 0x100,
};
// The button that closed a message box.
enum class JMessageResult : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// Every member has a do-nothing default (shows nothing, answers a question "No", cancels an input), so
// a program without a window system and a test override only what they show or answer.
class ZenqUserInterface
{
public:
    virtual ~ZenqUserInterface() = default;

    // Default: "No" for a Yes/No question, else "OK".
    virtual JMessageResult message(const QString &text, int flags);
    // A message box with its own caption instead of the program's name.
    virtual JMessageResult messageWithCaption(const QString &caption, const QString &text, int flags)
    {
        Q_UNUSED(caption)
        return message(text, flags);
    }
    // Asks for a text; false when the user cancelled. `value` holds the initial text and the answer.
    virtual bool inputQuery(const QString &title, const QString &prompt, QString &value)
    {
        Q_UNUSED(title)
        Q_UNUSED(prompt)
        Q_UNUSED(value)
        return false;
    }
    // As inputQuery, offering the earlier inputs (newest first) to choose from.
    virtual bool inputQueryWithPreviousValues(const QString &title, const QString &prompt, QString &value,
                                              const QStringList &previousValues)
    {
        Q_UNUSED(title)
        Q_UNUSED(prompt)
        Q_UNUSED(value)
        Q_UNUSED(previousValues)
        return false;
    }
    // Wait cursor on/off; calls nest.
    virtual void waitCursor() {}
    virtual void defaultCursor() {}
    // The small message window ("Informing other Zenq-Applications..."); returns a handle for close.
    virtual int showProgressMessage(const QString &text)
    {
        Q_UNUSED(text)
        return 0;
    }
    virtual void closeProgressMessage(int handle) { Q_UNUSED(handle) }
    virtual void bringToFront() {}
    // A file-open dialog; the filter is in the original's form "Description (*.ext)|*.ext". It starts in
    // `directory`, or in the current directory when that is empty. The chosen file, or empty when cancelled.
    virtual QString openFileName(const QString &title, const QString &filter, const QString &defaultSuffix,
                                 const QString &directory)
    {
        Q_UNUSED(title)
        Q_UNUSED(filter)
        Q_UNUSED(defaultSuffix)
        Q_UNUSED(directory)
        return {};
    }
    // A file-save dialog (filter as for openFileName); the chosen file, or empty when cancelled.
    virtual QString saveFileName(const QString &title, const QString &filter, const QString &defaultSuffix)
    {
        Q_UNUSED(title)
        Q_UNUSED(filter)
        Q_UNUSED(defaultSuffix)
        return {};
    }
    // Opens a file or address with the desktop's program for it ("open" verb); false when that failed at
    // once. A failure the desktop reports later is the service's to show, naming the file or address.
    virtual bool openWithDesktop(const QString &fileOrUrl)
    {
        Q_UNUSED(fileOrUrl)
        return false;
    }
};

// The service of this process (never null).
ZenqUserInterface &ZenqUI();
// Replaces the service; returns the previous one so a test can put it back.
std::unique_ptr<ZenqUserInterface> ZenqSetUserInterface(std::unique_ptr<ZenqUserInterface> ui);

JMessageResult JUserMessage(const QString &text, int flags = static_cast<int>(JMessageFlag::Ok));
// A message box captioned `caption` ("Error", "Warning").
JMessageResult JUserExtMessage(const QString &caption, const QString &text,
                               int flags = static_cast<int>(JMessageFlag::Ok));
// An OK/Cancel question; true for OK. `defaultButton` 2 makes Cancel the default, as the callers pass it.
bool JUserOKCANCELQuestion(const QString &text, int defaultButton = 2);
bool JUserInputQuery(const QString &title, const QString &prompt, QString &value);
// As JUserInputQuery, offering the earlier inputs kept in the user's settings under `registryKey` /
// `valueName` (newest first, at most 20); a confirmed answer joins them.
bool JUserInputQueryWithPreviousValues(const QString &title, const QString &prompt, QString &value,
                                       const QString &registryKey, const QString &valueName);
void JWaitCursor();
void JDefaultCursor();

// Shows the wait cursor for its lifetime, so every path out of a long operation restores the cursor.
class JWaitCursorScope
{
public:
    JWaitCursorScope() { JWaitCursor(); }
    ~JWaitCursorScope() { JDefaultCursor(); }
    JWaitCursorScope(const JWaitCursorScope &) = delete;
    JWaitCursorScope &operator=(const JWaitCursorScope &) = delete;
};
