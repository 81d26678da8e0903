// The framework's application connection on this platform: logging in against the users of the
// framework configuration, the request a service program reads, its answer and the trace of it, every
// way a call fails, and the registry of loaded services.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqApplicationConnection.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPasswords.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqServices.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqXmlFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <algorithm>

namespace {

// The user that most login rows log in as; usersConfiguration stores its salted hash together with
// the profiles 3;7 and the language ENGB, and its password is also used against other users'
// hashes.
const QString guest = QStringLiteral("ZenqGuest2");
const QString guestPassword = QStringLiteral("Trosvibel");

// The configuration is read from and written to this single file in the framework's configs
// directory, so the tests that move it away or rewrite it affect every later login.
QString frameworkConfigurationFile()
{
    return JMakeFileName(ZenqGetFrameworkConfigsDir(), QStringLiteral("ZenqFramework.Zenqc"));
}

// The form older installations stored: "sha256:" and the SHA-256 (hex) of "Name:password".
QString unsaltedHash(const QString &name, const QString &password)
{
    // toHex gives 64 lowercase hex digits, so the result is "sha256:" followed by 64 characters;
    // one row below shows that an uppercase copy still matches.
    return QStringLiteral("sha256:")
        + QString::fromLatin1(
               QCryptographicHash::hash((name + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256)
                   .toHex());
}

// Users as an installation keeps them; the framework's default language is FRFR so a fallback shows.
QString usersConfiguration()
{
    // The four placeholders are filled in one arg call, so nothing inside a hash is read as a
    // further placeholder. O'Neill checks a name with an apostrophe, NoPassword has no
    // PasswordHash at all, and Legacy keeps the older unsalted form.
    return QStringLiteral("<Zenq>\r\n"
                          "   <DefaultLanguage Value=\"FRFR\"/>\r\n"
                          "   <Users>\r\n"
                          "      <User Name=\"%1\" PasswordHash=\"%2\" ProfileIDs=\"3;7\" Language=\"ENGB\"/>\r\n"
                          "      <User Name=\"O'Neill\" PasswordHash=\"%3\" ProfileIDs=\"9\"/>\r\n"
                          "      <User Name=\"NoPassword\" ProfileIDs=\"1\"/>\r\n"
                          "      <User Name=\"Legacy\" PasswordHash=\"%4\" ProfileIDs=\"2\"/>\r\n"
                          "   </Users>\r\n"
                          "</Zenq>\r\n")
        .arg(guest, ZenqUserPasswordHash(guestPassword), ZenqUserPasswordHash(QStringLiteral("pass word")),
             unsaltedHash(QStringLiteral("Legacy"), QStringLiteral("old secret")));
}

void writeFrameworkConfiguration(int fileType)
{
    // QVERIFY in a void helper records the failure and returns from the helper only, so the
    // calling test goes on and fails at its next check.
    QVERIFY(JMakeDir(ZenqGetFrameworkConfigsDir()));
    QString error;
    QVERIFY2(JSaveToXMLFile(frameworkConfigurationFile(), usersConfiguration(), ZenqStandardCryptKey(),
                            ZenqStandardSecurityLevel(), fileType, &error),
             qPrintable(error));
    // The cache is cleared after every write, so the next login reads the file just saved and not
    // an earlier copy.
    ZenqConfigCacheClear();
}

// A service program in Bin; without `executable` it is a plain file that cannot be started.
void writeService(const QString &name, const QString &script, bool executable = true)
{
    QVERIFY(JMakeDir(ZenqGetApplicationsBinDir()));
    const QString file = ZenqServiceProgramFile(name);
    // The "#!/bin/sh" line is prepended to every script, so the data rows hold only shell
    // commands.
    QVERIFY(JSaveToFileS(file, QStringLiteral("#!/bin/sh\n") + script, ZenqEncodingUtf8, false));
    // Only the owner gets read and write. Execute is added only on request, which the "not
    // executable" row relies on.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        mode |= QFile::ExeOwner;
    QVERIFY(QFile::setPermissions(file, mode));
}

QString handOverText()
{
    // The hand-over file is where the tests look for the trace lines. It is read honouring a
    // byte-order mark, with UTF-8 when there is none.
    return JLoadFromFile(ZenqHandOverFileName(0), ZenqLoadHonourBom | ZenqLoadDefaultUtf8);
}

// True when the hand-over holds an error line (marker first, then the trace fields) ending with text.
bool tracedAsError(const QString &text)
{
    // Trace lines end in CRLF, so a split on "\n" alone would leave a trailing "\r" and endsWith
    // would never match.
    const QStringList lines = handOverText().split(QStringLiteral("\r\n"));
    return std::any_of(lines.begin(), lines.end(), [&text](const QString &line) {
        return line.startsWith(QLatin1String("#E#")) && line.endsWith(text);
    });
}

// Turns a throwing call into a comparable string. The sentinel "<no error>" is what the flooding
// test expects when the call should succeed.
QString executeError(TZenqApplicationConnection &connection)
{
    try {
        connection.XML_Execute();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

// The peak resident memory of this process since the last resetPeakMemory, in MiB.
qint64 peakMemoryMiB()
{
    // This file exists only on Linux; elsewhere the function gives -1 and the memory growth it is
    // used for is not meaningful.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel reports VmHWM in kB, for example "VmHWM:   204800 kB". After the
        // six-character prefix, trimming and splitting, this gives 204800, and 204800 / 1024 = 200
        // MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the peak resident size. The function is true only
    // if the file opened and exactly that one byte was written.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

} // namespace

class ApplicationConnectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The plain form is written once for the whole class; the encrypted test switches to the
    // encrypted form and back again.
    void initTestCase()
    {
        writeFrameworkConfiguration(ZenqXMLFilePlain);
        QVERIFY(JMakeDir(ZenqGetTraceDir(false)));
    }
    void cleanup()
    {
        // The hand-over file is deleted and every service released after each test, so trace
        // checks see only the current test's lines and no loaded service carries over.
        JDeleteFile(ZenqHandOverFileName(0));
        for (int index = 0; index < ZenqServices_Count(); ++index)
            ZenqStandardService_Release(index);
    }

    void loginChecksNameAndPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // An empty error means the login must succeed and deliver the given profiles and language.
        QTest::addColumn<QString>("error"); // empty: logged in
        QTest::addColumn<QString>("profileIds");
        QTest::addColumn<QString>("language");
        QTest::newRow("guest") << guest << guestPassword << ""
                               << "3;7"
                               << "ENGB";
        // The name is matched without regard to letter case, while the password keeps its case, as
        // the "wrong password" row shows.
        QTest::newRow("name in other letter case") << "zenqguest2" << guestPassword << ""
                                                   << "3;7"
                                                   << "ENGB";
        // O'Neill has no Language attribute, so the DefaultLanguage FRFR of the configuration is
        // delivered.
        QTest::newRow("no language: the framework's default") << "O'Neill"
                                                              << "pass word"
                                                              << ""
                                                              << "9"
                                                              << "FRFR";
        // The password differs only in the case of its first letter.
        QTest::newRow("wrong password") << guest << "trosvibel"
                                        << "the password of user 'ZenqGuest2' is wrong"
                                        << ""
                                        << "";
        QTest::newRow("empty password") << guest << ""
                                        << "the password of user 'ZenqGuest2' is wrong"
                                        << ""
                                        << "";
        QTest::newRow("another user's password")
            << "O'Neill" << guestPassword << "the password of user 'O'Neill' is wrong"
            << ""
            << "";
        QTest::newRow("unknown user") << "Nobody" << guestPassword << "there is no user 'Nobody'"
                                      << ""
                                      << "";
        // The stored hash was made from "Legacy:old secret", yet logging in as "legacy" succeeds,
        // so the typed letter case of the name does not change the match.
        QTest::newRow("older installation's hash") << "legacy"
                                                   << "old secret"
                                                   << ""
                                                   << "2"
                                                   << "FRFR";
        QTest::newRow("older installation's hash, wrong password") << "Legacy"
                                                                   << "old secreT"
                                                                   << "the password of user 'Legacy' is wrong"
                                                                   << ""
                                                                   << "";
        // A user without a PasswordHash cannot log in, even with an empty password.
        QTest::newRow("user without a password hash") << "NoPassword"
                                                      << ""
                                                      << "the password of user 'NoPassword' is wrong"
                                                      << ""
                                                      << "";
    }
    void loginChecksNameAndPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(QString, profileIds);
        QFETCH(QString, language);
        // Both out values start as "unchanged", so the failure path can prove that a refused login
        // writes no profiles.
        QString deliveredProfiles = QStringLiteral("unchanged"), deliveredLanguage = QStringLiteral("unchanged");
        try {
            const QString session = ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(
                nullptr, QStringLiteral("ZenqConsole"), TZenqApplicationType::ConsoleCaller, user, password,
                deliveredProfiles, deliveredLanguage);
            QVERIFY2(error.isEmpty(), "logged in although it should not");
            QVERIFY(!session.isEmpty());
            QCOMPARE(deliveredProfiles, profileIds);
            QCOMPARE(deliveredLanguage, language);
        } catch (const std::runtime_error &failure) {
            const QString message = QString::fromUtf8(failure.what());
            // The check passes only when a failure was expected and the message contains the
            // expected reason; otherwise the message itself is shown.
            QVERIFY2(!error.isEmpty() && message.contains(error), qPrintable(message));
            QCOMPARE(deliveredProfiles, QStringLiteral("unchanged"));
        }
    }

    void passwordHashesAreArgon2idWithTheirOwnSalt()
    {
        const QString first = ZenqUserPasswordHash(guestPassword);
        const QString second = ZenqUserPasswordHash(guestPassword);
        // The prefix is the PHC string format: m=65536 KiB (64 MiB of memory), two passes and one
        // lane. A change of cost parameters shows up here.
        QVERIFY2(first.startsWith(QLatin1String("$argon2id$v=19$m=65536,t=2,p=1$")), qPrintable(first));
        // The same password hashed twice gives different strings, so each hash carries a salt of
        // its own.
        QVERIFY2(first != second, "each hash has a salt of its own");
        QVERIFY(ZenqUserPasswordMatches(first, guest, guestPassword));
        // An Argon2id hash is matched whatever name is given, unlike the unsalted form, which is
        // built from the name.
        QVERIFY(ZenqUserPasswordMatches(second, QStringLiteral("any name"), guestPassword));
    }

    void storedHashesMatchOnlyTheirPassword_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("matches");
        const QString argon = ZenqUserPasswordHash(QStringLiteral("pass word"));
        const QString unsalted = unsaltedHash(guest, guestPassword);
        QTest::newRow("Argon2id, right") << argon << "pass word" << true;
        QTest::newRow("Argon2id, wrong") << argon << "pass Word" << false;
        QTest::newRow("Argon2id, empty password") << argon << "" << false;
        // Dropping four characters or appending 200 characters must both fail, so a damaged stored
        // hash never lets a user in.
        QTest::newRow("Argon2id, cut short") << argon.left(argon.size() - 4) << "pass word" << false;
        QTest::newRow("Argon2id, too long") << argon + QString(200, QLatin1Char('A')) << "pass word" << false;
        QTest::newRow("unsalted, right") << unsalted << guestPassword << true;
        // Uppercase hex digits are accepted for the unsalted form.
        QTest::newRow("unsalted in capitals, right") << unsalted.toUpper() << guestPassword << true;
        QTest::newRow("unsalted, wrong") << unsalted << "trosvibel" << false;
        QTest::newRow("no hash") << ""
                                 << "" << false;
        // A stored value that equals the password is not taken as a hash, so it never matches.
        QTest::newRow("the password itself") << guestPassword << guestPassword << false;
    }
    void storedHashesMatchOnlyTheirPassword()
    {
        QFETCH(QString, hash);
        QFETCH(QString, password);
        QFETCH(bool, matches);
        QCOMPARE(ZenqUserPasswordMatches(hash, guest, password), matches);
    }

