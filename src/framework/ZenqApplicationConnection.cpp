/*
 * Carries one framework call from a caller to a service program, and logs users in against the
 * framework configuration. A caller fills the header with the setters and the parameters with the
 * XML_Write methods. XML_Execute then builds the request with requestDocument, starts the
 * service's program, writes the request to its standard input and collects its output through a
 * ServiceOutput bound to the QProcess. Every failure ends in fail, which throws
 * std::runtime_error; callFailed traces the reason first. The parameters are cleared when
 * XML_Execute returns or throws, while the header stays for the next call.
 */
#include "ZenqApplicationConnection.h"

#include "ZenqConfig.h"
#include "ZenqCrypt.h"
#include "ZenqPasswords.h"
#include "ZenqPaths.h"
#include "ZenqServices.h"
#include "ZenqTrace.h"
#include "ZenqTraceConstants.h"
#include "ZenqXmlDepth.h"
#include "ZenqXmlFile.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringConverter>

#include <array>
#include <stdexcept>

namespace {

const QString crlf = QStringLiteral("\r\n");

// The order must match TZenqAction: the index of a name is the enum's value, and both
// ZenqStringToAction and ZenqActionToString rely on this.
const std::array<QString, 8> actionNames {
    QStringLiteral("OpenAndClose"),
    QStringLiteral("LeaveOpen"),
    QStringLiteral("WindowsGUIShowAsDesigned"),
    QStringLiteral("WindowsGUIShowLikeSenderForm"),
    QStringLiteral("WindowsGUIShowAsChild"),
    QStringLiteral("WindowsGUIShowAsChild_ClientAligned"),
    QStringLiteral("WindowsGUIShowAsDesignedModeless"),
    QStringLiteral("Close"),
};

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// One User element of the framework configuration, with its attributes taken as text; a missing
// attribute gives an empty string.
struct User
{
    QString name;
    QString passwordHash;
    QString profileIds;
    QString language;
};

// The users of the framework configuration: <Users><User Name=".." PasswordHash=".." .../></Users>.
QList<User> frameworkUsers()
{
    const QString file = ZenqConfigurationFileName(QStringLiteral("ZenqFramework"));
    QString text;
    QString error;
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, nullptr, &error))
        fail(QStringLiteral("The users of the framework cannot be read from %1: %2").arg(file, error));
    QList<User> users;
    ZenqXmlReader reader(text);
    // This is -1 until a Users element starts, then that element's depth; the 0 set when it closes
    // is accepted by neither branch below.
    int usersDepth = -1;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        const int depth = reader.depth();
        if (token == QXmlStreamReader::StartElement) {
            if (usersDepth < 0 && reader.name() == QLatin1String("Users"))
                usersDepth = depth;
            else if (usersDepth > 0 && depth == usersDepth + 1 && reader.name() == QLatin1String("User")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                users << User { attributes.value(QStringLiteral("Name")).toString(),
                                attributes.value(QStringLiteral("PasswordHash")).toString(),
                                attributes.value(QStringLiteral("ProfileIDs")).toString(),
                                attributes.value(QStringLiteral("Language")).toString() };
            }
        } else if (token == QXmlStreamReader::EndElement && depth + 1 == usersDepth) {
            usersDepth = 0; // only the first Users element counts, as for every setting
        }
    }
    // A parse error throws, so every user read so far is discarded.
    if (reader.hasError())
        fail(QStringLiteral("The users of the framework cannot be read from %1: %2 (line %3)")
                 .arg(file, reader.errorString(), QString::number(reader.lineNumber())));
    return users;
}

