// The test runner: how a script line is read, what each key does to the run state, what a call sends,
// runs against the demo's services, the errors that end a run, the hooks the window listens to, the
// look-ups by bound names and the Script Mini-Help text.
#include "ServiceManagerTestSupport.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "framework/ZenqClock.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqServices.h"
#include "framework/ZenqTextEncoding.h"
#include "servicemanager/ZenqTestRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// One connection name is used by DemoDatabase both to open the database and to remove it
// afterwards.
const QString runnerConnection = QStringLiteral("TestRunnerTest");

// The demo's documentation-and-test database for the length of one test.
class DemoDatabase
{
public:
    // The opener reports its failure text through m_error. The tests pass error() into QVERIFY2
    // messages when a query on the database fails.
    DemoDatabase() { m_database = ZenqOpenDocAndTestDatabase(runnerConnection, &m_error); }
    ~DemoDatabase()
    {
        // The held handle is dropped first. Qt's removeDatabase warns and leaves queries broken
        // while a QSqlDatabase still refers to the connection.
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(runnerConnection);
    }
    // Copies are forbidden, so only one object removes the named connection.
    DemoDatabase(const DemoDatabase &) = delete;
    DemoDatabase &operator=(const DemoDatabase &) = delete;
    QSqlDatabase &database() { return m_database; }
    QString error() const { return m_error; }

private:
    QSqlDatabase m_database;
    QString m_error;
};

// What a run showed through the runner's hooks.
struct Observed
{
    QList<ZenqTestCall> calls;
    QStringList requests; // the request document of each answered call
    QStringList elapsedTexts;
    QStringList errors;
};

// The hooks capture both the runner and the record by reference. Each test declares them together
// as locals that outlive every run made with them.
void observe(ZenqTestRunner &runner, Observed &observed)
{
    runner.callAnswered = [&runner, &observed](const ZenqTestCall &call) {
        observed.calls << call;
        // lastRequest is read inside the hook, so it is the request of the call just answered and
        // not a later one.
        observed.requests << runner.connection().lastRequest();
    };
    runner.elapsedTimeChanged = [&observed](const QString &text) { observed.elapsedTexts << text; };
    runner.errorOccurred = [&observed](const QString &message) { observed.errors << message; };
}