    // Administrators make the hashes of new users with the tool; the password never is an argument.
    void zenqPasswordCommandHashesStandardInput()
    {
        // The password comes on standard input, so it never shows in the tool's argument list.
        QProcess zenq;
        zenq.start(zenqtest::zenqToolPath(), { QStringLiteral("password") });
        QVERIFY(zenq.waitForStarted());
        zenq.write("pass word\n");
        zenq.closeWriteChannel();
        // Argon2id with 64 MiB of memory can be slow on loaded machines, so up to 30 seconds are
        // allowed.
        QVERIFY(zenq.waitForFinished(30000));
        QCOMPARE(zenq.exitCode(), 0);
        const QString hash = QString::fromUtf8(zenq.readAllStandardOutput()).trimmed();
        QVERIFY2(hash.startsWith(QLatin1String("$argon2id$")), qPrintable(hash));
        QVERIFY(ZenqUserPasswordMatches(hash, QStringLiteral("O'Neill"), QStringLiteral("pass word")));

        QProcess empty;
        empty.start(zenqtest::zenqToolPath(), { QStringLiteral("password") });
        QVERIFY(empty.waitForStarted());
        empty.closeWriteChannel();
        QVERIFY(empty.waitForFinished(30000));
        // With empty input the tool exits with code 1 and prints nothing, so no hash of an empty
        // password is ever produced.
        QCOMPARE(empty.exitCode(), 1);
        QVERIFY(empty.readAllStandardOutput().isEmpty());
    }