QString newSessionId()
{
    // Two independent random 16-bit values, each written as four uppercase hex digits and joined
    // by a dash; for example 2748 and 65535 give "0ABC-FFFF".
    QRandomGenerator *random = QRandomGenerator::system();
    return QStringLiteral("%1-%2")
        .arg(random->bounded(0x10000), 4, 16, QLatin1Char('0'))
        .arg(random->bounded(0x10000), 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString decodeAnswer(const QByteArray &bytes)
{
    // Uses the encoding Qt recognises in the bytes, such as one named by a byte-order mark, and
    // UTF-8 when none is recognised.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(bytes);
}

// The last lines of a program's error output, for the message that reports its failure; `cut` when the
// output began before its kept tail.
QString errorOutputTail(const QByteArray &bytes, bool cut)
{
    // Blank lines are dropped before counting. With 7 lines only the last 5 are kept, joined by "
    // / ". With 5 or fewer lines and cut set, "…" marks that the first kept line may begin
    // mid-line.
    QStringList lines = decodeAnswer(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    if (lines.size() > 5)
        lines = lines.mid(lines.size() - 5);
    else if (cut)
        lines.first().prepend(QStringLiteral("…"));
    return QStringLiteral(" Its error output: ") + lines.join(QStringLiteral(" / "));
}

QString mebibytes(qint64 bytes)
{
    // Whole mebibytes, rounded down: 64 * 1024 * 1024 bytes gives "64 MiB".
    return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
}

// What a call keeps of its service's output while the program runs, so that a flooding program costs
// bounded memory: the answer up to ZenqServiceMaxAnswerBytes and the last ZenqServiceErrorTailBytes of
// the error output, which may be ZenqServiceMaxErrorOutputBytes in all. Past either cap the program is
// killed at once and the reason kept.
class ServiceOutput
{
public:
    ServiceOutput(QProcess &process, const QString &serviceName) : m_process(process), m_serviceName(serviceName)
    {
        // QProcess emits these signals while its wait functions run, so output is taken in chunks
        // during the call rather than piling up in the process's buffers.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { takeAnswer(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { takeErrorOutput(); });
    }

    // Takes what the process still holds, after it has ended.
    void finish()
    {
        takeAnswer();
        takeErrorOutput();
    }

    QByteArray answer() const { return m_answer; }
    // Empty unless the program was stopped for writing too much.
    QString overflow() const { return m_overflow; }
    // " Its error output: " and its last lines, or empty.
    QString errorTailText() const { return errorOutputTail(m_errorTail, m_errorBytes > m_errorTail.size()); }

private:
    void takeAnswer()
    {
        // The chunk is read even after an overflow, so the process's buffer is drained; it is then
        // dropped.
        const QByteArray chunk = m_process.readAllStandardOutput();
        if (!m_overflow.isEmpty())
            return;
        // A chunk that would pass the cap is not kept. With 60 MiB held and a 5 MiB chunk, the
        // total of 65 MiB exceeds 64 MiB and the program is stopped.
        if (m_answer.size() + chunk.size() > ZenqServiceMaxAnswerBytes) {
            stop(QStringLiteral("The service %1 wrote more than %2 as its answer and was stopped.")
                     .arg(m_serviceName, mebibytes(ZenqServiceMaxAnswerBytes)));
            return;
        }
        m_answer += chunk;
    }

    void takeErrorOutput()
    {
        const QByteArray chunk = m_process.readAllStandardError();
        // m_errorBytes counts all error output received, while m_errorTail keeps only its last
        // ZenqServiceErrorTailBytes. For example, 3000 bytes held plus a 2000-byte chunk make
        // 5000, so the first 904 are removed.
        m_errorBytes += chunk.size();
        m_errorTail += chunk;
        if (m_errorTail.size() > ZenqServiceErrorTailBytes)
            m_errorTail.remove(0, m_errorTail.size() - ZenqServiceErrorTailBytes);
        // The emptiness test keeps the first reason, so an answer overflow already recorded is not
        // overwritten.
        if (m_overflow.isEmpty() && m_errorBytes > ZenqServiceMaxErrorOutputBytes)
            stop(QStringLiteral("The service %1 wrote more than %2 of error output and was stopped.")
                     .arg(m_serviceName, mebibytes(ZenqServiceMaxErrorOutputBytes)));
    }

    void stop(const QString &reason)
    {
        // The partial answer is cleared so it is neither used nor kept in memory; the error tail
        // stays for the failure message.
        m_overflow = reason;
        m_answer.clear();
        m_process.kill();
    }

    QProcess &m_process;
    const QString m_serviceName;
    QByteArray m_answer;
    QByteArray m_errorTail;
    qint64 m_errorBytes = 0;
    QString m_overflow;
};

// Traces the reason as an error line, so it shows in the console beside the answers, and throws it.
[[noreturn]] void callFailed(const QString &receiver, const QString &reason)
{
    ZenqDS(ZenqTraceSpecialMarkers[0] + QStringLiteral("XML_Execute: the call of %1 failed: %2").arg(receiver, reason));
    fail(reason);
}

int defaultTimeoutMs()
{
    // A missing, non-numeric, zero or negative ZENQ_SERVICE_TIMEOUT_MS gives 30000 ms.
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("ZENQ_SERVICE_TIMEOUT_MS", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 30000;
}

} // namespace

TZenqAction ZenqStringToAction(const QString &text)
{
    // The index of the matching name is the action: " leaveopen " is trimmed and matches
    // "LeaveOpen" at index 1.
    const QString name = text.trimmed();
    for (std::size_t i = 0; i < actionNames.size(); ++i) {
        if (actionNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return TZenqAction(int(i));
    }
    fail(QStringLiteral("'%1' is no action; the actions are %2.")
             .arg(name, QStringList(actionNames.begin(), actionNames.end()).join(QStringLiteral(", "))));
}

QString ZenqActionToString(TZenqAction action)
{
    const int ordinal = int(action);
    // Values outside the eight names come out as their number; for example, TZenqAction(9) gives
    // "9".
    return ordinal >= 0 && ordinal < int(actionNames.size()) ? actionNames[std::size_t(ordinal)]
                                                             : QString::number(ordinal);
}

QString ZenqDateTimeToStr(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool ZenqXML_No_Execute()
{
    return false;
}

QString ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(const TZenqAdministration *,
                                                                        const QString &applicationName,
                                                                        TZenqApplicationType, const QString &userName,
                                                                        const QString &password, QString &profileIds,
                                                                        QString &language)
{
    const QList<User> users = frameworkUsers();
    const User *found = nullptr;
    for (const User &user : users) {
        // The first user whose non-empty name matches wins; an empty Name attribute never matches,
        // even for an empty user name.
        if (!user.name.isEmpty() && user.name.compare(userName, Qt::CaseInsensitive) == 0) {
            found = &user;
            break;
        }
    }
    const QString configuration = ZenqConfigurationFileName(QStringLiteral("ZenqFramework"));
    if (!found)
        fail(QStringLiteral("%1 cannot log in: there is no user '%2' among the users of %3.")
                 .arg(applicationName, userName, configuration));
    // Profile ids and language are written only after the password check, so a failed login leaves
    // the caller's out-values as they were.
    if (!ZenqUserPasswordMatches(found->passwordHash, found->name, password))
        fail(QStringLiteral("%1 cannot log in: the password of user '%2' is wrong.").arg(applicationName, found->name));
    profileIds = found->profileIds;
    // A language of only blanks counts as none, and the framework's DefaultLanguage setting, else
    // "ENGB", takes its place.
    language = found->language.trimmed().isEmpty() ? ZenqFile_ReadSimple(
                   QStringLiteral("ZenqFramework"), QStringLiteral("DefaultLanguage"), QStringLiteral("ENGB"))
                                                   : found->language;
    return newSessionId();
}

// The environment time-out is read once, when the connection is built; a later change to the
// variable affects only new connections.
TZenqApplicationConnection::TZenqApplicationConnection() : m_timeoutMs(defaultTimeoutMs())
{}

void TZenqApplicationConnection::XML_Write_ApplicationParameterStart(bool lineBreak, bool indent)
{
    // Appends to m_parameters in call order, using CRLF like the rest of requestDocument.
    m_parameters += (indent ? QStringLiteral("   ") : QString()) + QStringLiteral("<ApplicationParameter>")
        + (lineBreak ? crlf : QString());
}

void TZenqApplicationConnection::XML_Write_Raw(const QString &text)
{
    m_parameters += text;
}

void TZenqApplicationConnection::XML_Write_ApplicationParameterStop(bool lineBreak, bool indent)
{
    m_parameters += (indent ? QStringLiteral("   ") : QString()) + QStringLiteral("</ApplicationParameter>")
        + (lineBreak ? crlf : QString());
}

QString TZenqApplicationConnection::requestDocument() const
{
    const auto attribute = [](const char *name, const QString &value) {
        // Each value goes through ZenqXmlEscapeAttribute, then is written after a blank and the
        // name, in double quotes.
        return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), ZenqXmlEscapeAttribute(value));
    };
    QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + crlf + QStringLiteral("<ZenqCall");
    document += attribute("ApplicationType", QString::number(int(m_applicationType)));
    document += attribute("Sender", m_sender);
    document += attribute("Receiver", m_receiver);
    document += attribute("SessionID", m_sessionId);
    document += attribute("ProfileIDs", m_profileIds);
    document += attribute("Language", m_language);
    document += attribute("DateTime", m_dateTime);
    document += attribute("CallLevel", m_callLevel);
    document += attribute("Action", ZenqActionToString(m_action));
    // The parameters are inserted unchanged, so they must already be XML that fits inside
    // ZenqCall.
    document += QStringLiteral(">") + crlf + m_parameters;
    // A line break is added only when the parameters do not already end with one, so the closing
    // tag starts its own line: "<a/>" gets CRLF, while "<a/>\r\n" does not.
    if (!m_parameters.isEmpty() && !m_parameters.endsWith(QLatin1Char('\n')))
        document += crlf;
    document += QStringLiteral("</ZenqCall>") + crlf;
    return document;
}

QString TZenqApplicationConnection::XML_Execute()
{
    // The parameters belong to this call, whatever becomes of it.
    struct ConsumeParameters
    {
        QString &parameters;
        // Runs on every exit, including each throw through callFailed, so the parameters never
        // carry over into the next call.
        ~ConsumeParameters() { parameters.clear(); }
    } consume { m_parameters };

    ZenqStandardService *service = m_receiverService;
    if (!service) {
        try {
            // An exception from the lookup is re-raised through callFailed, so it is traced like
            // every other failure.
            service = ZenqServices_ServiceByName(m_receiver, true);
        } catch (const std::exception &error) {
            callFailed(m_receiver, QString::fromUtf8(error.what()));
        }
    }
    if (!service->isLoaded())
        callFailed(
            m_receiver,
            QStringLiteral("The service %1 has been released; load it again before calling it.").arg(service->name()));

    const QString request = requestDocument();
    // Recorded before the program starts, so it holds the request even when the call fails
    // afterwards.
    m_lastRequest = request;
    const QString program = service->programFile();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENQ_ROOT"), ZenqGetRootDir()); // the service answers for this installation
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(ZenqGetApplicationsBinDir());
    // One deadline covers both starting and finishing: with 30000 ms and a start that takes 200
    // ms, about 29800 ms remain for waitForFinished.
    const QDeadlineTimer deadline(m_timeoutMs);
    // Read while the program runs: waiting for its end alone would buffer all it writes.
    ServiceOutput output(process, service->name());
    process.start(program, {});
    // qMax keeps each wait at 1 ms or more once the deadline has passed.
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        callFailed(m_receiver,
                   QStringLiteral("The program %1 of the service %2 cannot be started: %3")
                       .arg(program, service->name(), process.errorString()));
    process.write(request.toUtf8());
    // Closing the write channel ends the program's standard input, so a program reading to the end
    // of its input can go on.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    if (!finished) {
        // After the kill, the short wait lets the process end, so its exit status and remaining
        // output can be read.
        process.kill();
        process.waitForFinished(5000);
    }
    // Takes whatever arrived after the last signal.
    output.finish();
    // Overflow is checked first: the kill it caused also makes the program time out or end
    // abnormally, and this message names the real reason.
    if (!output.overflow().isEmpty())
        callFailed(m_receiver, output.overflow() + output.errorTailText());
    if (!finished)
        callFailed(m_receiver,
                   QStringLiteral("The service %1 gave no answer within %2 ms and was stopped.%3")
                       .arg(service->name(), QString::number(m_timeoutMs), output.errorTailText()));
    // A crashed program is reported here; its exit code is looked at only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit)
        callFailed(m_receiver,
                   QStringLiteral("The program of the service %1 ended abnormally.%2")
                       .arg(service->name(), output.errorTailText()));
    if (process.exitCode() != 0)
        callFailed(m_receiver,
                   QStringLiteral("The program of the service %1 ended with exit code %2.%3")
                       .arg(service->name(), QString::number(process.exitCode()), output.errorTailText()));
    const QString answer = decodeAnswer(output.answer());
    // An answer of only whitespace counts as empty.
    if (answer.trimmed().isEmpty())
        callFailed(
            m_receiver,
            QStringLiteral("The service %1 gave an empty answer.%2").arg(service->name(), output.errorTailText()));

    ZenqDS(QStringLiteral("XML_Execute: %1 answered (%2, session %3):")
               .arg(service->name(), ZenqActionToString(m_action), m_sessionId));
    // Each non-empty answer line is traced, indented by three blanks, whatever line breaks the
    // service used.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString &line : answer.split(lineBreak, Qt::SkipEmptyParts))
        ZenqDS(QStringLiteral("   ") + line);
    return answer;
}
