// `zenq samples` and `zenq tests` as a script sees them: names on standard output, each call's answer
// and elapsed time, the exit code that says whether a test ran to its end, and control characters of
// names and answers shown, not sent to the terminal; a service that floods its output is stopped at a cap.
#include "ServiceManagerTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqServices.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <sys/resource.h>

namespace {

using Run = ZenqToolRun;

// Runs the zenq tool with the given arguments and returns its exit code, standard output and
// standard error, the three fields the tests below compare.
Run zenq(const QStringList &arguments)
{
    return runZenqTool(arguments);
}

// Inserts one row into D_TESTS with the script as stored text; the inner block ends the
// QSqlDatabase handle before removeDatabase, as Qt requires of a connection it removes, so the
// same connection name is free again for the next call.
void addTest(const QString &service, const QString &name, const QString &script)
{
    const QString connection = QStringLiteral("TestsCommandTest");
    {
        QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection);
        ZenqExecuteSQL(database,
                       QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_, TESTSCRIPT_) VALUES (?, ?, ?)"),
                       { service, name, script });
    }
    QSqlDatabase::removeDatabase(connection);
}

// Inserts a row into D_XMLBEHAVIOUR with only the service and the sample name given, opening and
// removing the connection the same way as addTest.
void addSample(const QString &service, const QString &name)
{
    const QString connection = QStringLiteral("TestsCommandTest");
    {
        QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection);
        ZenqExecuteSQL(database, QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_) VALUES (?, ?)"),
                       { service, name });
    }
    QSqlDatabase::removeDatabase(connection);
}

// The largest resident size any finished child of this process reached, in MiB.
long largestChildMiB()
{
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB; it covers only children already
    // waited for, and -1 means getrusage failed.
    rusage usage {};
    return getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss / 1024 : -1;
}

} // namespace

class TestsCommandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows give the arguments, the expected exit code and two regular expressions; matching is
    // unanchored, so "^$" demands an empty stream while a bare phrase such as "is not installed"
    // need only appear somewhere. Across the rows, 0 is a finished test or a listing, 1 a failed
    // or missing test, 2 a malformed command.
    void exitCodeSaysWhetherTheTestRanToItsEnd_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a regular expression the output must match
        QTest::addColumn<QString>("err");
        QTest::newRow("green, two calls")
            << QStringList { "tests", "run", "Orders", "Customer's last order, then all open orders" } << 0
            << "^Line 6: Orders answered, Elapsed Time: \\d+ msec\n<ZenqResponse>\n(.*\n)*"
               "Line 10: Orders answered, Elapsed Time: \\d+ msec\n(.*\n)*"
               "Test \"Customer's last order, then all open orders\" of Orders ran to its end: 2 calls\\.\n$"
            << "^$";
        QTest::newRow("ends at the failing line, after the answer before it")
            << QStringList { "tests", "run", "Orders", "Locked out" } << 1
            << "^Line 1: Orders answered, .*\n(.*\n)*</ZenqResponse>\n$"
            << "^zenq tests: Line 3: .*the password of user 'ZenqGuest2' is wrong\\.\n$";
        QTest::newRow("no such test") << QStringList { "tests", "run", "Orders", "Nothing" } << 1 << "^$"
                                      << "^zenq tests: Orders has no test named \"Nothing\"\n$";
        // StockViewer gets a test from the test method but has no program, so running that test
        // fails before any call.
        QTest::newRow("service without a program")
            << QStringList { "tests", "run", "StockViewer", "Not a service" } << 1 << "^$"
            << "is not installed";
        QTest::newRow("missing test name") << QStringList { "tests", "run", "Orders" } << 2 << "^$"
                                           << "expected";
        // The list holds the demo's tests plus "Locked out", which the test method inserts,
        // expected in alphabetical order, one per line.
        QTest::newRow("test names") << QStringList { "tests", "list", "Orders" } << 0
                                    << "^Customer's last order, then all open orders\nList open orders\nLocked out\n"
                                       "Unknown sample\n$"
                                    << "^$";
        QTest::newRow("sample names") << QStringList { "samples", "list", "Customers" } << 0
                                      << "^Generated 2024-03-13 14:20:00\n(.*\n)*Sample 1\n$"
                                      << "^$";
        // A service without samples lists nothing and still exits 0.
        QTest::newRow("a service without samples") << QStringList { "samples", "list", "StockViewer" } << 0 << "^$"
                                                   << "^$";
        QTest::newRow("samples without a verb") << QStringList { "samples", "Orders" } << 2 << "^$"
                                                << "expected";
    }
    void exitCodeSaysWhetherTheTestRanToItsEnd()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        ZENQ_FRESH_DEMO(demo);
        addTest(QStringLiteral("Orders"), QStringLiteral("Locked out"),
                QStringLiteral("Execute;\r\nPassword = wrong;\r\nExecute;\r\nExecute;\r\n"));
        addTest(QStringLiteral("StockViewer"), QStringLiteral("Not a service"), QStringLiteral("Execute;"));
        const Run run = zenq(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
        QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qPrintable(run.err));
    }

    // A service whose name holds an escape sequence, with a test and a sample named alike, answering with
    // escape sequences, CR, tabs and line breaks: every line printed shows them in caret notation (TAB
    // kept), and the answer keeps its line breaks.
    void namesAndAnswersAreShownNotSent_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        // The service name holds an ESC and the test name an ESC and a CR; the test method takes
        // the service back out of the arguments.
        const QString service = QStringLiteral("Esc\x1b[31mRed");
        const QString test = QStringLiteral("T\x1b[2J\rtest");
        // Worked example of the shown form: ESC becomes ^[, BEL ^G and a lone CR ^M; the CR of the
        // CRLF printed after BEL is not shown, leaving a plain line break, and the TAB passes
        // unchanged.
        QTest::newRow("tests run")
            << QStringList { "tests", "run", service, test } << 0
            << "^Line 1: Esc\\^\\[\\[31mRed answered, Elapsed Time: \\d+ msec\n"
               "<A>\\^\\[\\]0;owned\\^G\n\tx\\^My</A>\n"
               "Test \"T\\^\\[\\[2J\\^Mtest\" of Esc\\^\\[\\[31mRed ran to its end: 1 call\\.\n$";
        QTest::newRow("tests list") << QStringList { "tests", "list", service } << 0 << "^T\\^\\[\\[2J\\^Mtest\n$";
        // The sample name holds an LF, which in a one-line name shows as ^J instead of breaking
        // the line.
        QTest::newRow("samples list") << QStringList { "samples", "list", service } << 0
                                      << "^S\\^\\[\\[2J\\^Jsample\n$";
        // Only the exit code and an empty standard output are matched here; the message goes to
        // standard error, which the character check in the test method still covers.
        QTest::newRow("no such test, on standard error")
            << QStringList { "tests", "run", service, "\x1b[2J" } << 1 << "^$";
    }
    void namesAndAnswersAreShownNotSent()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        ZENQ_FRESH_DEMO(demo);
        // Every row names the service as its third argument.
        const QString &service = arguments.at(2);
        // Writes a service definition and, under the .DLL name, a shell script that discards its
        // input and prints a fixed answer full of control characters; the owner execute bit set
        // below lets it run.
        QFile definition(FreshDemo::bin(service + QStringLiteral(".Zenq")));
        QVERIFY(definition.open(QIODevice::WriteOnly));
        definition.write("<Zenq><Parent Value=\"ZenqApplications.Zenq\"/><IsService Value=\"1\"/></Zenq>\n");
        definition.close();
        QFile program(FreshDemo::bin(service + QStringLiteral(".DLL")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\ncat >/dev/null\nprintf '<A>\\033]0;owned\\007\\r\\n\\tx\\ry</A>\\n'\n");
        program.close();
        QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
        addTest(service, QStringLiteral("T\x1b[2J\rtest"), QStringLiteral("Execute;"));
        addSample(service, QStringLiteral("S\x1b[2J\nsample"));

        const Run run = zenq(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // Both streams are checked together: only LF, TAB and characters from 0x20 up, except DEL,
        // may reach the terminal.
        const QString shown = run.out + run.err;
        for (const QChar c : shown)
            QVERIFY2(c == u'\n' || c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7F), qPrintable(shown));
        QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    }

    // A service that writes without end is stopped at a cap: the run ends at its line with the reason,
    // long before the time-out, and the tool's memory stays bounded.
    void floodingServiceEndsTheRunWithTheReason_data()
    {
        // Each program runs after a #!/bin/sh line: cat drains the request, then yes writes one
        // line forever, to standard output or to standard error.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("err");
        // The answer cap is 64 MiB and the error cap 16 MiB; the error message quotes exactly five
        // lines of the error output joined by " / ".
        QTest::newRow("answer") << "cat >/dev/null\nyes '<ZenqResponse/>'\n"
                                << "^zenq tests: Line 1: The service Orders wrote more than 64 MiB as its answer and "
                                   "was stopped\\.\n$";
        QTest::newRow("error output")
            << "cat >/dev/null\nyes 'disk full' >&2\n"
            << "^zenq tests: Line 1: The service Orders wrote more than 16 MiB of error output "
               "and was stopped\\. Its error output: disk full / disk full / disk full / "
               "disk full / disk full\n$";
    }
    void floodingServiceEndsTheRunWithTheReason()
    {
        QFETCH(QString, program);
        QFETCH(QString, err);
        ZENQ_FRESH_DEMO(demo);
        // Replaces the Orders program with the flood script; Truncate drops the old content, which
        // a shorter script would otherwise leave behind its end.
        const QString file = ZenqServiceProgramFile(QStringLiteral("Orders"));
        QFile script(file);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + program.toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        addTest(QStringLiteral("Orders"), QStringLiteral("Flood"), QStringLiteral("Execute;\r\n"));
        // Unset right after the run so no later test inherits the long time-out.
        qputenv("ZENQ_SERVICE_TIMEOUT_MS", "600000"); // only the caps can end the call in time
        const Run run =
            zenq({ QStringLiteral("tests"), QStringLiteral("run"), QStringLiteral("Orders"), QStringLiteral("Flood") });
        qunsetenv("ZENQ_SERVICE_TIMEOUT_MS");
        QCOMPARE(run.exitCode, 1);
        // No part of a capped answer reaches standard output; left(500) keeps a failure message
        // short.
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out.left(500)));
        QVERIFY2(QRegularExpression(err).match(run.err).hasMatch(), qPrintable(run.err.left(500)));
        // The tool process started by zenq is a waited-for child, so a tool that kept the flood
        // without bound would push its peak past 512 MiB.
        QVERIFY2(largestChildMiB() < 512, qPrintable(QStringLiteral("a child took %1 MiB").arg(largestChildMiB())));
    }
};

ZENQ_TEST_CLASS(TestsCommandTest);
#include "TestsCommandTest.moc"
