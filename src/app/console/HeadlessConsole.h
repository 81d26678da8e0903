#pragma once
// `zenq-console --headless`: the console's trace intake without a window. Every displayed line goes to
// standard output (or only those the grep option lets through; special lines in the terminal's 16 basic
// colours as the colour choice says); the memory table
// goes to standard error on request; with a syslog address every shown line is forwarded there as well.
// Main thread only.
#include "console/ConsoleMessageIntake.h"
#include "console/TraceDisplay.h"
#include "console/TraceFilter.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringEncoder>

// When special lines are coloured: auto only on a terminal that can (standard output a terminal, NO_COLOR
// unset or empty, TERM not "dumb"); always and never whatever the terminal and NO_COLOR say.
enum class HeadlessColour { Auto, Always, Never };
bool HeadlessUsesColour(HeadlessColour choice, bool outputIsTerminal);

struct HeadlessOptions
{
    HeadlessColour colour = HeadlessColour::Auto;
    bool once = false;       // take up the waiting hand-over files once and end
    bool showMemory = false; // print the memory table to standard error after each change
    TraceFilter grep;        // only the lines it lets through go to standard output
    QString syslogAddress;   // every shown line is also forwarded there (a valid SyslogAddress); empty: not
};

class HeadlessConsole final : public TraceProcessorHost, public TraceDisplaySink, public ConsoleIntakeHost
{
public:
    explicit HeadlessConsole(const HeadlessOptions &options);
    ~HeadlessConsole() override;

    // Runs until SIGINT or SIGTERM (or, with `once`, until the waiting files are processed); returns the
    // exit code.
    int run();

    // TraceProcessorHost
    void processPendingMessages() override;
    void showError(const QString &message) override;
    void memoryTableChanged() override;
    // ConsoleIntakeHost: the trace options stored meanwhile apply from the next line on.
    void settingsChangedElsewhere() override;
    // TraceDisplaySink
    void appendTraceLine(const QString &text, const TraceLineStyle &style) override;
    void flushDisplay() override;

private:
    HeadlessOptions m_options;
    bool m_colour = false;
    QByteArray m_output;
    QStringEncoder m_encoder { QStringConverter::Utf8 };
    QElapsedTimer m_sinceEvents;
    int m_callsSinceClock = 0;
    class TraceConsole *m_console = nullptr;
};
