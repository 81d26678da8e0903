// zenq trace: hand trace lines to the console the way framework programs do.
#include "Command.h"

#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr const char *name = "trace";

// There are three modes. --raw appends standard input's bytes as they are. --message posts one
// formatted line to the running console. Otherwise each line of TEXT is formatted and appended to
// the hand-over file in one batch.
int traceCommand(const zenqtool::CommandLine &line)
{
    zenqtool::HandOverTarget target;
    QString error;
    // The location and encoding come from the options; a bad value is wrong usage.
    if (!zenqtool::readHandOverTarget(line, target, &error))
        return zenqtool::usageError(name, error);
    const bool raw = line.isSet(QStringLiteral("raw"));
    const bool message = line.isSet(QStringLiteral("message"));
    const QStringList &words = line.positional();

    QFile input;
    if (raw) {
        if (!words.isEmpty())
            return zenqtool::usageError(name, QStringLiteral("--raw reads standard input and takes no text"));
        // The raw bytes go to the hand-over file unformatted, and target.encoding is not used.
        input.open(stdin, QIODevice::ReadOnly);
        if (!ZenqAppendRawToHandOver(target.location, input.readAll(), &error))
            return zenqtool::failure(name, error);
        return 0;
    }
    if (words.isEmpty())
        return zenqtool::usageError(name, QStringLiteral("no text given"));

    // The words are rejoined with single spaces: zenq trace Order 42 stored gives "Order 42
    // stored".
    QString text = words.join(QLatin1Char(' '));
    if (message) {
        if (raw || text == QLatin1String("-"))
            return zenqtool::usageError(name, QStringLiteral("--message sends one line given as TEXT"));
        // This path formats one line without the settings snapshot, never touches the hand-over
        // file, and fails when no console window took the line.
        if (!ZenqTraceSendMessage(ZenqFormatTraceLine(text, 0)))
            return zenqtool::failure(name, QStringLiteral("no console window received the line"));
        return 0;
    }
    if (text == QLatin1String("-")) {
        input.open(stdin, QIODevice::ReadOnly);
        text = QString::fromLocal8Bit(input.readAll());
        // One trailing line break is dropped so that input ending in a newline does not split into
        // a last, empty trace line.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    // One formatted line per line of the text, handed over as one batch.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QString batch;
    // The trace settings are read once and used for every line of the batch.
    const ZenqTraceSettingsSnapshot settings = ZenqReadTraceSettings();
    // Any of CRLF, CR or LF splits lines, so "a\r\nb" becomes two formatted lines, each followed
    // by wCRLFs_.
    for (const QString &textLine : text.split(lineBreak))
        batch += ZenqFormatTraceLine(textLine, 0, settings) + wCRLFs_;
    // The whole batch goes over in one append call.
    if (!ZenqAppendToHandOver(target.location, batch, target.encoding, &error))
        return zenqtool::failure(name, error);
    return 0;
}

} // namespace

ZENQ_COMMAND(
    traceCommand,
    { .name = "trace",
      .synopsis = "TEXT... | -",
      .summary = "Hand trace lines to the console the way framework programs do.",
      .description = "Append TEXT as trace lines (formatted by the framework's trace settings) to the hand-over file "
                     "of a trace location, under the trace lock. TEXT '-' reads the lines from standard input. Lines "
                     "containing \"xC:\" are console commands and go unformatted.",
      .options = { zenqtool::locationOption(),
                   zenqtool::encodingOption(),
                   { .name = "raw", .meaning = "Append standard input's bytes unchanged instead of TEXT." },
                   { .name = "message",
                     .shortName = "m",
                     .meaning = "Post the line to the running console in \"WM_ZenqConsoleOutput\" instead "
                                "(exit 1 when no console received it)." } },
      .example = "echo 'Order 42 stored' | zenq trace --location=0 -" });
