/*
 * Runs a test script against one named service: the script is split into lines, each line is
 * parsed into a key and a value, and the keys Action, Username, Password, Language and Sample fill
 * a per-run state that each Execute line turns into one XML call through the runner's connection.
 * Samples, test scripts and their names are read from the D_XMLBEHAVIOUR and D_TESTS tables with
 * bound parameters, and a database failure is thrown as std::runtime_error. LabelRunClick is the
 * entry point: it times the whole run and reports success, or a failure with its script line,
 * through the outcome callback. BeginRun and EndRun bracket each run, and the service name,
 * database and current line number are members that hold values only while a run is under way.
 */
#include "ZenqTestRunner.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqClock.h"
#include "framework/ZenqServices.h"
#include "framework/ZenqUserInterface.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Ends every line of the help text, and goes before and after a sample's input.
const QString crlf = QStringLiteral("\r\n");
const QString consoleName = QStringLiteral("ZenqConsole");

// Any run of these four characters counts as one separator, so "Action\t =  OpenAndClose;" gives
// the key "Action" and the value "OpenAndClose".
bool isDelimiter(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char(' ') || c == QLatin1Char(';') || c == QLatin1Char('\t');
}

// Text made only of delimiters gives the empty text, because begin reaches end in the first loop.
QString trimDelimiters(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isDelimiter(text.at(begin)))
        ++begin;
    while (end > begin && isDelimiter(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Empty, or only white space (control characters included).
bool isWhite(const QString &text)
{
    // std::all_of answers true on empty text, so an empty line counts as white.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() || c.unicode() < 32; });
}

// When this is thrown during a run, RunTestScript wraps the message in a ZenqTestScriptError that
// carries the current script line.
[[noreturn]] void databaseFailed(const QSqlQuery &query, const QString &what)
{
    throw std::runtime_error(QStringLiteral("%1 cannot be read from the documentation-and-test database: %2")
                                 .arg(what, query.lastError().text())
                                 .toStdString());
}

// Binds serviceName and then name, in the order of the two placeholders; answers nullopt when no
// row matches and reads only the first column of the first row.
std::optional<QString> firstValue(const QSqlDatabase &database, const QString &statement, const QString &serviceName,
                                  const QString &name, const QString &what)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        databaseFailed(query, what);
    query.addBindValue(serviceName);
    query.addBindValue(name);
    if (!query.exec())
        databaseFailed(query, what);
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

QStringList sortedNames(const QSqlDatabase &database, const QString &statement, const QString &serviceName,
                        const QString &what)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        databaseFailed(query, what);
    query.addBindValue(serviceName);
    if (!query.exec())
        databaseFailed(query, what);
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    // Without regard to case, as the grids show them; ties in a fixed order so the output is stable.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Example: "abc" and "ABC" compare equal without case, so the tie goes to the plain
        // comparison of UTF-16 units and "ABC" comes first.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

} // namespace

// Example: "Sample\t =  Sample 1;" gives the key "Sample" and the value "Sample 1", because spaces
// inside a value are kept and only its ends are trimmed.
ZenqScriptLine ZenqParseScriptLine(const QString &line)
{
    // Only leading delimiters are stripped here: that lets indented keys and comments work, and the
    // trailing ones are trimmed from key and value anyway.
    qsizetype start = 0;
    while (start < line.size() && isDelimiter(line.at(start)))
        ++start;
    const QString rest = line.mid(start);
    ZenqScriptLine parsed;
    // The default line counts as a comment, since comment is cleared only below.
    if (isWhite(rest) || rest.startsWith(QLatin1String("//")))
        return parsed;
    parsed.comment = false;
    // The key ends at its first delimiter, so a key can never hold a space.
    qsizetype keyEnd = 0;
    while (keyEnd < rest.size() && !isDelimiter(rest.at(keyEnd)))
        ++keyEnd;
    parsed.key = trimDelimiters(rest.left(keyEnd));
    qsizetype valueStart = keyEnd;
    while (valueStart < rest.size() && isDelimiter(rest.at(valueStart)))
        ++valueStart;
    // The value ends at the first ';' after its start, or at the end of the line; anything after
    // that ';' is dropped.
    qsizetype valueEnd = rest.indexOf(QLatin1Char(';'), valueStart);
    if (valueEnd < 0)
        valueEnd = rest.size();
    parsed.value = trimDelimiters(rest.mid(valueStart, valueEnd - valueStart));
    return parsed;
}

QStringList ZenqSplitScriptLines(const QString &script)
{
    // "\r\n" is tried first so that a CRLF pair makes one break rather than two with an empty line
    // between. A trailing break gives a last empty line, which parses as a comment.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return script.split(lineBreak);
}

QString ZenqScriptMiniHelpText()
{
    // The closing empty entry makes the text end with a blank line. "Combo2,Text,'PPV'" has no ';'
    // and still parses, because its value runs to the end of the line.
    const QStringList lines {
        QStringLiteral("// Comment"),
        QStringLiteral("Action\t =  OpenAndClose;"),
        QStringLiteral("// or\t =  LeaveOpen;"),
        QStringLiteral("// or\t =  WindowsGUIShowAsDesigned;"),
        QStringLiteral("// or\t =  WindowsGUIShowLikeSenderForm;"),
        QStringLiteral("// or\t =  WindowsGUIShowAsChild;"),
        QStringLiteral("// or\t =  WindowsGUIShowAsChild_ClientAligned;"),
        QStringLiteral("// or\t =  WindowsGUIShowAsDesignedModeless;"),
        QStringLiteral("// or\t =  Close;"),
        QStringLiteral("Username =  ZenqGuest2;"),
        QStringLiteral("Password =  Trosvibel;"),
        QStringLiteral("Language =  ENGB;"),
        QStringLiteral("Sample\t =  Sample 1;"),
        QStringLiteral("Execute;"),
        QStringLiteral("Input\t =  Button1,Click;"),
        QStringLiteral("Input\t =  Edit1,Text,'This is a text';"),
        QStringLiteral("Input\t =  Combo1,ItemIndex,3;"),
        QStringLiteral("Input\t =  Combo2,Text,'PPV'"),
        QStringLiteral("Input\t =  CheckBox1,Checked,true;"),
        QStringLiteral("Execute;"),
        QString(),
    };
    QString text;
    for (const QString &line : lines)
        text += line + crlf;
    return text;
}

QString ZenqElapsedTimeText(quint32 milliseconds)
{
    return QStringLiteral("Elapsed Time: ") + QString::number(milliseconds) + QStringLiteral(" msec");
}

QString ZenqRunFinishedText(quint32 milliseconds)
{
    return QStringLiteral("Run finished in ") + QString::number(milliseconds) + QStringLiteral(" msec");
}

// A lineNumber of 0 or less means no script line is known; LabelRunClick passes 0 for errors that
// are not ZenqTestScriptError.
QString ZenqTestFailedText(int lineNumber, const QString &reason)
{
    // The status bar has one line; a reason from a program's error output may have several.
    if (lineNumber <= 0)
        return QStringLiteral("Test failed: ") + reason.simplified();
    return QStringLiteral("Test failed in line %1: %2").arg(QString::number(lineNumber), reason.simplified());
}

std::optional<QString> ZenqFindSampleInput(const QSqlDatabase &database, const QString &serviceName,
                                           const QString &sampleName)
{
    return firstValue(database,
                      QStringLiteral("SELECT INPUTSAMPLE_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?"),
                      serviceName, sampleName, QStringLiteral("The sample \"%1\" of %2").arg(sampleName, serviceName));
}

std::optional<QString> ZenqFindTestScript(const QSqlDatabase &database, const QString &serviceName,
                                          const QString &testName)
{
    return firstValue(database, QStringLiteral("SELECT TESTSCRIPT_ FROM D_TESTS WHERE APPNAME_ = ? AND TESTNAME_ = ?"),
                      serviceName, testName, QStringLiteral("The test \"%1\" of %2").arg(testName, serviceName));
}

QStringList ZenqSampleNames(const QSqlDatabase &database, const QString &serviceName)
{
    return sortedNames(database, QStringLiteral("SELECT SAMPLENAME_ FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ?"),
                       serviceName, QStringLiteral("The samples of %1").arg(serviceName));
}

QStringList ZenqTestNames(const QSqlDatabase &database, const QString &serviceName)
{
    return sortedNames(database, QStringLiteral("SELECT TESTNAME_ FROM D_TESTS WHERE APPNAME_ = ?"), serviceName,
                       QStringLiteral("The tests of %1").arg(serviceName));
}

// what() holds "Line N: message", while message() keeps the bare text so that ZenqTestFailedText
// does not repeat the line prefix.
ZenqTestScriptError::ZenqTestScriptError(int lineNumber, const QString &message)
    : std::runtime_error(QStringLiteral("Line %1: %2").arg(QString::number(lineNumber), message).toStdString()),
      m_lineNumber(lineNumber), m_message(message)
{}

ZenqTestRunner::ZenqTestRunner()
{
    // The window's call object: open-and-close unless a script says otherwise.
    m_connection.Set_ZenqAction(TZenqAction::OpenAndClose);
}

// Answers false without running when there is no service name or the database is closed. When a
// run fails and no errorOccurred handler is set, the exception goes on to the caller after the
// outcome is shown.
bool ZenqTestRunner::LabelRunClick(const QString &serviceName, const QString &script, const QSqlDatabase &database)
{
    if (serviceName.isEmpty() || !database.isOpen())
        return false;
    // Clears the last outcome so that an earlier result is not shown while this run is under way.
    showOutcome(QString(), false);
    const quint32 start = GetTickCount();
    try {
        RunTestScript(serviceName, script, database);
        showOutcome(ZenqRunFinishedText(ZenqTicksSince(start, GetTickCount())), false);
        return true;
    } catch (const std::exception &error) {
        // Only a script error knows its line; any other exception, such as one from BeginRun, is
        // reported without a line.
        const auto *scriptError = dynamic_cast<const ZenqTestScriptError *>(&error);
        showOutcome(scriptError ? ZenqTestFailedText(scriptError->lineNumber(), scriptError->message())
                                : ZenqTestFailedText(0, QString::fromUtf8(error.what())),
                    true);
        if (!errorOccurred)
            throw;
        errorOccurred(QString::fromUtf8(error.what()));
        return false;
    }
}

void ZenqTestRunner::showOutcome(const QString &text, bool failed)
{
    m_outcomeText = text;
    m_outcomeFailed = failed;
    if (outcomeChanged)
        outcomeChanged(text);
}

void ZenqTestRunner::RunTestScript(const QString &serviceName, const QString &script, const QSqlDatabase &database)
{
    // Built before runEnd and so destroyed after it. If BeginRun throws, no RunEnd exists yet and
    // EndRun is not called.
    JWaitCursorScope waitCursor;
    BeginRun();
    // Destroyed before the cursor scope: EndRun first, then the default cursor, on every way out.
    struct RunEnd
    {
        ZenqTestRunner &runner;
        ~RunEnd()
        {
            runner.m_serviceName.clear();
            runner.m_database = QSqlDatabase();
            runner.m_lineNumber = 0;
            runner.EndRun();
        }
    } runEnd { *this };
    m_serviceName = serviceName;
    m_database = database;

    // A new state for each run: the user, language, action and sample carry over from one Execute
    // line to the next, but never into the next run.
    TestRunState state;
    const QStringList lines = ZenqSplitScriptLines(script);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Line numbers start at 1; they are used for failure messages and for callAnswered.
        m_lineNumber = int(i + 1);
        try {
            if (!InterpretScriptLine(lines.at(i), state))
                break;
        } catch (const ZenqTestScriptError &) {
            throw;
        } catch (const std::exception &error) {
            throw ZenqTestScriptError(m_lineNumber, QString::fromUtf8(error.what()));
        }
    }
}

