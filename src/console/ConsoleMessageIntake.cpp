/*
 * Turns registered window messages into actions on the trace processor, the hand-over reader and
 * the host. open() builds the window once, with WindowProc as its procedure. registerMessages()
 * must run before WindowProc recognises anything, because while m_parameterChanged is 0 every
 * message returns 0 untouched. windowShownFirstTime() registers the start-reading message and
 * queues it, so trace reading starts after the first showing. The compiling flag set by
 * "WM_ZenqIsCompiling" is also handed out by address, so its readers see each change at once.
 */
#include "ConsoleMessageIntake.h"

#include "ConsoleSettings.h"
#include "TraceHandOverReader.h"
#include "TraceProcessor.h"
#include "framework/ZenqServices.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqWindowClasses.h"

#include <QTimer>

ConsoleMessageIntake::ConsoleMessageIntake(TraceProcessor &processor, TraceHandOverReader &reader,
                                           ConsoleIntakeHost &host)
    : m_processor(processor), m_reader(reader), m_host(host)
{}

ConsoleMessageIntake::~ConsoleMessageIntake() = default;

bool ConsoleMessageIntake::open(QString *error)
{
    // The window is made only on the first open; later opens reuse it, and close() keeps the
    // object.
    if (!m_window) {
        m_window = std::make_unique<ZenqWindow>(
            ZenqWindowClass::Console,
            [this](quint32 message, quintptr wParam, qintptr lParam) { return WindowProc(message, wParam, lParam); });
    }
    return m_window->open(error);
}

void ConsoleMessageIntake::close()
{
    if (m_window)
        m_window->close();
}

void ConsoleMessageIntake::registerMessages()
{
    m_consoleShow = RegisterWindowMessage(QStringLiteral("ZenqConsoleShow"));
    m_isCompiling = RegisterWindowMessage(QStringLiteral("WM_ZenqIsCompiling"));
    m_consoleOutput = RegisterWindowMessage(QStringLiteral("WM_ZenqConsoleOutput"));
    m_parameterChanged = RegisterWindowMessage(QStringLiteral("WM_ZenqApplicationParameterChanged"));
    m_globalSettingsOnly =
        RegisterWindowMessage(QStringLiteral("WM_ZenqApplicationParameterChanged_SomeGlobalSettingsOnly"));
    m_settingsChanged = RegisterWindowMessage(ZenqConsoleSettingsChangedMessage);
}

void ConsoleMessageIntake::windowShownFirstTime()
{
    // Only the first call does anything; later showings neither re-register nor start reading
    // again.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_startReadDebugInfo = RegisterWindowMessage(QStringLiteral("StartReadDebugInfo"));
    // Posted to this window alone, so reading starts once its message loop runs.
    const quint32 message = m_startReadDebugInfo;
    // The zero-delay timer runs from the event loop after this returns and calls WindowProc
    // directly. That call still passes the registration guard, so registerMessages() must have run
    // by then or reading never starts.
    QTimer::singleShot(0, &m_reader, [this, message] { WindowProc(message, 0, 0); }); // dropped with the window
}

ZenqMessageAnswer ConsoleMessageIntake::WindowProc(quint32 message, quintptr wParam, qintptr lParam)
{
    // Before the window registered its messages nothing is recognised; the message falls through.
    if (m_parameterChanged == 0 || message == 0)
        return 0;
    // The tests run in this order and the first match wins. Message 0 is already rejected above,
    // so an id left at 0 (such as m_startReadDebugInfo before the first showing) never matches.
    if (message == m_parameterChanged) {
        ZenqServices_ApplicationParameterChanged(QStringLiteral("ZenqConsole"),
                                                 TZenqApplicationType::WindowsApplication);
        m_host.parametersChanged();
    } else if (message == m_globalSettingsOnly) {
        ZenqServices_ApplicationParameterChanged_SomeGlobalSettingsOnly();
        m_host.globalTraceSettingsChanged();
    } else if (message == m_consoleOutput) {
        // The line arrives as the atom's 8-bit text, widened as a whole; it is never cut or shortened.
        const QString line = JGlobalGetAtomAndDelete(static_cast<quint16>(lParam), false);
        // The line is handed on together with the processor's own current location.
        m_processor.ProcessTraceLine(line, m_processor.currentLocation());
    } else if (message == m_isCompiling) {
        // Any nonzero wParam counts as compiling; 0 clears the flag.
        m_compiling = wParam != 0;
    } else if (message == m_consoleShow) {
        m_host.showConsoleRequested();
    } else if (message == m_settingsChanged) {
        m_host.settingsChangedElsewhere();
    } else if (message == m_startReadDebugInfo) {
        m_reader.StartTraceReading();
    }
    return 0;
}
