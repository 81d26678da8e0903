// The bash completion script as bash runs it: sourced, with COMP_WORDS and COMP_CWORD set as bash sets
// them while the user presses Tab, and the candidates it leaves in COMPREPLY.
#include "CliTestSupport.h"
#include "support/TestMain.h"

namespace {

// COMPREPLY for the words of a line; the cursor is on the last word.
QStringList completions(const QStringList &words, const QProcessEnvironment &environment)
{
    const QString script = QStringLiteral("source \"$ZENQ_COMPLETION\" || exit 9\n"
                                          "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                                          "_zenq\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    QProcessEnvironment withScript = environment;
    withScript.insert(QStringLiteral("ZENQ_COMPLETION"), QStringLiteral(ZENQ_COMPLETION_SCRIPT));
    const ProgramRun run = runProgram(QStringLiteral("bash"),
                                      QStringList { "--norc", "--noprofile", "-c", script, "bash", zenqtest::zenqToolPath() } + words,
                                      withScript);
    if (run.exitCode != 0)
        return { QStringLiteral("bash failed: ") + run.err };
    QStringList candidates = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    candidates.sort();
    return candidates;
}

} // namespace

class BashCompletionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void completes_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected"); // sorted
        QTest::newRow("command") << QStringList { "sa" } << QStringList { "samples" };
        QTest::newRow("commands of a letter") << QStringList { "s" }
                                              << QStringList { "samples", "send", "server", "settings", "soap" };
        QTest::newRow("hidden command") << QStringList { "__" } << QStringList {};
        QTest::newRow("global option") << QStringList { "--v" } << QStringList { "--version" };
        QTest::newRow("option of a command") << QStringList { "trace", "--lo" } << QStringList { "--location" };
        QTest::newRow("options of a command") << QStringList { "samples", "list", "--" }
                                              << QStringList { "--help", "--similar-only" };
        QTest::newRow("fixed values") << QStringList { "trace", "--location", "" } << QStringList { "-1", "0", "1" };
        QTest::newRow("fixed values after a short form") << QStringList { "apps", "tree", "-f", "" }
                                                         << QStringList { "json", "text", "tsv" };
        QTest::newRow("verbs") << QStringList { "tests", "" } << QStringList { "list", "run" };
        QTest::newRow("verbs after an option") << QStringList { "config", "--overwrite", "sa" } << QStringList { "save", "save-as" };
        QTest::newRow("service") << QStringList { "samples", "list", "Or" } << QStringList { "Orders", "OrdersArchive" };
        QTest::newRow("service to run a test of") << QStringList { "tests", "run", "Rep" } << QStringList { "ReportServer", "Reporting" };
        QTest::newRow("test name: nothing to offer") << QStringList { "tests", "run", "Orders", "" } << QStringList {};
        QTest::newRow("a word that is no verb") << QStringList { "samples", "lsit", "" } << QStringList {};
    }
    void completes()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        DemoInstallation demo;
        QVERIFY2(demo.installed(), qPrintable(demo.error()));
        QCOMPARE(completions(words, demo.environment()), expected);
    }

    // Service names come from the installation; one that is no installation offers none and stays untouched.
    void servicesOnlyFromAnInstallation()
    {
        QTemporaryDir dir;
        const QString typo = dir.filePath(QStringLiteral("typo"));
        QCOMPARE(completions({ QStringLiteral("tests"), QStringLiteral("list"), QString() }, environmentWithRoot(typo)), QStringList());
        QCOMPARE(completions({ QStringLiteral("tes") }, environmentWithRoot(typo)), QStringList { QStringLiteral("tests") });
        QVERIFY(!QFileInfo::exists(typo));
    }
};

ZENQ_TEST_CLASS(BashCompletionTest);
#include "BashCompletionTest.moc"
