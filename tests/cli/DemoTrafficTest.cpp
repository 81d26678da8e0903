// `zenq demo traffic`: the demo's services trace through the hand-over files (several services and
// processes, every special kind, a burst), it waits for a demo that is being made, refuses other
// installations, and ends in bounded time when stopped or when the program that started it dies.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include "framework/ZenqDemoInstallation.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqTraceConstants.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <csignal>

namespace {

const QStringList fastTraffic { "demo", "traffic", "--rate", "100", "--burst", "300", "--burst-every", "3" };

// Whether a process has ended (a zombie whose parent is gone counts as ended).
bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state >= 2 && state < text.size() && (text.at(state) == 'Z' || text.at(state) == 'X');
}

// The hand-over files of the installation `environment` names.
QStringList handOverFiles(const QProcessEnvironment &environment)
{
    QStringList files;
    for (const char *location : { "HANDOVER_1", "HANDOVER_0", "HANDOVER_-1" })
        files << runZenq({ QStringLiteral("paths"), QLatin1String(location) }, environment).out.trimmed();
    return files;
}

// Their text (UTF-16LE after its mark, else UTF-8), whatever their size.
QString handedOver(const QStringList &files)
{
    QString text;
    for (const QString &name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        text += bytes.startsWith("\xFF\xFE")
            ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            : QString::fromUtf8(bytes);
    }
    return text;
}

// What the traffic has shown so far, missing parts named.
QStringList missingFromTraffic(const QString &text)
{
    QStringList missing;
    for (const QString &marker : ZenqTraceSpecialMarkers)
        if (!text.contains(QStringLiteral("\n") + marker) && !text.startsWith(marker))
            missing << marker;
    int services = 0;
    for (const QString &name : ZenqDemoApplicationNames())
        services += text.contains(name + QStringLiteral(": ")) ? 1 : 0;
    if (services < 3)
        missing << QStringLiteral("three services");
    QSet<QString> processes; // the memory reports' module keys
    static const QRegularExpression report(QStringLiteral("xC:MemoryConsumption +(\\w+\\(\\d+\\))\\|"));
    for (auto match = report.globalMatch(text); match.hasNext();)
        processes.insert(match.next().captured(1));
    if (processes.size() < 2)
        missing << QStringLiteral("two processes");
    if (!text.contains(QStringLiteral("row 300 of 300")))
        missing << QStringLiteral("a burst");
    return missing;
}

} // namespace

class DemoTrafficTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The traffic starts before the demo exists, as beside the console's first start, and ends on a
    // signal of its own or with the program that started it, however that ends.
    void tracesTheDemoAndEnds_data()
    {
        QTest::addColumn<bool>("parentKilled");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("its parent killed with SIGKILL") << true;
    }
    void tracesTheDemoAndEnds()
    {
        QFETCH(bool, parentKilled);
        QTemporaryDir directory;
        const QString root = directory.filePath(QStringLiteral("demo"));
        const QProcessEnvironment environment = environmentWithRoot(root);
        QProcess starter; // the traffic itself, or a shell that starts it and then becomes `sleep`
        starter.setProcessEnvironment(environment);
        const QStringList arguments = fastTraffic + QStringList { "--wait", "120", "--stop-with-parent" };
        if (parentKilled)
            starter.start(QStringLiteral("/bin/sh"),
                          QStringList { QStringLiteral("-c"),
                                        QStringLiteral("\"$0\" \"$@\" </dev/null & echo $!; exec sleep 300"),
                                        zenqtest::zenqToolPath() }
                              + arguments);
        else
            starter.start(zenqtest::zenqToolPath(), arguments);
        QVERIFY(starter.waitForStarted(20000));
        qint64 traffic = starter.processId();
        if (parentKilled) {
            QTRY_VERIFY_WITH_TIMEOUT(starter.canReadLine(), 20000);
            traffic = starter.readLine().trimmed().toLongLong();
            QVERIFY(traffic > 0);
        }
        QCOMPARE(runZenq({ QStringLiteral("demo"), QStringLiteral("install"), root }).exitCode, 0);

        // Polled: nothing announces an append. The deadline is on the clock, whatever a look costs.
        const QStringList files = handOverFiles(environment);
        QStringList missing = missingFromTraffic(handedOver(files));
        for (QDeadlineTimer deadline(60000); !missing.isEmpty() && !deadline.hasExpired();
             missing = missingFromTraffic(handedOver(files)))
            QTest::qWait(200);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));

        QElapsedTimer stopping;
        stopping.start();
        if (parentKilled) {
            ::kill(static_cast<pid_t>(starter.processId()), SIGKILL);
            QVERIFY(starter.waitForFinished(20000));
        } else {
            starter.terminate();
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(traffic), 20000);
        QVERIFY2(stopping.elapsed() < 15000, qPrintable(QString::number(stopping.elapsed())));
        if (!parentKilled) {
            QVERIFY(starter.state() == QProcess::NotRunning || starter.waitForFinished(20000));
            QCOMPARE(starter.exitStatus(), QProcess::NormalExit);
            QCOMPARE(starter.exitCode(), 0);
        }
    }

    void writesOnlyIntoTheDemo_data()
    {
        QTest::addColumn<bool>("installation"); // a framework configuration without the demo's mark
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("another installation") << true << QStringList {} << "is not the demo installation";
        QTest::newRow("another installation, also when told to wait")
            << true << QStringList { "--wait", "60" } << "is not the demo installation";
        QTest::newRow("no installation") << false << QStringList {} << "is not the demo installation";
        QTest::newRow("no demo appears while it waits")
            << false << QStringList { "--wait", "1" } << "is not the demo installation";
    }
    void writesOnlyIntoTheDemo()
    {
        QFETCH(bool, installation);
        QFETCH(QStringList, options);
        QFETCH(QString, refusal);
        QTemporaryDir root;
        if (installation) {
            QVERIFY(JMakeDir(root.filePath(QStringLiteral("Framework/Configs"))));
            QFile configuration(root.filePath(QStringLiteral("Framework/Configs/ZenqFramework.Zenqc")));
            QVERIFY(configuration.open(QIODevice::WriteOnly));
            configuration.write("<Zenq>\r\n</Zenq>\r\n");
        }
        const QStringList before = treeBelow(root.path());
        const ProgramRun run = runZenq(QStringList { "demo", "traffic" } + options, environmentWithRoot(root.path()));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
        QCOMPARE(treeBelow(root.path()), before);
    }
};

ZENQ_TEST_CLASS(DemoTrafficTest);
#include "DemoTrafficTest.moc"