bool ZenqTestRunner::InterpretScriptLine(const QString &line, TestRunState &state)
{
    const ZenqScriptLine parsed = ZenqParseScriptLine(line);
    if (parsed.comment)
        return true;
    // Keys are compared without case, so "execute;" works as well as "Execute;".
    const auto is = [&parsed](const char *key) {
        return parsed.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
    };
    if (is("Action")) {
        const TZenqAction action = ZenqStringToAction(parsed.value);
        const int ordinal = int(action);
        // A window shown like the sender's form or inside a parent becomes one shown as designed.
        state.action = ordinal >= 3 && ordinal <= 5 ? TZenqAction(2) : action;
    } else if (is("Username")) {
        state.userName = parsed.value;
    } else if (is("Password")) {
        state.password = parsed.value;
    } else if (is("Language")) {
        state.language = parsed.value;
    } else if (is("Sample")) {
        // A later Sample line replaces the earlier input, and that input is sent with every later
        // Execute.
        loadSample(parsed.value, state);
    } else if (is("Execute")) {
        execute(state);
    }
    // Any other key ("Input" among them) is ignored.
    return true;
}

void ZenqTestRunner::loadSample(const QString &sampleName, TestRunState &state)
{
    // m_database is set only inside RunTestScript, so outside a run it is closed and this throws.
    if (!m_database.isOpen())
        throw std::runtime_error(QStringLiteral("The sample \"%1\" cannot be looked up: no database is open.")
                                     .arg(sampleName)
                                     .toStdString());
    const std::optional<QString> input = ZenqFindSampleInput(m_database, m_serviceName, sampleName);
    // A sample that is missing or empty leaves the input empty, so execute writes no
    // application-parameter block.
    state.sampleInput = input && !input->isEmpty() ? crlf + *input + crlf : QString();
}