    void sessionsDiffer()
    {
        QString profiles, language;
        const auto login = [&] {
            return ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(
                nullptr, QStringLiteral("ZenqConsole"), TZenqApplicationType::ConsoleCaller, guest, guestPassword,
                profiles, language);
        };
        // Two logins of the same user with the same password must give different session IDs.
        QVERIFY(login() != login());
    }

    // The passwords are protected by encrypting the configuration; the users must still be found.
    void usersOfAnEncryptedConfigurationLogIn()
    {
        writeFrameworkConfiguration(ZenqXMLFileEncrypted);
        // Confirms the file was really written encrypted before the login reads it.
        QCOMPARE(JGetTypeOfXMLFile(frameworkConfigurationFile()), ZenqXMLFileEncrypted);
        QString profiles, language;
        const QString session = ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(
            nullptr, QStringLiteral("ZenqConsole"), TZenqApplicationType::ConsoleCaller, guest, guestPassword, profiles,
            language);
        QVERIFY(!session.isEmpty());
        // The plain form is restored so that later tests read the usual configuration.
        writeFrameworkConfiguration(ZenqXMLFilePlain);
    }

    void loginWithoutFrameworkConfigurationFails()
    {
        // The configuration is moved aside rather than deleted, so it can be renamed back
        // unchanged at the end.
        QVERIFY(QFile::rename(frameworkConfigurationFile(), frameworkConfigurationFile() + QStringLiteral(".away")));
        ZenqConfigCacheClear();
        QString profiles, language;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ZenqAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage(
                                     nullptr, QStringLiteral("ZenqConsole"), TZenqApplicationType::ConsoleCaller, guest,
                                     guestPassword, profiles, language));
        // This puts the file back for the tests that follow.
        QVERIFY(QFile::rename(frameworkConfigurationFile() + QStringLiteral(".away"), frameworkConfigurationFile()));
    }

    void actionNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("ordinal"); // -1: no action
        QTest::newRow("first") << "OpenAndClose" << 0;
        QTest::newRow("letter case ignored") << "leaveopen" << 1;
        // Blanks and tabs around the name are ignored.
        QTest::newRow("blanks around") << "  WindowsGUIShowAsDesigned\t" << 2;
        QTest::newRow("like the sender") << "WindowsGUIShowLikeSenderForm" << 3;
        QTest::newRow("child") << "WindowsGUIShowAsChild" << 4;
        QTest::newRow("child, client aligned") << "WindowsGUIShowAsChild_ClientAligned" << 5;
        QTest::newRow("modeless") << "WindowsGUIShowAsDesignedModeless" << 6;
        QTest::newRow("last") << "Close" << 7;
        // Only whole names match: a prefix and the ordinal written as digits are both refused.
        QTest::newRow("prefix of a name") << "WindowsGUIShowAs" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("ordinal as digits") << "2" << -1;
    }
    void actionNames()
    {
        QFETCH(QString, text);
        QFETCH(int, ordinal);
        // Negative ordinals mark rows where the conversion must throw.
        if (ordinal < 0) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, ZenqStringToAction(text));
            return;
        }
        const TZenqAction action = ZenqStringToAction(text);
        QCOMPARE(int(action), ordinal);
        // Converting to text and back gives the same action, so the names written into requests
        // can be read again.
        QCOMPARE(ZenqStringToAction(ZenqActionToString(action)), action);
    }

    // What the service reads is the header and the written parameters; its answer comes back unchanged
    // and shows in the trace. The parameters belong to one call.
    void serviceReadsTheRequestAndItsAnswerIsTraced()
    {
        // The Echo service copies its input to its output, so the answer equals the request it was
        // sent.
        writeService(QStringLiteral("Echo"), QStringLiteral("cat\n"));
        TZenqApplicationConnection connection;
        connection.Set_ZenqApplicationType(TZenqApplicationType::ConsoleCaller);
        connection.Set_ZenqSender(QStringLiteral("ZenqConsole"));
        connection.Set_ZenqSessionID(QStringLiteral("7F3A-19C2"));
        connection.Set_ZenqProfileIDs(QStringLiteral("3;7"));
        // Quote, less-than and ampersand check attribute escaping; they appear as &quot;, &lt; and
        // &amp; in the expected header.
        connection.Set_ZenqLanguage(QStringLiteral("a\"b<c&d"));
        // The header keeps "echo" as written, while the registry finds the program "Echo".
        connection.Set_ZenqReceiver(QStringLiteral("echo")); // the registry ignores letter case
        connection.Set_ZenqDateTime(QStringLiteral("2024-03-11T10:02:17.000"));
        connection.Set_ZenqCallLevel(QStringLiteral("0"));
        connection.Set_ZenqAction(TZenqAction::LeaveOpen);
        // The raw text appears unchanged between the ApplicationParameter tags, with its own
        // CRLFs.
        connection.XML_Write_ApplicationParameterStart(true, false);
        connection.XML_Write_Raw(QStringLiteral("\r\n<ZenqRequest><Customer id=\"17\"/></ZenqRequest>\r\n"));
        connection.XML_Write_ApplicationParameterStop(true, false);
        // ConsoleCaller is written as ApplicationType="6", and the attributes are written in a
        // fixed order.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<ZenqCall ApplicationType=\"6\" Sender=\"ZenqConsole\" Receiver=\"echo\" SessionID=\"7F3A-19C2\" "
            "ProfileIDs=\"3;7\" Language=\"a&quot;b&lt;c&amp;d\" DateTime=\"2024-03-11T10:02:17.000\" CallLevel=\"0\" "
            "Action=\"LeaveOpen\">\r\n"
            "<ApplicationParameter>\r\n"
            "\r\n<ZenqRequest><Customer id=\"17\"/></ZenqRequest>\r\n"
            "</ApplicationParameter>\r\n"
            "</ZenqCall>\r\n");
        QCOMPARE(connection.requestDocument(), expected);
        QCOMPARE(connection.XML_Execute(), expected);
        QCOMPARE(connection.lastRequest(), expected);
        const QString trace = handOverText();
        QVERIFY2(trace.contains(QLatin1String("XML_Execute: Echo answered (LeaveOpen, session 7F3A-19C2):")),
                 qPrintable(trace));
        // The trace indents each line of the answer by three spaces.
        QVERIFY(trace.contains(QLatin1String("   <ZenqRequest><Customer id=\"17\"/></ZenqRequest>")));

        // The parameters were used up by the first call, so the second request has none.
        const QString second = connection.XML_Execute();
        QVERIFY2(!second.contains(QLatin1String("ApplicationParameter")), qPrintable(second));
    }

    void answerKeepsItsCharacters_data()
    {
        QTest::addColumn<QByteArray>("printed"); // printf format of the program's output
        QTest::addColumn<QString>("answer");
        // The octal escapes are the UTF-8 bytes of the accented letter in the expected answer.
        QTest::newRow("UTF-8") << QByteArray("<A name=\"Kova\\304\\215\"/>") << QStringLiteral("<A name=\"Kovač\"/>");
        // The UTF-8 byte-order mark (EF BB BF) is removed from the answer.
        QTest::newRow("UTF-8 with mark") << QByteArray("\\357\\273\\277<A/>") << QStringLiteral("<A/>");
        // FF FE marks UTF-16 little-endian, and each character is followed by a zero byte; the
        // answer comes out as the same text as the UTF-8 rows.
        QTest::newRow("UTF-16 with mark") << QByteArray("\\377\\376<\\000A\\000/\\000>\\000") << QStringLiteral("<A/>");
    }
    void answerKeepsItsCharacters()
    {
        QFETCH(QByteArray, printed);
        QFETCH(QString, answer);
        // The script reads its whole input first, so the request write never blocks before printf
        // runs.
        writeService(QStringLiteral("Printer"),
                     QStringLiteral("cat >/dev/null\nprintf '%1'\n").arg(QString::fromLatin1(printed)));
        TZenqApplicationConnection connection;
        connection.Set_ZenqReceiver(QStringLiteral("Printer"));
        // Without a sender, session or action set, the call still reaches the service and returns
        // its answer.
        QCOMPARE(connection.XML_Execute(), answer);
    }

    // Each failure is an error with its reason, also traced as an error line, and the call's parameters
    // are gone afterwards.
    void failedCallsThrowWithTheirReason_data()
    {
        QTest::addColumn<QString>("script"); // empty: no program at all
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("reason");
        // An empty script means no file is written at all, so the program is missing.
        QTest::newRow("missing program") << "" << true << "is not installed: its program";
        QTest::newRow("not executable") << "echo '<A/>'\n" << false << "cannot be started";
        // The service printed an answer, but exit code 3 still fails the call, and its error
        // output is appended to the reason.
        QTest::newRow("exit code, with its error output")
            << "cat >/dev/null\necho '<A/>'\necho 'disk full' >&2\nexit 3\n"
            << true << "ended with exit code 3. Its error output: disk full";
        QTest::newRow("no output") << "cat >/dev/null\n" << true << "gave an empty answer";
        // An answer made only of CR and LF counts as empty.
        QTest::newRow("only blank lines") << "cat >/dev/null\nprintf '\\r\\n\\n'\n" << true << "gave an empty answer";
        // $$ is the shell's own process, so the shell itself dies by the signal.
        QTest::newRow("crash") << "kill -SEGV $$\n" << true << "ended abnormally";
        // The service exits without reading the large request, and the caller then reports an
        // empty answer.
        QTest::newRow("exits without reading the request") << "exit 0\n" << true << "gave an empty answer";
        // exec replaces the shell with sleep, so stopping the process after 300 ms stops the sleep
        // too.
        QTest::newRow("time-out") << "exec sleep 600\n" << true << "gave no answer within 300 ms and was stopped";
    }
    void failedCallsThrowWithTheirReason()
    {
        QFETCH(QString, script);
        QFETCH(bool, executable);
        QFETCH(QString, reason);
        // Removes any program left by an earlier row, so the "missing program" row really finds
        // none.
        JDeleteFile(ZenqServiceProgramFile(QStringLiteral("Failing")));
        if (!script.isEmpty())
            writeService(QStringLiteral("Failing"), script, executable);
        TZenqApplicationConnection connection;
        connection.setTimeoutMs(300);
        connection.Set_ZenqReceiver(QStringLiteral("Failing"));
        // 25000 × "<P/>" is 100000 characters, more than a pipe holds, so a service that does not
        // read blocks the writer.
        connection.XML_Write_Raw(QStringLiteral("<P/>").repeated(25000)); // more than a pipe holds
        const QString error = executeError(connection);
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The traced error line is the fixed prefix followed by the exact text of the exception.
        QVERIFY2(tracedAsError(QStringLiteral("XML_Execute: the call of Failing failed: ") + error),
                 qPrintable(handOverText()));
        // After a failed call the written parameters are discarded too.
        QVERIFY(!connection.requestDocument().contains(QLatin1String("<P/>")));
    }

    // A program that writes without end is killed as soon as it passes a cap, long before the time-out,
    // also when other programs it started still hold its output open; the call takes no more memory than
    // the caps. Error output below its cap does not matter when the call succeeds.
    void floodingServiceIsStoppedAtACap_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("reason"); // empty: the call succeeds
        // yes writes the same line without end; the answer is capped at 64 MiB.
        QTest::newRow("answer") << "cat >/dev/null\nyes '<ZenqResponse/>'\n"
                                << "The service Flooding wrote more than 64 MiB as its answer and was stopped.";
        // Error output is capped at 16 MiB. The reason shows the tail of the error output, with
        // its lines joined by " / ".
        QTest::newRow("error output")
            << "cat >/dev/null\necho '<A/>'\nyes 'disk full' >&2\n"
            << "The service Flooding wrote more than 16 MiB of error output and was stopped. Its error output: "
               "disk full / disk full / disk full / disk full / disk full";
        // A single line with no newline is cut, and its tail is shown after an ellipsis.
        QTest::newRow("error output in one endless line") << "cat >/dev/null\ntr '\\0' e </dev/zero >&2\n"
                                                          << "of error output and was stopped. Its error output: …eeee";
        // The background yes keeps standard output open, while the foreground one floods the error
        // output; whichever cap is reached first ends the call.
        QTest::newRow("both, the request left unread") << "yes '<A/>' &\nyes 'disk full' >&2\n"
                                                       << "The service Flooding wrote more than";
        // 8000000 bytes is below the 16 MiB cap (16777216 bytes), so the call succeeds despite the
        // error output.
        QTest::newRow("error output below its cap")
            << "cat >/dev/null\nhead -c 8000000 /dev/zero | tr '\\0' e >&2\necho '<A/>'\n"
            << "";
    }
    void floodingServiceIsStoppedAtACap()
    {
        QFETCH(QString, script);
        QFETCH(QString, reason);
        writeService(QStringLiteral("Flooding"), script);
        TZenqApplicationConnection connection;
        // 300000 ms is five minutes, so only the caps can end the flooding rows in time.
        connection.setTimeoutMs(300000); // far beyond what the caps allow
        connection.Set_ZenqReceiver(QStringLiteral("Flooding"));
        connection.XML_Write_Raw(QStringLiteral("<P/>").repeated(25000)); // more than a pipe holds
        // The peak is reset right before the call, so the growth measures this call alone.
        QVERIFY(resetPeakMemory());
        const qint64 before = peakMemoryMiB();
        const QString error = executeError(connection);
        const qint64 growth = peakMemoryMiB() - before;
        if (reason.isEmpty()) {
            QCOMPARE(error, QStringLiteral("<no error>"));
        } else {
            QVERIFY2(error.startsWith(QLatin1String("The service Flooding wrote more than")),
                     qPrintable(error.left(500)));
            QVERIFY2(error.contains(reason), qPrintable(error.left(500)));
            QVERIFY2(tracedAsError(QStringLiteral("XML_Execute: the call of Flooding failed: ") + error),
                     qPrintable(handOverText().right(500)));
        }
        // The error message keeps only a bounded tail of the error output, below two tails' worth
        // of bytes.
        QVERIFY2(error.size() < 2 * ZenqServiceErrorTailBytes, qPrintable(QString::number(error.size())));
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer holds freed blocks back in a quarantine of up to 256 MiB before reusing them.
        constexpr qint64 allocatorSlackMiB = 256;
#else
        constexpr qint64 allocatorSlackMiB = 0;
#endif
        // The 64 MiB and 16 MiB caps add up to 80 MiB; 256 MiB leaves room for copies and decoding
        // while still catching unbounded buffering.
        QVERIFY2(growth < 256 + allocatorSlackMiB, qPrintable(QStringLiteral("the call took %1 MiB").arg(growth)));
    }

    void timeOutComesFromTheEnvironment()
    {
        // The variable is read when the connection is constructed, so it is set before the first
        // one and removed before the second.
        qputenv("ZENQ_SERVICE_TIMEOUT_MS", "1234");
        TZenqApplicationConnection fromEnvironment;
        qunsetenv("ZENQ_SERVICE_TIMEOUT_MS");
        TZenqApplicationConnection standard;
        QCOMPARE(fromEnvironment.timeoutMs(), 1234);
        // Without the variable, the time-out is 30000 ms.
        QCOMPARE(standard.timeoutMs(), 30000);
    }

    void registryLoadsReleasesAndLoadsAgain()
    {
        writeService(QStringLiteral("Kept"), QStringLiteral("echo '<A/>'\n"));
        // Passing true loads the service if it is not loaded yet.
        ZenqStandardService *service = ZenqServices_ServiceByName(QStringLiteral("Kept"), true);
        QVERIFY(service->isLoaded());
        QCOMPARE(service->programFile(), ZenqServiceProgramFile(QStringLiteral("Kept")));
        // A lookup in other letter case returns the same object, not a second entry.
        QCOMPARE(ZenqServices_ServiceByName(QStringLiteral("KEPT"), true), service);
        const int count = ZenqServices_Count();
        int index = -1;
        // The registry is searched by pointer to find the index that release expects.
        for (int i = 0; i < count; ++i)
            if (ZenqServices_Service(i) == service)
                index = i;
        QVERIFY(index >= 0);

        ZenqStandardService_Release(index);
        QVERIFY(!service->isLoaded());
        TZenqApplicationConnection connection;
        connection.Set_ZenqReceiverService(service);
        // A connection that still holds the released service fails with a reason rather than
        // starting the program.
        QVERIFY(executeError(connection).contains(QLatin1String("has been released")));
        // Looking the service up again reloads the same object, and the registry does not grow.
        QCOMPARE(ZenqServices_ServiceByName(QStringLiteral("Kept"), true), service);
        QVERIFY(service->isLoaded());
        QCOMPARE(ZenqServices_Count(), count);
    }

    void registryRefusesMissingServicesAndNamesOutsideBin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no program") << "Absent"
                                    << "is not installed";
        QTest::newRow("empty name") << ""
                                    << "is not a service name";
        // Names with directory parts are refused, so a lookup cannot reach files outside Bin.
        QTest::newRow("directory part") << "../Configs/ZenqFramework"
                                        << "is not a service name";
        QTest::newRow("parent directory") << ".."
                                          << "is not a service name";
    }
    void registryRefusesMissingServicesAndNamesOutsideBin()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const int count = ZenqServices_Count();
        // With false, a missing service only gives nullptr and does not throw.
        QCOMPARE(ZenqServices_ServiceByName(name, false), nullptr);
        try {
            ZenqServices_ServiceByName(name, true);
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(reason), error.what());
        }
        // A refused name adds no entry to the registry.
        QCOMPARE(ZenqServices_Count(), count);
    }
};

ZENQ_TEST_CLASS(ApplicationConnectionTest);
#include "ApplicationConnectionTest.moc"