// Test scripts are written with "\n" and sent with CR LF line ends, for example
// "Execute;\nExecute;" becomes "Execute;\r\nExecute;".
QString script(const char *lines)
{
    return QString::fromUtf8(lines).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString headerAttribute(const QString &request, const QString &name)
{
    // The search is limited to the opening ZenqCall tag. The \b keeps a name from matching the
    // tail of a longer attribute, so "ID" does not match inside "SessionID". A missing attribute
    // yields an empty capture.
    const QRegularExpression pattern(QStringLiteral("<ZenqCall [^>]*\\b%1=\"([^\"]*)\"").arg(name));
    return pattern.match(request).captured(1);
}

bool everyServiceReleased()
{
    // Any still-loaded service makes the check fail, so a run must release every service it used.
    for (int index = 0; index < ZenqServices_Count(); ++index)
        if (ZenqServices_Service(index)->isLoaded())
            return false;
    return true;
}

void writeOrdersProgram(const QString &body)
{
    // Orders.DLL is replaced by a shell script that the service manager then runs as the Orders
    // program. The body decides what it reads, prints and exits with.
    const QString file = FreshDemo::bin(QStringLiteral("Orders.DLL"));
    QVERIFY(JSaveToFileS(file, QStringLiteral("#!/bin/sh\n") + body, ZenqEncodingUtf8, false));
    // setPermissions sets the whole mask, leaving the file readable, writable and executable by
    // its owner only.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A clock whose tick count the test sets; the date stays real.
class TickClock final : public ZenqClock
{
public:
    // The fixed tick count makes the elapsed-time arithmetic exact, while now() stays real for
    // anything that reads the date.
    quint32 tickCount() override { return ticks; }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    quint32 ticks = 0;
};

} // namespace

class TestRunnerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scriptLinesSplitIntoKeyAndValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("comment");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Empty lines, blank lines and lines of control characters all count as comments with an
        // empty key and value.
        QTest::newRow("empty") << "" << true << ""
                               << "";
        QTest::newRow("blanks") << "   " << true << ""
                                << "";
        QTest::newRow("control characters only") << "\f\v" << true << ""
                                                 << "";
        QTest::newRow("comment") << "// Comment" << true << ""
                                 << "";
        // Leading blanks and tabs are skipped before the "//" is recognised, so an indented
        // comment is still a comment.
        QTest::newRow("indented comment") << " \t// or\t =  LeaveOpen;" << true << ""
                                          << "";
        // Delimiters before the slashes are skipped too, so "=; //" still starts a comment.
        QTest::newRow("comment behind delimiters") << "=; //Execute;" << true << ""
                                                   << "";
        // A single slash is not a comment marker and becomes part of the key.
        QTest::newRow("single slash is no comment") << "/Execute;" << false << "/Execute"
                                                    << "";
        QTest::newRow("help line 2") << "Action\t =  OpenAndClose;" << false << "Action"
                                     << "OpenAndClose";
        QTest::newRow("value with a blank") << "Sample\t =  Sample 1;" << false << "Sample"
                                            << "Sample 1";
        QTest::newRow("value with an apostrophe") << "Sample = Customer's last order;" << false << "Sample"
                                                  << "Customer's last order";
        QTest::newRow("key alone") << "Execute;" << false << "Execute"
                                   << "";
        // The key keeps its letter case here; keys are matched without regard to case only when
        // interpreted.
        QTest::newRow("key alone, no semicolon") << "execute" << false << "execute"
                                                 << "";
        // Without a semicolon the value runs to the end of the line, quotes and commas included.
        QTest::newRow("no semicolon") << "Input\t =  Combo2,Text,'PPV'" << false << "Input"
                                      << "Combo2,Text,'PPV'";
        QTest::newRow("indented key") << "\t  Username = Bob;" << false << "Username"
                                      << "Bob";
        // The value stops at the first semicolon, so "a;b;" gives "a".
        QTest::newRow("value ends at the first semicolon") << "Password = a;b;" << false << "Password"
                                                           << "a";
        // Any run of "=", ";" and blanks after the key is skipped. The value then ends at the next
        // semicolon and is trimmed, so "Username==;; Bob ;x" gives "Bob".
        QTest::newRow("every delimiter after the key is skipped") << "Username==;; Bob ;x" << false << "Username"
                                                                  << "Bob";
        // Only delimiters next to the key are skipped; an "=" inside the value is kept.
        QTest::newRow("equals sign inside the value") << "Password = a=b ;" << false << "Password"
                                                      << "a=b";
        QTest::newRow("delimiters trimmed around the value") << "Language =\t EN GB \t=;" << false << "Language"
                                                             << "EN GB";
        QTest::newRow("empty value") << "Password =  ;" << false << "Password"
                                     << "";
        // "//" is a comment only where the line starts; after a key it is ordinary value text.
        QTest::newRow("comment text behind a key is its value") << "Execute // now" << false << "Execute"
                                                                << "// now";
    }
    void scriptLinesSplitIntoKeyAndValue()
    {
        QFETCH(QString, line);
        QFETCH(bool, comment);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const ZenqScriptLine parsed = ZenqParseScriptLine(line);
        QCOMPARE(parsed.comment, comment);
        QCOMPARE(parsed.key, key);
        QCOMPARE(parsed.value, value);
    }

    void scriptsSplitAtEveryKindOfLineBreak()
    {
        // CR LF, a lone CR and a lone LF each end a line. The final CR LF leaves an empty fifth
        // entry, so four lines give five strings.
        QCOMPARE(ZenqSplitScriptLines(QStringLiteral("a\r\nb\rc\nd\r\n")),
                 (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                QString() }));
    }

    void keysChangeTheRunState_data()
    {
        QTest::addColumn<QString>("line");
        // The action is compared as its integer TZenqAction value. The row names show the meaning,
        // for example 0 for OpenAndClose and 7 for Close.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("language");
        // These are the user and password a fresh TestRunState starts with; rows that do not set
        // them expect them unchanged.
        const QString guest = QStringLiteral("ZenqGuest2"), secret = QStringLiteral("Trosvibel");
        QTest::newRow("open and close") << "Action = OpenAndClose;" << 0 << guest << secret << "";
        QTest::newRow("leave open") << "Action = LeaveOpen;" << 1 << guest << secret << "";
        QTest::newRow("as designed") << "Action = WindowsGUIShowAsDesigned;" << 2 << guest << secret << "";
        // The three other WindowsGUIShow variants all collapse to the "as designed" value 2, while
        // the modeless one keeps its own value.
        QTest::newRow("like the sender becomes as designed")
            << "Action = WindowsGUIShowLikeSenderForm;" << 2 << guest << secret << "";
        QTest::newRow("as child becomes as designed")
            << "Action = WindowsGUIShowAsChild;" << 2 << guest << secret << "";
        QTest::newRow("client aligned becomes as designed")
            << "Action = WindowsGUIShowAsChild_ClientAligned;" << 2 << guest << secret << "";
        QTest::newRow("modeless stays") << "Action = WindowsGUIShowAsDesignedModeless;" << 6 << guest << secret << "";
        // Both key and value are matched without regard to letter case.
        QTest::newRow("close") << "action = close;" << 7 << guest << secret << "";
        QTest::newRow("user, key in capitals") << "USERNAME = ZenqAdmin;" << 0 << "ZenqAdmin" << secret << "";
        QTest::newRow("password with a blank") << "Password = two words;" << 0 << guest << "two words"
                                               << "";
        QTest::newRow("language") << "Language = DEDE;" << 0 << guest << secret << "DEDE";
        // Input lines are accepted but leave sampleInput empty, as the check after the call
        // confirms.
        QTest::newRow("input lines have no effect")
            << "Input = Edit1,Text,'This is a text';" << 0 << guest << secret << "";
        QTest::newRow("unknown keys have no effect") << "Delay = 5;" << 0 << guest << secret << "";
        QTest::newRow("comment") << "// Username = ZenqAdmin;" << 0 << guest << secret << "";
    }
    void keysChangeTheRunState()
    {
        QFETCH(QString, line);
        QFETCH(int, action);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, language);
        ZenqTestRunner runner;
        TestRunState state;
        // Every row is expected to be accepted, even those that change nothing.
        QVERIFY(runner.InterpretScriptLine(line, state));
        QCOMPARE(int(state.action), action);
        QCOMPARE(state.userName, user);
        QCOMPARE(state.password, password);
        QCOMPARE(state.language, language);
        QVERIFY(state.sampleInput.isEmpty());
    }

    // An unknown action throws std::runtime_error before assigning, so the earlier LeaveOpen stays
    // in the state.
    void unknownActionIsAnErrorAndChangesNothing()
    {
        ZenqTestRunner runner;
        TestRunState state;
        state.action = TZenqAction::LeaveOpen;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runner.InterpretScriptLine(QStringLiteral("Action = Sideways;"), state));
        QCOMPARE(state.action, TZenqAction::LeaveOpen);
    }

    // Every test script of the demo runs to its end against the demo's services.
    void everyDemoTestRunsGreen()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        QSqlQuery tests(docAndTest.database());
        // Every stored test script of every application is run, each by its application name and
        // script text.
        QVERIFY2(tests.exec(QStringLiteral("SELECT APPNAME_, TESTNAME_, TESTSCRIPT_ FROM D_TESTS")),
                 qPrintable(docAndTest.error()));
        int run = 0;
        while (tests.next()) {
            ZenqTestRunner runner;
            Observed observed;
            observe(runner, observed);
            const QString label = tests.value(0).toString() + QStringLiteral(" / ") + tests.value(1).toString();
            // LabelRunClick returns false on an error. errors.value(0) yields an empty string when
            // the hook saw nothing, so the message never reads past the list.
            QVERIFY2(runner.LabelRunClick(tests.value(0).toString(), tests.value(2).toString(), docAndTest.database()),
                     qPrintable(label + QStringLiteral(": ") + observed.errors.value(0)));
            QVERIFY2(!observed.calls.isEmpty(), qPrintable(label));
            for (const ZenqTestCall &call : observed.calls)
                QVERIFY2(call.answer.contains(QLatin1String("<ZenqResponse>")), qPrintable(label + call.answer));
            ++run;
        }
        // The lower bound keeps an empty or unreadable test table from passing with no runs.
        QVERIFY(run >= 9);
    }

    void runCallsTheServiceForEachExecuteAndCleansUp()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ScopedScriptedUserInterface ui;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        // The script is looked up by application and test name; std::nullopt means no such test.
        const std::optional<QString> text =
            ZenqFindTestScript(docAndTest.database(), QStringLiteral("Orders"),
                               QStringLiteral("Customer's last order, then all open orders"));
        QVERIFY(text);
        runner.RunTestScript(QStringLiteral("Orders"), *text, docAndTest.database());

        QCOMPARE(observed.calls.size(), 2);
        // lineNumber is the 1-based line of the Execute that made the call.
        QCOMPARE(observed.calls.at(0).lineNumber, 6);
        QVERIFY(observed.calls.at(0).answer.contains(QLatin1String("<Order id=\"5011\"")));
        QCOMPARE(observed.calls.at(1).lineNumber, 10); // "execute;" in lower case
        QVERIFY(observed.calls.at(1).answer.contains(QLatin1String("count=\"3\"")));
        // One elapsed-time text is shown per call.
        QCOMPARE(observed.elapsedTexts.size(), 2);
        static const QRegularExpression elapsed(QStringLiteral("^Elapsed Time: \\d+ msec$"));
        QVERIFY2(elapsed.match(observed.elapsedTexts.at(1)).hasMatch(), qPrintable(observed.elapsedTexts.at(1)));
        QCOMPARE(runner.elapsedTimeText(), observed.elapsedTexts.last());
        // One wait cursor covers the whole run rather than one per call, and it is taken down
        // again by the end.
        QCOMPARE(ui->waitCursorsShown, 1);
        QCOMPARE(ui->waitDepth, 0);
        // After the run the runner is no longer prepared and has unloaded every service it loaded.
        QVERIFY(!runner.runPrepared());
        QVERIFY(everyServiceReleased());
    }

    // Each call's request follows the run state of its moment.
    void requestFollowsTheRunState_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("profiles");
        QTest::addColumn<QString>("action");
        // The parameter column holds the ApplicationParameter block the request must contain, or
        // nothing when no block may appear.
        QTest::addColumn<QString>("parameter"); // empty: no parameter block
        // Without Username or Language lines the guest session is used, with its language ENGB and
        // its profiles "3;7".
        QTest::newRow("guest by default, the session's language") << script("Execute;") << "ENGB"
                                                                  << "3;7"
                                                                  << "OpenAndClose"
                                                                  << "";
        QTest::newRow("the script's language wins") << script("Language = FRFR;\nExecute;") << "FRFR"
                                                    << "3;7"
                                                    << "OpenAndClose"
                                                    << "";
        // An empty Language value counts as unset, so the session's language is sent.
        QTest::newRow("an empty language falls back to the session's") << script("Language = ;\nExecute;") << "ENGB"
                                                                       << "3;7"
                                                                       << "OpenAndClose"
                                                                       << "";
        // The lower-case user name still logs in and brings that user's session, with profile "1"
        // and language DEDE.
        QTest::newRow("another user's session")
            << script("Username = zenqadmin;\nPassword = Adm1n-Demo;\nExecute;") << "DEDE"
            << "1"
            << "OpenAndClose"
            << "";
        // The action sent is the one the run state holds after collapsing, so ShowAsChild goes out
        // as WindowsGUIShowAsDesigned.
        QTest::newRow("action as the window shows it") << script("Action = WindowsGUIShowAsChild;\nExecute;") << "ENGB"
                                                       << "3;7"
                                                       << "WindowsGUIShowAsDesigned"
                                                       << "";
        // The found sample's input is wrapped in an ApplicationParameter block with CR LF line
        // ends.
        QTest::newRow("sample found by a name with an apostrophe")
            << script("Sample = Customer's last order;\nExecute;") << "ENGB"
            << "3;7"
            << "OpenAndClose"
            << "<ApplicationParameter>\r\n\r\n<ZenqRequest>\r\n   <LastOrder customer=\"17\"/>\r\n</ZenqRequest>\r\n"
               "</ApplicationParameter>\r\n";
        // A later Sample line that finds nothing clears the input found before, so no parameter
        // block is sent.
        QTest::newRow("a missing sample empties the input")
            << script("Sample = Customer's last order;\nSample = No such sample;\nExecute;") << "ENGB"
            << "3;7"
            << "OpenAndClose"
            << "";
        // The quoted text is only compared as a name, matches no sample and therefore adds no
        // block.
        QTest::newRow("a name that looks like SQL is only a name")
            << script("Sample = Customer' OR '1'='1;\nExecute;") << "ENGB"
            << "3;7"
            << "OpenAndClose"
            << "";
    }
    void requestFollowsTheRunState()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, profiles);
        QFETCH(QString, action);
        QFETCH(QString, parameter);
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        runner.RunTestScript(QStringLiteral("Orders"), text, docAndTest.database());
        QCOMPARE(observed.calls.size(), 1);
        const QString request = observed.requests.first();
        QCOMPARE(headerAttribute(request, QStringLiteral("Language")), language);
        QCOMPARE(headerAttribute(request, QStringLiteral("ProfileIDs")), profiles);
        QCOMPARE(headerAttribute(request, QStringLiteral("Action")), action);
        // Sender, ApplicationType, Receiver and CallLevel are fixed for calls from the test
        // runner, whatever the script says.
        QCOMPARE(headerAttribute(request, QStringLiteral("Sender")), QStringLiteral("ZenqConsole"));
        QCOMPARE(headerAttribute(request, QStringLiteral("ApplicationType")), QStringLiteral("6"));
        QCOMPARE(headerAttribute(request, QStringLiteral("Receiver")), QStringLiteral("Orders"));
        QCOMPARE(headerAttribute(request, QStringLiteral("CallLevel")), QStringLiteral("0"));
        // Only the presence of a session ID is checked, since its value changes from run to run.
        QVERIFY(!headerAttribute(request, QStringLiteral("SessionID")).isEmpty());
        // With no sample expected, the block's tag must not appear anywhere in the request.
        if (parameter.isEmpty())
            QVERIFY2(!request.contains(QLatin1String("ApplicationParameter")), qPrintable(request));
        else
            QVERIFY2(request.contains(parameter), qPrintable(request));
    }

    // The login made before the first Execute stays in force for later calls. The sample chosen
    // between the calls changes only the second request.
    void laterCallsKeepTheLoginOfEarlierOnes()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        runner.RunTestScript(QStringLiteral("Orders"),
                             script("Username = ZenqAdmin;\nPassword = Adm1n-Demo;\nExecute;\n"
                                    "Sample = List open orders;\nExecute;"),
                             docAndTest.database());
        QCOMPARE(observed.calls.size(), 2);
        for (const QString &request : observed.requests)
            QCOMPARE(headerAttribute(request, QStringLiteral("ProfileIDs")), QStringLiteral("1"));
        QVERIFY(!observed.requests.at(0).contains(QLatin1String("<OrderList")));
        QVERIFY(observed.requests.at(1).contains(QLatin1String("<OrderList customer=\"17\">")));
    }

    // An error ends the run at its line: no later line runs, the run is cleaned up, and the error
    // reaches the error display with its line. The elapsed time shows only when the call itself failed.
    void errorsEndTheRunAtTheirLine_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("program"); // replaces Orders.DLL when not empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("calls");
        // The elapsed time counts calls that started the service's program, so a program that
        // fails still shows one, while a failed login shows none.
        QTest::addColumn<int>("elapsedShown"); // calls that reached the service's program, the failed one included
        QTest::newRow("wrong password") << "Orders"
                                        << ""
                                        << script(
                                               "Execute;\nPassword = wrong;\nExecute;\nPassword = Trosvibel;\nExecute;")
                                        << 3 << "the password of user 'ZenqGuest2' is wrong" << 1 << 1;
        QTest::newRow("unknown user") << "Orders"
                                      << "" << script("Username = Nobody;\nExecute;\nExecute;") << 2
                                      << "there is no user 'Nobody'" << 0 << 0;
        QTest::newRow("missing service program")
            << "StockViewer"
            << "" << script("// no DLL\nExecute;") << 2 << "is not installed" << 0 << 0;
        // The program drains its input, writes to standard error and exits with 4. No call is
        // answered, but its elapsed time is shown.
        QTest::newRow("program fails") << "Orders"
                                       << "cat >/dev/null\necho 'no database' >&2\nexit 4\n"
                                       << script("Execute;\nExecute;") << 1
                                       << "exit code 4. Its error output: no database" << 0 << 1;
        QTest::newRow("program answers nothing") << "Orders"
                                                 << "cat >/dev/null\n"
                                                 << script("Execute;") << 1 << "gave an empty answer" << 0 << 1;
        QTest::newRow("unknown action") << "Orders"
                                        << "" << script("Execute;\n\nAction = Sideways;\nExecute;") << 3
                                        << "'Sideways' is no action" << 1 << 1;
    }
    void errorsEndTheRunAtTheirLine()
    {
        QFETCH(QString, service);
        QFETCH(QString, program);
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(QString, reason);
        QFETCH(int, calls);
        QFETCH(int, elapsedShown);
        ZENQ_FRESH_DEMO(demo);
        if (!program.isEmpty())
            writeOrdersProgram(program);
        DemoDatabase docAndTest;
        ScopedScriptedUserInterface ui;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        // With an error hook set, the error goes to the hook and LabelRunClick returns false
        // instead of throwing.
        QVERIFY(!runner.LabelRunClick(service, text, docAndTest.database()));
        QCOMPARE(observed.calls.size(), calls);
        QCOMPARE(observed.errors.size(), 1);
        // Every error text starts with "Line N: ", naming the script line that failed.
        QVERIFY2(observed.errors.first().startsWith(QStringLiteral("Line %1: ").arg(line)),
                 qPrintable(observed.errors.first()));
        QVERIFY2(observed.errors.first().contains(reason), qPrintable(observed.errors.first()));
        QCOMPARE(observed.elapsedTexts.size(), elapsedShown);
        QCOMPARE(ui->waitDepth, 0);
        QVERIFY(!runner.runPrepared());
        QVERIFY(everyServiceReleased());
    }

    void errorCarriesItsLineWithoutAnErrorHook()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ZenqTestRunner runner;
        try {
            runner.LabelRunClick(QStringLiteral("Orders"), script("// first\nPassword = x;\nExecute;"),
                                 docAndTest.database());
            QFAIL("no error");
        } catch (const ZenqTestScriptError &error) {
            QCOMPARE(error.lineNumber(), 3);
            QVERIFY(error.message().contains(QLatin1String("is wrong")));
        }
        // Cleanup happens before the rethrow, so the runner is no longer prepared afterwards.
        QVERIFY(!runner.runPrepared());
    }

    // Each run starts its outcome empty and ends with it, the failing line named, also when the error
    // is rethrown for want of an error display; a run that cannot start leaves the last outcome alone.
    void outcomeFollowsEachRun_data()
    {
        QTest::addColumn<QString>("program"); // replaces Orders.DLL when not empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("errorHook");
        QTest::addColumn<QString>("outcome"); // the start of the outcome after the run
        QTest::addColumn<QString>("reason");  // what the outcome contains behind it
        // A passing run's outcome starts "Run finished in " and names its time in msec.
        QTest::newRow("passes") << "" << script("// call once\nExecute;") << true << "Run finished in "
                                << "msec";
        QTest::newRow("comments only pass") << "" << script("// nothing") << true << "Run finished in "
                                            << "msec";
        // The answers are not examined: an error answer ends the run as any other, and is not called a pass.
        QTest::newRow("error answer finishes") << "cat >/dev/null\nprintf '<Error code=\"400\">Bad</Error>'\n"
                                               << script("Execute;") << true << "Run finished in "
                                               << " msec";
        QTest::newRow("wrong password") << "" << script("Execute;\nPassword = wrong;\nExecute;") << true
                                        << "Test failed in line 3: "
                                        << "is wrong";
        QTest::newRow("rethrown without an error display")
            << "" << script("Execute;\nAction = Sideways;") << false << "Test failed in line 2: "
            << "'Sideways' is no action";
        // The error output spans two lines, but the outcome stays on one line, as the check for
        // '\n' below requires.
        QTest::newRow("program fails, on one line") << "cat >/dev/null\nprintf 'no\\ndatabase\\n' >&2\nexit 4\n"
                                                    << script("\nExecute;") << true << "Test failed in line 2: "
                                                    << "exit code 4. Its error output: no";
    }
    void outcomeFollowsEachRun()
    {
        QFETCH(QString, program);
        QFETCH(QString, text);
        QFETCH(bool, errorHook);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        ZENQ_FRESH_DEMO(demo);
        if (!program.isEmpty())
            writeOrdersProgram(program);
        DemoDatabase docAndTest;
        ScopedScriptedUserInterface ui;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        QStringList outcomes;
        runner.outcomeChanged = [&outcomes](const QString &shown) { outcomes << shown; };
        // A failure left by an earlier run.
        QVERIFY(!runner.LabelRunClick(QStringLiteral("Orders"), script("Password = wrong;\nExecute;"),
                                      docAndTest.database()));
        QCOMPARE(outcomes.size(), 2);
        QVERIFY2(outcomes.at(1).startsWith(QLatin1String("Test failed in line 2: ")), qPrintable(outcomes.at(1)));
        // With no service name the run cannot start, so no outcome is sent and the earlier failure
        // stays.
        QVERIFY(!runner.LabelRunClick(QString(), text, docAndTest.database()));
        QCOMPARE(outcomes.size(), 2);

        // Clearing the hook makes LabelRunClick rethrow instead of reporting, which the rethrow
        // row relies on.
        if (!errorHook)
            runner.errorOccurred = nullptr;
        outcomes.clear();
        bool thrown = false;
        try {
            runner.LabelRunClick(QStringLiteral("Orders"), text, docAndTest.database());
        } catch (const ZenqTestScriptError &) {
            thrown = true;
        }
        QCOMPARE(thrown, !errorHook);
        QCOMPARE(outcomes.size(), 2);
        // The empty first outcome is how each run clears the previous result before anything
        // executes.
        QCOMPARE(outcomes.at(0), QString());
        QVERIFY2(outcomes.at(1).startsWith(outcome), qPrintable(outcomes.at(1)));
        QVERIFY2(outcomes.at(1).contains(reason), qPrintable(outcomes.at(1)));
        QVERIFY2(!outcomes.at(1).contains(QLatin1Char('\n')), qPrintable(outcomes.at(1)));
        QCOMPARE(runner.outcomeText(), outcomes.at(1));
        // outcomeFailed is true only for "Test failed" outcomes. An error answer from the program
        // still finishes as a run, not a failure.
        QCOMPARE(runner.outcomeFailed(), outcome.startsWith(QLatin1String("Test failed")));
    }

    void runDoesNothingWithoutServiceOrDatabase()
    {
        ZENQ_FRESH_DEMO(demo);
        ScopedScriptedUserInterface ui;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        {
            DemoDatabase docAndTest;
            // An empty service name stops the run before anything is shown; the inner scope closes
            // the database before the next case.
            QVERIFY(!runner.LabelRunClick(QString(), script("Execute;"), docAndTest.database()));
        }
        // A default QSqlDatabase counts as no database, and the run stops the same way.
        QVERIFY(!runner.LabelRunClick(QStringLiteral("Orders"), script("Execute;"), QSqlDatabase()));
        QCOMPARE(ui->waitCursorsShown, 0);
        // Neither refusal may show a wait cursor or fire any hook.
        QVERIFY(observed.calls.isEmpty() && observed.elapsedTexts.isEmpty() && observed.errors.isEmpty());
    }

    void commentsOnlyLeaveTheElapsedTimeAlone()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        QVERIFY(runner.LabelRunClick(QStringLiteral("Orders"), script("Execute;"), docAndTest.database()));
        const QString shown = runner.elapsedTimeText();
        // Blank, comment and tab-indented comment lines make no call, so the time shown by the
        // earlier run stays in place.
        QVERIFY(runner.LabelRunClick(QStringLiteral("Orders"), script("// nothing\n\n   \n\t// else\n"),
                                     docAndTest.database()));
        QCOMPARE(observed.calls.size(), 1);
        QCOMPARE(observed.elapsedTexts.size(), 1);
        QCOMPARE(runner.elapsedTimeText(), shown);
    }

    // The Script Mini-Help's example is also a working script.
    void helpTextIsTheExampleAndRuns()
    {
        const QString help = ZenqScriptMiniHelpText();
        QVERIFY(help.endsWith(QLatin1String("Execute;\r\n\r\n")));
        // Every LF in the help text belongs to a CR LF pair.
        QCOMPARE(help.count(QLatin1Char('\n')), help.count(QStringLiteral("\r\n")));
        const QStringList lines = help.split(QStringLiteral("\r\n"));
        // The trailing CR LF leaves an empty last piece, so the 21 lines split into 22 strings.
        QCOMPARE(lines.size(), 22); // 21 lines, each ended by CR LF
        QCOMPARE(lines.at(0), QStringLiteral("// Comment"));
        QCOMPARE(lines.at(1), QStringLiteral("Action\t =  OpenAndClose;"));
        QCOMPARE(lines.at(8), QStringLiteral("// or\t =  Close;"));
        QCOMPARE(lines.at(12), QStringLiteral("Sample\t =  Sample 1;"));
        QCOMPARE(lines.at(17), QStringLiteral("Input\t =  Combo2,Text,'PPV'"));
        QCOMPARE(lines.at(19), QStringLiteral("Execute;"));
        QCOMPARE(lines.at(20), QString());
        QCOMPARE(ZenqScriptMiniHelpCaption, QStringLiteral("Script - Help: Example"));

        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        // The help text is run as a script against Customers and must succeed.
        QVERIFY(runner.LabelRunClick(QStringLiteral("Customers"), help, docAndTest.database()));
        QCOMPARE(observed.calls.size(), 2);
        QCOMPARE(observed.calls.at(1).lineNumber, 20);
        // Both requests carry the customer sample input, so the sample chosen in the help applies
        // to every call.
        for (const QString &request : observed.requests)
            QVERIFY(request.contains(QLatin1String("<Customer id=\"17\"/>")));
        QVERIFY(observed.calls.at(1).answer.contains(QLatin1String("Harbour Supplies Ltd")));
    }

    void elapsedTimeCountsAcrossTheWrap_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<QString>("text");
        QTest::newRow("no time") << quint32(500) << quint32(500) << "Elapsed Time: 0 msec";
        QTest::newRow("some time") << quint32(1000) << quint32(1042) << "Elapsed Time: 42 msec";
        // The tick difference is taken modulo 2^32: from 0xFFFFFFF0 to the wrap is 16 ticks, and
        // to 0x20 another 32, so 48 in all.
        QTest::newRow("across the wrap") << quint32(0xFFFFFFF0) << quint32(0x20) << "Elapsed Time: 48 msec";
    }
    void elapsedTimeCountsAcrossTheWrap()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, now);
        QFETCH(QString, text);
        auto clock = std::make_unique<TickClock>();
        TickClock *ticks = clock.get();
        // ZenqSetClock takes ownership and returns the clock it replaces. The raw pointer lets the
        // test still set ticks after the move.
        std::unique_ptr<ZenqClock> previous = ZenqSetClock(std::move(clock));
        ticks->ticks = now;
        ZenqTestRunner runner;
        QStringList shown;
        runner.elapsedTimeChanged = [&shown](const QString &value) { shown << value; };
        // ShowElapsedTime subtracts the given start from the clock's current tick count and sends
        // the text through elapsedTimeChanged.
        runner.ShowElapsedTime(start);
        // The real clock is restored before any QCOMPARE, since a failing compare returns early
        // and would leave the tick clock installed.
        ZenqSetClock(std::move(previous));
        QCOMPARE(shown, QStringList { text });
        QCOMPARE(runner.elapsedTimeText(), text);
    }

    void endRunReleasesServicesOnlyAfterBeginRun()
    {
        ZENQ_FRESH_DEMO(demo);
        ZenqTestRunner runner;
        // The true argument makes the look-up load the service, which the isLoaded check then
        // confirms.
        ZenqStandardService *orders = ZenqServices_ServiceByName(QStringLiteral("Orders"), true);
        // EndRun without a BeginRun must not unload services it never took over.
        runner.EndRun(); // not prepared: nothing happens
        QVERIFY(orders->isLoaded());
        runner.BeginRun();
        // A second BeginRun is harmless, and a single EndRun still releases the services and
        // clears the prepared state.
        runner.BeginRun();
        QVERIFY(runner.runPrepared());
        runner.EndRun();
        QVERIFY(!runner.runPrepared());
        QVERIFY(!orders->isLoaded());
    }

    void lookupsBindTheNames_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("found");
        QTest::newRow("apostrophe") << "Orders"
                                    << "Customer's last order" << true;
        // A doubled apostrophe is a different name rather than an escaped one, which shows the
        // name is passed as a value and not pasted into the SQL text.
        QTest::newRow("doubled apostrophe is another name") << "Orders"
                                                            << "Customer''s last order" << false;
        QTest::newRow("condition in the name") << "Orders"
                                               << "x' OR '1'='1" << false;
        // Samples belong to one service, so another service's sample is not found.
        QTest::newRow("another service's sample") << "Customers"
                                                  << "Customer's last order" << false;
        // Sample names are matched with exact letter case.
        QTest::newRow("name differs in letter case") << "Orders"
                                                     << "list open orders" << false;
    }
    void lookupsBindTheNames()
    {
        QFETCH(QString, service);
        QFETCH(QString, sample);
        QFETCH(bool, found);
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        const std::optional<QString> input = ZenqFindSampleInput(docAndTest.database(), service, sample);
        QCOMPARE(input.has_value(), found);
        // The name list and the single look-up must agree on every row.
        QCOMPARE(ZenqSampleNames(docAndTest.database(), service).contains(sample), found);
    }

    void namesAreListedWithoutRegardToCase()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        // The lower-case "aardvark" is listed first, ahead of the upper-case names, so the sort
        // ignores case even though the name look-up does not.
        ZenqExecuteSQL(docAndTest.database(),
                       QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_, TESTSCRIPT_) VALUES (?, ?, ?)"),
                       { QStringLiteral("Orders"), QStringLiteral("aardvark"), QStringLiteral("Execute;") });
        QCOMPARE(
            ZenqTestNames(docAndTest.database(), QStringLiteral("Orders")),
            (QStringList { QStringLiteral("aardvark"), QStringLiteral("Customer's last order, then all open orders"),
                           QStringLiteral("List open orders"), QStringLiteral("Unknown sample") }));
        // Finding a test by name still requires the exact letter case.
        QVERIFY(!ZenqFindTestScript(docAndTest.database(), QStringLiteral("Orders"), QStringLiteral("AARDVARK")));
    }

    void failedLookupIsAnError()
    {
        ZENQ_FRESH_DEMO(demo);
        DemoDatabase docAndTest;
        // With D_XMLBEHAVIOUR dropped, reading the sample fails. The failure is reported on the
        // Sample line, and no call is made.
        ZenqExecuteSQL(docAndTest.database(), QStringLiteral("DROP TABLE D_XMLBEHAVIOUR"));
        ZenqTestRunner runner;
        Observed observed;
        observe(runner, observed);
        QVERIFY(!runner.LabelRunClick(QStringLiteral("Orders"), script("Sample = List open orders;\nExecute;"),
                                      docAndTest.database()));
        QCOMPARE(observed.calls.size(), 0);
        QVERIFY2(observed.errors.value(0).startsWith(QLatin1String("Line 1: The sample \"List open orders\" of Orders "
                                                                   "cannot be read")),
                 qPrintable(observed.errors.value(0)));
    }
};

ZENQ_TEST_CLASS(TestRunnerTest);
#include "TestRunnerTest.moc"
