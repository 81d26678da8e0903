#pragma once
// The trace console without its window: options, trace processing, trace files, hand-over take-up,
// memory table and the message intake, wired together in the order the console starts them. The main
// window and the headless host each own one. UI thread only.
#include "ConsoleMessageIntake.h"
#include "MemoryTable.h"
#include "TraceDisplay.h"
#include "TraceFileReader.h"
#include "TraceFileWriter.h"
#include "TraceHandOverReader.h"
#include "TraceOptions.h"
#include "TraceProcessor.h"
#include "framework/ZenqLocks.h"

#include <QObject>

#include <memory>

class SyslogForwarder;

class TraceConsole : public QObject
{
    Q_OBJECT
public:
    TraceConsole(TraceProcessorHost &host, TraceDisplaySink &display, ConsoleIntakeHost &intakeHost,
                 QObject *parent = nullptr);
    ~TraceConsole() override;

    // Opens the trace mutex and starts the three trace files empty, the last run's kept under their
    // previous names (window creation, before the settings); throws when the runtime directory cannot
    // hold the lock.
    void openTraceMutexAndStartTraceFiles();
    // Opens the window's endpoint and registers its messages. False with a reason when the endpoint
    // cannot be created; the messages are registered all the same, so hand-over reading still starts.
    [[nodiscard]] bool startIntake(QString *error = nullptr);
    // The window is shown for the first time: trace reading begins from its message loop.
    void windowShownFirstTime() { m_intake.windowShownFirstTime(); }
    // Writes what is queued and closes the endpoint and the trace mutex; syslog forwarding ends.
    void stop();

    // Every shown line also goes to the syslog daemon at `address` (see SyslogAddress), replacing an earlier
    // forwarding. False with a message for the user when the address is wrong; a daemon that cannot be
    // reached is no error here: its lines wait and the host hears of it as a trace problem.
    [[nodiscard]] bool startSyslogForwarding(const QString &address, QString *error);
    // Gives the queued lines a moment to go out; what was lost is reported as a trace problem.
    void stopSyslogForwarding();
    SyslogForwarder *syslogForwarder() { return m_syslog.get(); }

    // "Open tracefile...": the directory its dialog starts in, that of the current location's trace file.
    QString traceFileDirectory() const;
    // Shows the lines of `file` after those shown, as they are (see TraceFileReader, which also tells what
    // `progress` gets), as one take-up of the hand-over reader: hand-over files changed meanwhile are taken
    // up once it is read, so its lines stay together.
    TraceFileReader::Result openTraceFile(const QString &file,
                                          const std::function<bool(qint64, qint64)> &progress = {});

    TraceOptions &options() { return m_options; }
    TraceProcessor &processor() { return m_processor; }
    TraceFileWriter &traceFiles() { return m_traceFiles; }
    TraceHandOverReader &reader() { return *m_reader; }
    MemoryTable &memoryTable() { return m_memoryTable; }
    ConsoleMessageIntake &intake() { return m_intake; }

private:
    TraceProcessorHost &m_host;
    TraceOptions m_options;
    TraceFileWriter m_traceFiles;
    TraceProcessor m_processor;
    MemoryTable m_memoryTable;
    ZenqMutexHandle m_traceMutex;
    TraceHandOverReader *m_reader = nullptr;
    ConsoleMessageIntake m_intake;
    std::unique_ptr<SyslogForwarder> m_syslog;
};
