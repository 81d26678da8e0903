// Output for scripts: `zenq paths NAME` prints the value alone, `zenq paths --shell` prints assignments
// that a POSIX shell evaluates back to exactly the values, `zenq apps tree` prints TSV and JSON too, and
// `zenq settings list` names every setting, the defaults marked.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// NAME=value lines of `zenq paths`, as a map; values may hold '=' but no line break.
QMap<QString, QString> pathLines(const QString &out)
{
    QMap<QString, QString> values;
    // Each line is split at its first '=' only, so "ROOT=/a=b" gives the name "ROOT" and the value
    // "/a=b"; empty lines are skipped, and if a name comes twice, the later line wins.
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return values;
}

// Counts each node together with all of its descendants, found under "children". A node without
// that key gives an empty array and counts as 1, so [{"children":[{},{}]}] gives 3.
int countNodes(const QJsonArray &nodes)
{
    int count = 0;
    for (const QJsonValue node : nodes)
        count += 1 + countNodes(node.toObject().value(QStringLiteral("children")).toArray());
    return count;
}

} // namespace

class ScriptOutputTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathsPrintsOneValue_data()
    {
        QTest::addColumn<QString>("name");
        // "HANDOVER_-1" holds a '-', which the shell form turns into 'M' (see the shell test
        // below).
        for (const char *name : { "ROOT", "TRACEFILE_0", "HANDOVER_-1", "RUNTIME" })
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void pathsPrintsOneValue()
    {
        QFETCH(QString, name);
        // The name must first appear in the full listing, so a name that is not listed fails here
        // and not in the comparison.
        const QMap<QString, QString> all = pathLines(runZenq({ QStringLiteral("paths") }).out);
        QVERIFY(all.contains(name));
        const ProgramRun one = runZenq({ QStringLiteral("paths"), name });
        QCOMPARE(one.exitCode, 0);
        // Asking for one name prints that value and a single line break, with nothing else.
        QCOMPARE(one.out, all.value(name) + QLatin1Char('\n'));
    }

    // Directory names with the characters a shell treats specially come back unchanged through eval.
    void shellAssignmentsEvaluateToTheValues_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::newRow("space") << "my zenq";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("dollar and backquote") << "$HOME`id`$(id)";
        // In C++ escapes, this is the text: say "\n\" with literal backslashes, not a line break.
        QTest::newRow("double quote and backslash") << "say \"\\n\\\"";
        // A real line break, which is why the line-based check at the end is skipped for this row.
        QTest::newRow("line break") << "two\nlines";
        QTest::newRow("quote at both ends") << "'x'";
    }
    void shellAssignmentsEvaluateToTheValues()
    {
        QFETCH(QString, directory);
        QTemporaryDir dir;
        const QString root = dir.filePath(directory);
        // The directory is made inside the temporary one, so it is removed along with it.
        QVERIFY(QDir().mkpath(root));
        const QProcessEnvironment environment = environmentWithRoot(root);
        // Both runs get the same environment, so the plain listing and the shell form describe the
        // same root.
        const ProgramRun paths = runZenq({ QStringLiteral("paths") }, environment);
        QCOMPARE(paths.exitCode, 0);
        const ProgramRun shell = runZenq({ QStringLiteral("paths"), QStringLiteral("--shell") }, environment);
        QCOMPARE(shell.exitCode, 0);
        // The shell prints each variable it got, NUL-terminated, in the order of the assignments.
        QStringList names;
        // Only lines that begin with "ZENQ_" name a variable. A value's line break makes a
        // following line start with the rest of that value ("lines" in that row), and such lines
        // are passed over.
        for (const QString &line : shell.out.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("ZENQ_")))
                names << line.section(QLatin1Char('='), 0, 0);
        // The assignments reach the shell as $1. If eval fails, the script ends with 9, so the
        // exit-code check below catches it.
        QString script = QStringLiteral("eval \"$1\" || exit 9\n");
        for (const QString &name : names)
            script += QStringLiteral("printf '%s\\0' \"$%1\"\n").arg(name);
        const ProgramRun evaluated =
            runProgram(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, QStringLiteral("sh"), shell.out });
        QVERIFY2(evaluated.exitCode == 0, qPrintable(evaluated.err));
        // The last NUL leaves an empty final part, and mid drops it: "a\0b\0" splits into
        // ["a","b",""] and becomes ["a","b"]. KeepEmptyParts keeps a value that is itself empty.
        const QStringList values = evaluated.out.split(QChar(0), Qt::KeepEmptyParts).mid(0, names.size());
        QCOMPARE(values.size(), names.size());
        // The first assignment must be the root itself.
        QCOMPARE(values.first(), root);
        // Every NAME of `zenq paths` (line-based, so only where no line break is in the value).
        if (!directory.contains(QLatin1Char('\n'))) {
            const QMap<QString, QString> expected = pathLines(paths.out);
            // The shell form has exactly as many variables as the plain listing has lines.
            QCOMPARE(names.size(), expected.size());
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                // The shell name adds "ZENQ_" and turns '-' into 'M', so "HANDOVER_-1" becomes
                // ZENQ_HANDOVER_M1.
                const QString shellName =
                    QStringLiteral("ZENQ_") + QString(it.key()).replace(QLatin1Char('-'), QLatin1Char('M'));
                QVERIFY2(names.contains(shellName), qPrintable(shellName));
                // Names and values share their order, so the name's index picks its value.
                QCOMPARE(values.at(names.indexOf(shellName)), it.value());
            }
        }
    }

    // One NAME=VALUE line per setting the console knows, then the other stored values; a setting that is
    // not stored shows its default and, after a tab, "default".
    void settingsListNamesEverySetting_data()
    {
        // Each inner list holds the arguments after `settings set` for one run, and the runs are
        // made in order.
        QTest::addColumn<QList<QStringList>>("settingsSet");
        QTest::addColumn<QStringList>("lines"); // among the output's lines
        // The final printed line must equal this exactly.
        QTest::addColumn<QString>("lastLine");
        // When nothing is stored, every line carries the default marker. TraceConfigurationActual
        // has an empty default, so nothing stands between '=' and the tab.
        QTest::newRow("new installation")
            << QList<QStringList> {}
            << QStringList { "TraceOn=1\tdefault", "TraceWordWrap=0\tdefault", "Panel2=164\tdefault",
                             "TraceConfigurationActual=\tdefault", "TraceZoom=0\tdefault" }
            << "TraceZoom=0\tdefault";
        // Stored values print without the marker, while a setting left alone keeps it.
        QTest::newRow("stored values") << QList<QStringList> { { "TraceMaxDisplayLines", "777" }, { "TraceOn", "0" } }
                                       << QStringList { "TraceMaxDisplayLines=777", "TraceOn=0",
                                                        "TraceWordWrap=0\tdefault" }
                                       << "TraceZoom=0\tdefault";
        // --force stores a name the console does not know. It is printed after every known
        // setting, so it ends the list.
        QTest::newRow("a value the console does not read comes last")
            << QList<QStringList> { { "--force", "ZenqConsole_MainForm", "1,2,300,200,0" } }
            << QStringList { "TraceOn=1\tdefault" } << "ZenqConsole_MainForm=1,2,300,200,0";
    }
    void settingsListNamesEverySetting()
    {
        QFETCH(QList<QStringList>, settingsSet);
        QFETCH(QStringList, lines);
        QFETCH(QString, lastLine);
        QTemporaryDir config;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each row gets a fresh, empty configuration directory, so the settings stored in one row
        // do not show in another.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // Every set must succeed before the list is read; a failing QCOMPARE ends the test here.
        for (const QStringList &setting : settingsSet)
            QCOMPARE(runZenq(QStringList { QStringLiteral("settings"), QStringLiteral("set") } + setting, environment)
                         .exitCode,
                     0);
        const ProgramRun list = runZenq({ QStringLiteral("settings"), QStringLiteral("list") }, environment);
        QCOMPARE(list.exitCode, 0);
        const QStringList printed = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            QVERIFY2(printed.contains(line), qPrintable(list.out));
        QCOMPARE(printed.last(), lastLine);
        // A line is a name of letters, digits and '_', then '=', a value without a tab, and an
        // optional "\tdefault". "Panel2=164\tdefault" matches; a value holding a tab would not.
        static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_]+=[^\t]*(\tdefault)?$"));
        for (const QString &line : printed)
            QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
    }

    void appsTreeFormats()
    {
        DemoInstallation demo;
        QVERIFY2(demo.installed(), qPrintable(demo.error()));
        // The three formats are asked for in three ways: by default, as "--format=text", and with
        // a separate value after "-f" or "--format".
        const ProgramRun text = runZenq({ QStringLiteral("apps"), QStringLiteral("tree") }, demo.environment());
        const ProgramRun explicitText = runZenq(
            { QStringLiteral("apps"), QStringLiteral("tree"), QStringLiteral("--format=text") }, demo.environment());
        const ProgramRun tsv =
            runZenq({ QStringLiteral("apps"), QStringLiteral("tree"), QStringLiteral("-f"), QStringLiteral("tsv") },
                    demo.environment());
        const ProgramRun json = runZenq(
            { QStringLiteral("apps"), QStringLiteral("tree"), QStringLiteral("--format"), QStringLiteral("json") },
            demo.environment());
        QCOMPARE(text.exitCode, 0);
        // Naming the text format explicitly must give the same output as the default.
        QCOMPARE(explicitText.out, text.out);
        QCOMPARE(tsv.exitCode, 0);
        QCOMPARE(json.exitCode, 0);

        // TSV: a title row and one row per node of the text tree, in its order; the depth matches the
        // text's indentation.
        const QStringList textLines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList tsvLines = tsv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The text also begins with a title line, so the two outputs have the same number of
        // lines.
        QCOMPARE(tsvLines.size(), textLines.size());
        const QStringList titles = tsvLines.first().split(QLatin1Char('\t'));
        QCOMPARE(titles.first(), QStringLiteral("Depth"));
        // Text titles leave out the Depth column, so the text's title line starts with the TSV's
        // second title.
        QVERIFY(textLines.first().startsWith(titles.at(1)));
        for (int i = 1; i < tsvLines.size(); ++i) {
            const QStringList cells = tsvLines.at(i).split(QLatin1Char('\t'));
            QCOMPARE(cells.size(), titles.size());
            // Each depth level is two spaces: a row with depth 2 and the name "Orders" must show
            // as "    Orders". The line either stops there or goes on after two spaces with
            // further columns.
            const QString indented = QString(2 * cells.first().toInt(), QLatin1Char(' ')) + cells.at(1);
            QVERIFY2(textLines.at(i).startsWith(indented + QStringLiteral("  ")) || textLines.at(i) == indented,
                     qPrintable(textLines.at(i) + QStringLiteral(" / ") + tsvLines.at(i)));
        }

        // JSON: the same nodes, nested; each with its columns under their titles.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QVERIFY(document.isArray());
        // The nested JSON nodes, counted through "children", match the TSV rows without the title
        // row.
        QCOMPARE(countNodes(document.array()), tsvLines.size() - 1);
        const QJsonObject top = document.array().first().toObject();
        const QStringList firstRow = tsvLines.at(1).split(QLatin1Char('\t'));
        // Column 0 is Depth, which the nesting expresses, so the keys start with the second title.
        for (int column = 1; column < titles.size(); ++column)
            QCOMPARE(top.value(titles.at(column)).toString(), firstRow.at(column));
        // The first top-level node must have children, so the nesting is really used.
        QVERIFY(!top.value(QStringLiteral("children")).toArray().isEmpty());
    }
};

ZENQ_TEST_CLASS(ScriptOutputTest);
#include "ScriptOutputTest.moc"
