// The console's registered messages as other programs deliver them: what `zenq send --help` gives as its
// example, run as given, makes a console's window procedure act.
#include "ConsoleTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "console/ConsoleMessageIntake.h"
#include "console/TraceConsole.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

class RecordingIntakeHost final : public ConsoleIntakeHost
{
public:
    void parametersChanged() override { acted << QStringLiteral("parameters changed"); }
    void globalTraceSettingsChanged() override { acted << QStringLiteral("global trace settings changed"); }
    void showConsoleRequested() override { acted << QStringLiteral("show requested"); }
    QStringList acted;
};

} // namespace

class ConsoleMessagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendHelpExampleReachesAConsoleHandler()
    {
        ScriptedHost host;
        RecordingDisplay display;
        RecordingIntakeHost intakeHost;
        TraceConsole console { host, display, intakeHost };
        QString error;
        QVERIFY2(console.startIntake(&error), qPrintable(error));

        QProcess help;
        help.start(zenqtest::zenqToolPath(), { QStringLiteral("send"), QStringLiteral("--help") });
        QVERIFY(help.waitForFinished(60000));
        QCOMPARE(help.exitCode(), 0);
        static const QRegularExpression exampleBlock(QStringLiteral("\nExample:\n((?:  .*\n?)+)"));
        const QRegularExpressionMatch match = exampleBlock.match(QString::fromLocal8Bit(help.readAllStandardOutput()));
        QVERIFY(match.hasMatch());
        QStringList arguments = QProcess::splitCommand(match.captured(1).simplified());
        QVERIFY2(arguments.size() >= 2 && arguments.first() == QLatin1String("zenq"), qPrintable(match.captured(1)));
        arguments.removeFirst();

        // Run while this thread's loop serves the console's endpoint, as a waiting send needs it.
        QProcess example;
        example.start(zenqtest::zenqToolPath(), arguments);
        QTRY_COMPARE_WITH_TIMEOUT(example.state(), QProcess::NotRunning, 60000);
        QVERIFY2(example.exitStatus() == QProcess::NormalExit && example.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(example.readAllStandardError())));
        // A post arrives after the sender ended; the console's handler then acts on it.
        const auto consoleActed = [&] {
            return !intakeHost.acted.isEmpty() || !display.lines.isEmpty() || console.intake().compiling();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(consoleActed(), qPrintable(arguments.join(QLatin1Char(' '))), 30000);
    }
};

ZENQ_TEST_CLASS(ConsoleMessagesTest);
#include "ConsoleMessagesTest.moc"
