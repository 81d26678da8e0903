#include "HeadlessConsole.h"
#include "RunningConsole.h"

#include "console/AsciiText.h"
#include "console/TerminalText.h"
#include "console/TraceConsole.h"
#include "framework/ZenqLocks.h"
#include "framework/ZenqTraceConstants.h"
#include "platform/Processes.h"
#include "platform/StandardStreams.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

#include <algorithm>

#include <cstdio>
#include <exception>

namespace {

// Messages of other programs get through at least this often while a batch is cut; the clock is read
// every few calls only (a call comes with every line).
constexpr qint64 eventIntervalMs = 5;
constexpr int callsPerClockCheck = 16;
// Standard output is written in blocks this large.
constexpr qsizetype outputBlockBytes = 1024 * 1024;

// The basic colour (SGR 30 to 37) nearest in hue to a special line's colour: the terminal's theme gives the
// shade, so the line stays readable on a dark and a light background. Black or white keep the terminal's own
// foreground, grey is faint. Empty: no colour.
QByteArray basicColourFor(quint32 rgb)
{
    const int red = int((rgb >> 16) & 0xFF), green = int((rgb >> 8) & 0xFF), blue = int(rgb & 0xFF);
    const int high = std::max({ red, green, blue });
    const int low = std::min({ red, green, blue });
    if (high - low < 32)
        return high > 48 && high < 208 ? "2" : "";
    const double spread = high - low;
    double hue = high == red ? 60.0 * (green - blue) / spread
        : high == green      ? 60.0 * (blue - red) / spread + 120.0
                             : 60.0 * (red - green) / spread + 240.0;
    if (hue < 0)
        hue += 360.0;
    // Orange (warnings) is yellow here, not a second red.
    if (hue < 20.0 || hue >= 330.0)
        return "31";
    if (hue < 75.0)
        return "33";
    if (hue < 165.0)
        return "32";
    if (hue < 195.0)
        return "36";
    if (hue < 270.0)
        return "34";
    return "35";
}

QByteArray sgrFor(const TraceLineStyle &style)
{
    QByteArrayList codes;
    if (const QByteArray colour = basicColourFor(style.color); !colour.isEmpty())
        codes << colour;
    if (style.fontStyle & ZenqStyleBold)
        codes << "1";
    if (style.fontStyle & ZenqStyleItalic)
        codes << "3";
    if (style.fontStyle & ZenqStyleUnderline)
        codes << "4";
    if (style.fontStyle & ZenqStyleStrikeOut)
        codes << "9";
    return codes.isEmpty() ? QByteArray() : "\x1b[" + codes.join(';') + 'm';
}

} // namespace

bool HeadlessUsesColour(HeadlessColour choice, bool outputIsTerminal)
{
    switch (choice) {
    case HeadlessColour::Always:
        return true;
    case HeadlessColour::Never:
        return false;
    case HeadlessColour::Auto:
        break;
    }
    // https://no-color.org: set and not empty turns colour off, whatever its value.
    return outputIsTerminal && qEnvironmentVariableIsEmpty("NO_COLOR")
        && qEnvironmentVariable("TERM") != QLatin1String("dumb");
}

HeadlessConsole::HeadlessConsole(const HeadlessOptions &options)
    : m_options(options), m_colour(HeadlessUsesColour(options.colour, platform::standardOutputIsTerminal()))
{
    m_sinceEvents.start();
}

HeadlessConsole::~HeadlessConsole()
{
    flushDisplay();
}

int HeadlessConsole::run()
{
    QString guardError;
    ZenqGuardHolder holder;
    ZenqRunOnlyOnceHandle guard = JRunOnlyOnce(platform::currentExecutablePath(), &guardError, &holder);
    if (!guard && !guardError.isEmpty()) {
        showError(QStringLiteral("cannot start: ") + guardError);
        return 1;
    }
    if (!guard) {
        // A start without a window has nothing to show: the running console stays where its user put it.
        showError(RunningConsoleMessage(holder, false, nullptr));
        return 1;
    }

    TraceConsole console(*this, *this, *this);
    m_console = &console;
    int exitCode = 0;
    try {
        console.openTraceMutexAndStartTraceFiles();
        console.options() = ZenqReadTraceOptions();
        // Reading the hand-over files does not need the bus: only other programs' messages are lost.
        QString error;
        if (!m_options.syslogAddress.isEmpty() && !console.startSyslogForwarding(m_options.syslogAddress, &error))
            showError(error);
        if (!console.startIntake(&error))
            showError(QStringLiteral("The console cannot receive messages: ") + error);
        if (m_options.once) {
            for (TraceLocation location :
                 { TraceLocationFramework, TraceLocationApplications, TraceLocationSystemDrive })
                console.reader().ReadTraceHandOver(location);
            QCoreApplication::processEvents(); // take-ups refused while busy run now
        } else {
            platform::quitOnTerminationSignals();
            console.windowShownFirstTime();
            exitCode = QCoreApplication::exec();
        }
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
        exitCode = 1;
    }
    console.stop();
    flushDisplay();
    m_console = nullptr;
    JRunOnlyOnceEnded(guard);
    return exitCode;
}

void HeadlessConsole::settingsChangedElsewhere()
{
    if (m_console)
        m_console->options() = ZenqReadTraceOptions();
}

void HeadlessConsole::processPendingMessages()
{
    if (++m_callsSinceClock < callsPerClockCheck)
        return;
    m_callsSinceClock = 0;
    if (m_sinceEvents.elapsed() < eventIntervalMs)
        return;
    m_sinceEvents.restart();
    QCoreApplication::processEvents();
}

void HeadlessConsole::showError(const QString &message)
{
    flushDisplay();
    // File names in messages come from directories others can write; only the line breaks stay.
    std::fprintf(stderr, "zenq-console: %s\n", TerminalSafeLines(message).toLocal8Bit().constData());
    std::fflush(stderr);
}

void HeadlessConsole::memoryTableChanged()
{
    if (!m_options.showMemory || !m_console)
        return;
    flushDisplay();
    const QByteArray table = m_console->memoryTable().text().toUtf8() + "\n\n";
    (void)platform::writeToStandardError(table); // false: nobody reads standard error any more
}

void HeadlessConsole::appendTraceLine(const QString &text, const TraceLineStyle &style)
{
    if (!m_options.grep.matches(text))
        return; // the trace file has it anyway
    const bool colour = m_colour && style.special;
    if (colour)
        m_output += sgrFor(style);
    // Straight into the output block: no temporary per line, except for the rare line a terminal would act
    // on. Printable ASCII is the same bytes in UTF-8 and needs no escaping: checked and copied in one pass.
    const qsizetype at = m_output.size();
    m_output.resize(at + text.size());
    if (!NarrowAsciiRange(m_output.data() + at, text, 0x20, 0x7E)) {
        QString safe;
        const bool escape = NeedsTerminalEscaping(text);
        if (escape)
            safe = TerminalSafeText(text);
        const QString &shown = escape ? safe : text;
        m_output.resize(at + m_encoder.requiredSpace(shown.size()));
        char *end = m_encoder.appendToBuffer(m_output.data() + at, shown);
        m_output.resize(end - m_output.constData());
    }
    if (colour)
        m_output += "\x1b[0m";
    m_output += '\n';
    if (m_output.size() >= outputBlockBytes)
        flushDisplay();
}

void HeadlessConsole::flushDisplay()
{
    if (m_output.isEmpty())
        return;
    (void)platform::writeToStandardOutput(m_output); // false: a closed pipe, nobody reads the lines any more
    m_output.resize(0);                              // the block's memory serves the next one
}
