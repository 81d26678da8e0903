/*
 * Builds the console's trace logic without a window and ties it to the host's callbacks. The
 * members are built in the order they are declared: options and trace files before the processor
 * that uses them, and the processor before the memory table, reader and intake that call into it.
 * The expected order of calls is openTraceMutexAndStartTraceFiles, startIntake,
 * windowShownFirstTime and finally stop. Syslog forwarding is optional and gets the processor's
 * shown lines as its line tap.
 */
#include "TraceConsole.h"

#include "SyslogForwarder.h"

#include <QFileInfo>

#include <stdexcept>

// The reader is parented to this object, so Qt deletes it together with the console.
TraceConsole::TraceConsole(TraceProcessorHost &host, TraceDisplaySink &display, ConsoleIntakeHost &intakeHost,
                           QObject *parent)
    : QObject(parent), m_host(host), m_processor(m_options, host, display, m_traceFiles),
      m_memoryTable(m_options,
                    [this](const QString &line) { m_processor.ProcessTraceLine(line, m_processor.currentLocation()); }),
      m_reader(new TraceHandOverReader(m_options, m_processor, host, m_traceMutex, this)),
      m_intake(m_processor, *m_reader, intakeHost)
{
    // The processor and the reader need the memory table; it can only be handed to them after all
    // three exist.
    m_processor.setMemoryTable(&m_memoryTable);
    m_reader->setMemoryTable(&m_memoryTable);
    m_memoryTable.setChangedCallback([&host] { host.memoryTableChanged(); });
    m_traceFiles.setProblemReporter([&host](const QString &problem) { host.showTraceProblem(problem); });
}

TraceConsole::~TraceConsole()
{
    // The host may be half gone: nothing more is reported.
    m_processor.setLineTap(nullptr);
    // The forwarder is dropped before stop(), so stopSyslogForwarding finds none and sends no loss
    // reports to a host that may already be half torn down.
    m_syslog.reset();
    stop();
}

void TraceConsole::openTraceMutexAndStartTraceFiles()
{
    // A second call keeps the mutex that is already open.
    if (!m_traceMutex)
        m_traceMutex = ZenqOpenAMutex(ZenqTracerSyncMutexName);
    if (!m_traceMutex)
        throw std::runtime_error("The trace lock \"Global\\ZenqTracerSync\" cannot be opened.");
    m_traceFiles.startNewRun();
}

bool TraceConsole::startIntake(QString *error)
{
    // Hand-over reading needs no endpoint, only the registered messages; it starts either way.
    const bool opened = m_intake.open(error);
    m_intake.registerMessages();
    return opened;
}

void TraceConsole::stop()
{
    stopSyslogForwarding();
    m_traceFiles.flush();
    m_intake.close();
    ZenqCloseAMutex(m_traceMutex);
}

QString TraceConsole::traceFileDirectory() const
{
    return QFileInfo(TraceFileWriter::traceFileName(m_processor.currentLocation())).absolutePath();
}

TraceFileReader::Result TraceConsole::openTraceFile(const QString &file,
                                                    const std::function<bool(qint64, qint64)> &progress)
{
    TraceFileReader::Result result;
    // The file is read inside one take-up, and the result is captured by reference.
    m_reader->runAsTakeUp([&] { result = TraceFileReader::read(file, m_processor, progress); });
    return result;
}

bool TraceConsole::startSyslogForwarding(const QString &address, QString *error)
{
    SyslogAddress parsed;
    // The address is parsed first, so a bad address leaves any current forwarding running.
    if (!SyslogAddress::parse(address, &parsed, error))
        return false;
    stopSyslogForwarding();
    m_syslog =
        std::make_unique<SyslogForwarder>(parsed, [this](const QString &problem) { m_host.showTraceProblem(problem); });
    m_processor.setLineTap(m_syslog.get());
    return true;
}

void TraceConsole::stopSyslogForwarding()
{
    if (!m_syslog)
        return;
    // The tap is cleared before stopping, so the processor no longer hands lines to a forwarder
    // that is winding down.
    m_processor.setLineTap(nullptr);
    m_syslog->stop(); // its last reports are shown lines, no longer forwarded
    m_syslog.reset();
}