// Every connection setting is set again on each Execute, from the state as it stands at that line.
void ZenqTestRunner::execute(TestRunState &state)
{
    m_connection.Set_ZenqApplicationType(TZenqApplicationType::ConsoleCaller);
    m_connection.Set_ZenqSender(consoleName);
    const QString sessionId = ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(
        nullptr, consoleName, TZenqApplicationType::ConsoleCaller, state.userName, state.password, state.profileIds,
        state.sessionLanguage);
    m_connection.Set_ZenqSessionID(sessionId);
    m_connection.Set_ZenqProfileIDs(state.profileIds);
    // The script's language is used unless it is blank; then the session's language is used.
    m_connection.Set_ZenqLanguage(isWhite(state.language) ? state.sessionLanguage : state.language);
    m_connection.Set_ZenqReceiver(m_serviceName);
    m_connection.Set_ZenqReceiverService(ZenqServices_ServiceByName(m_serviceName, true));
    m_connection.Set_ZenqDateTime(ZenqDateTimeToStr(ZenqCurrentClock().now()));
    m_connection.Set_ZenqCallLevel(QStringLiteral("0"));
    m_connection.Set_ZenqAction(state.action);
    if (!state.sampleInput.isEmpty()) {
        m_connection.XML_Write_ApplicationParameterStart(true, false);
        m_connection.XML_Write_Raw(state.sampleInput);
        m_connection.XML_Write_ApplicationParameterStop(true, false);
    }
    const quint32 start = GetTickCount();
    QString answer;
    // The elapsed time is shown even when the call throws, and the exception then goes on to
    // RunTestScript.
    try {
        answer = m_connection.XML_Execute();
    } catch (...) {
        ShowElapsedTime(start);
        throw;
    }
    const quint32 elapsed = ShowElapsedTime(start);
    // The handler is optional; it gets the script line, the service, the raw answer and the time
    // taken.
    if (callAnswered)
        callAnswered(ZenqTestCall { m_lineNumber, m_serviceName, answer, elapsed });
}

// Returns the elapsed time so that execute can pass it to callAnswered.
quint32 ZenqTestRunner::ShowElapsedTime(quint32 startTick)
{
    const quint32 elapsed = ZenqTicksSince(startTick, GetTickCount());
    m_elapsedTimeText = ZenqElapsedTimeText(elapsed);
    if (elapsedTimeChanged)
        elapsedTimeChanged(m_elapsedTimeText);
    return elapsed;
}

void ZenqTestRunner::BeginRun()
{
    // m_prepared makes repeated calls do nothing until EndRun clears it, so ZenqXML_No_Execute is
    // asked once at the start of each run.
    if (m_prepared)
        return;
    (void)ZenqXML_No_Execute(); // asked once so the framework is set up; the answer does not matter here
    m_prepared = true;
}

void ZenqTestRunner::EndRun()
{
    if (!m_prepared)
        return;
    // The services are released by index only when ZenqXML_No_Execute answers false; the parameter
    // cache is cleared either way.
    if (!ZenqXML_No_Execute()) {
        const int count = ZenqServices_Count();
        for (int index = 0; index < count; ++index)
            ZenqStandardService_Release(index);
    }
    ZenqServices_ApplicationParameterChanged_ClearCache();
    m_prepared = false;
}
