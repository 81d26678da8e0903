// zenq send, zenq listen: registered messages over the local message bus from a shell.
#include "Command.h"

#include "console/TerminalText.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqWindowClasses.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

namespace {

// Decimal, or hexadecimal with 0x.
bool parseNumber(const QString &text, qint64 &number)
{
    // Base 0 lets the text choose its base by the C prefix convention. Text the signed parse
    // rejects is tried unsigned, so "0xFFFFFFFFFFFFFFFF" (above the qint64 maximum) is accepted
    // and wraps by two's complement to -1. Text that neither parse takes leaves ok false.
    bool ok = false;
    number = text.toLongLong(&ok, 0);
    if (!ok)
        number = static_cast<qint64>(text.toULongLong(&ok, 0));
    return ok;
}

// One message per line: line breaks and backslashes in the text are escaped.
QString escapedText(QString text)
{
    // Backslashes are doubled first, so the backslashes the later replacements add are not doubled
    // again. A real line break becomes the two characters \n, while a typed backslash followed by
    // n becomes \\n, so the two stay distinguishable.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// Without --wait the message is posted and the command succeeds even when no window of the class
// exists. With --wait it is sent, and the report decides between printing an answer and failing.
int sendCommand(const zenqtool::CommandLine &line)
{
    // With no --class the console's window class is reached.
    const QString windowClass = line.value(QStringLiteral("class"), ZenqWindowClass::Console);
    const QString text = line.value(QStringLiteral("text"));
    const bool wait = line.isSet(QStringLiteral("wait"));
    qint64 wParam = 0;
    // --wparam is parsed only when given. A negative number reaches the message as its
    // two's-complement bit pattern through the cast to quintptr.
    if (line.isSet(QStringLiteral("wparam")) && !parseNumber(line.value(QStringLiteral("wparam")), wParam))
        return zenqtool::usageError("send", QStringLiteral("--wparam needs a number"));
    // Exactly one positional argument, the message name, is allowed.
    if (line.positional().size() > 1)
        return zenqtool::usageError("send", QStringLiteral("unexpected argument '%1'").arg(line.positional().at(1)));
    const QString name = line.positional().value(0);
    if (name.isEmpty())
        return zenqtool::usageError("send", QStringLiteral("needs a message name"));

    ZenqDeliveryReport report;
    // The fourth argument is true for a post and false for a send that waits. The report receives
    // the error text, the number of windows found, how many answered, and whether the answer is
    // text.
    const qint64 answer = ZenqInterCommunicateWith_AllWindowsOfAWindowClass(
        name, windowClass, {}, !wait, static_cast<quintptr>(wParam), text, &report);
    // The error is checked before the --wait branch, so a failed post also exits with 1.
    if (!report.error.isEmpty())
        return zenqtool::failure("send", report.error);
    if (!wait)
        return 0;
    // Windows may exist without answering. The message names both counts, for example "no window
    // of class X answered Y (2 found)".
    if (report.reached == 0) {
        return zenqtool::failure(
            "send",
            QStringLiteral("no window of class %1 answered %2 (%3 found)").arg(windowClass, name).arg(report.windows));
    }
    // A text answer arrives as a number taken as a 16-bit atom, which is resolved to its text
    // before printing.
    if (report.textAnswer)
        zenqtool::out() << TerminalSafeLines(JGlobalGetAtomAndDelete(static_cast<quint16>(answer))) << '\n';
    else
        zenqtool::out() << answer << '\n';
    // out() is a buffered stream on standard output, so it is flushed before the process goes on.
    zenqtool::out().flush();
    return 0;
}

// Opens one window of the class and prints every message it receives, answering each with --answer
// or --answer-text, until the event loop ends.
int listenCommand(const zenqtool::CommandLine &line)
{
    qint64 answer = 0;
    // --answer is parsed like --wparam, and defaults to 0.
    if (line.isSet(QStringLiteral("answer")) && !parseNumber(line.value(QStringLiteral("answer")), answer))
        return zenqtool::usageError("listen", QStringLiteral("--answer needs a number"));
    // Whether the option is set is kept apart from its value, so --answer-text "" still answers
    // with (empty) text rather than with the number.
    const bool answerWithText = line.isSet(QStringLiteral("answer-text"));
    const QString answerText = line.value(QStringLiteral("answer-text"));
    if (line.positional().size() > 1)
        return zenqtool::usageError("listen", QStringLiteral("unexpected argument '%1'").arg(line.positional().at(1)));
    const QString windowClass = line.positional().value(0);
    if (windowClass.isEmpty())
        return zenqtool::usageError("listen", QStringLiteral("needs a window class"));

    // The handler captures the options by reference. They live until the function returns, which
    // happens only after the event loop has ended. The lParam is taken as the atom of the
    // message's text.
    ZenqWindow window(windowClass, [&](quint32 message, quintptr wParam, qintptr lParam) -> ZenqMessageAnswer {
        const QString text = JGlobalGetAtomAndDelete(static_cast<quint16>(lParam));
        // The name and the text are a peer's: one line each, control characters in caret notation.
        zenqtool::out() << TerminalSafeText(ZenqRegisteredMessageName(message))
                        << " wParam=" << static_cast<quint64>(wParam) << " text=" << TerminalSafeText(escapedText(text))
                        << '\n';
        zenqtool::out().flush();
        if (answerWithText)
            return ZenqMessageAnswer::fromAtom(JGlobalAddAtom(answerText));
        // Without --answer-text each message is answered with the number from --answer.
        return answer;
    });
    window.setAcceptAnyMessageName(true);
    QString error;
    // A window that cannot open ends the command with 1 and the reason.
    if (!window.open(&error))
        return zenqtool::failure("listen", error);
    // Without these handlers the event loop would have no way to end on SIGINT or SIGTERM.
    if (!platform::quitOnTerminationSignals())
        return zenqtool::failure("listen", QStringLiteral("cannot handle SIGINT/SIGTERM"));
    // The readiness line goes to standard error, so standard output carries only message lines. It
    // is flushed so that a script waiting for it sees it at once.
    zenqtool::err() << "zenq listen: listening at " << window.endpointPath() << '\n';
    zenqtool::err().flush();
    // The exit code of the event loop is not used; the command always returns 0 here.
    QCoreApplication::exec();
    return 0; // the window removes its socket file as it goes
}

} // namespace

// ZENQ_COMMAND initialises a static int with registerCommand, so the command enters the registry
// before main runs.
ZENQ_COMMAND(sendCommand,
             { .name = "send",
               .synopsis = "NAME",
               .summary = "Post or send a registered message to the windows of a class.",
               .description =
                   "Post the registered message NAME to every window of a class. A post to no window at all is no "
                   "error. With --wait, send it, wait for the answers and print the first non-zero one: its text "
                   "when it carries one, else the number; fails when no window answered. The console handles "
                   "ZenqConsoleShow (a hidden console shows, a minimised one is restored, in front of the other "
                   "windows), WM_ZenqIsCompiling (--wparam 1 or 0), WM_ZenqConsoleOutput (--text), "
                   "WM_ZenqApplicationParameterChanged, WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly and "
                   "ZenqConsoleSettingsChanged (takes the settings stored since it read them), and answers 0 to each.",
               .options = { { .name = "class",
                              .shortName = "c",
                              .valueName = "CLASS",
                              .meaning = "The window class to reach.",
                              .defaultText = "TZenqConsole_MainForm" },
                            { .name = "wparam",
                              .valueName = "N",
                              .meaning = "The number the message carries (0x for "
                                         "hexadecimal).",
                              .defaultText = "0" },
                            { .name = "text",
                              .shortName = "t",
                              .valueName = "TEXT",
                              .meaning = "The text the message carries.",
                              .defaultText = "none" },
                            { .name = "wait",
                              .shortName = "w",
                              .meaning = "Send, wait for the answers and print the "
                                         "first non-zero one." } },
               .example = "zenq send ZenqConsoleShow" });
// Registered the same way as send, with its options and help text.
ZENQ_COMMAND(
    listenCommand,
    { .name = "listen",
      .synopsis = "CLASS",
      .summary = "Open a window of a class and print every message it receives.",
      .description = "Open a window of class CLASS and print every message it receives as 'NAME wParam=N text=T' (line "
                     "breaks and backslashes in T escaped). Runs until SIGINT or SIGTERM; the readiness line "
                     "'listening at PATH' goes to standard error.",
      .options = { { .name = "answer",
                     .valueName = "N",
                     .meaning = "Answer requests with this number.",
                     .defaultText = "0" },
                   { .name = "answer-text",
                     .valueName = "TEXT",
                     .meaning = "Answer requests with this text instead." } },
      .example = "zenq listen TZenqConsole_MainForm --answer 1" });
