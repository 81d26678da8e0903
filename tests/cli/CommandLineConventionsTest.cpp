// Both programs' command lines as people expect them: the usual option spellings, one-line usage errors
// with exit 2, help that fits an 80-column terminal, and --version.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString handOverText(int location)
{
    QFile file(ZenqHandOverFileName(location));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ZenqDecodeText(file.readAll(), ZenqLoadHonourBom | ZenqLoadDefaultUtf8 | ZenqLoadGuessUtf16);
}

// The command names of `zenq --help`: the first word of each line of its command list.
QStringList listedCommands(const QString &help)
{
    QStringList commands;
    // Takes everything after the first "\nCommands:\n" up to the next blank line; only lines
    // indented by exactly two spaces start a command, since deeper-indented lines carry on the
    // text of the line before. For example, "  trace  Append a line" gives "trace".
    const QString list = help.section(QStringLiteral("\nCommands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &line : list.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("  ")) && line.at(2) != QLatin1Char(' '))
            commands << line.mid(2).section(QLatin1Char(' '), 0, 0);
    return commands;
}

} // namespace

// Each slot ending in _data fills the rows that QtTest feeds, one at a time through QFETCH, to the
// slot of the same name without the suffix.
class CommandLineConventionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the arguments, the location whose hand-over file must receive the text, and
    // the text expected there. In the short form, "-1" is taken as the value of -l, not as an
    // option. After "--", "--location" and "-h" are plain text, joined with a space.
    void optionsAreSpelledTheUsualWays_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("location");
        QTest::addColumn<QString>("line");
        QTest::newRow("--name value") << QStringList { "trace", "--location", "1", "separate" } << 1 << "separate";
        QTest::newRow("--name=value") << QStringList { "trace", "--location=1", "joined" } << 1 << "joined";
        QTest::newRow("short form") << QStringList { "trace", "-l", "-1", "short" } << -1 << "short";
        QTest::newRow("option after the text") << QStringList { "trace", "after", "--location=0" } << 0 << "after";
        QTest::newRow("-- ends the options")
            << QStringList { "trace", "-l", "0", "--", "--location", "-h" } << 0 << "--location -h";
    }
    void optionsAreSpelledTheUsualWays()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, location);
        QFETCH(QString, line);
        // Removing the file first means any match below can only come from this run.
        QFile::remove(ZenqHandOverFileName(location));
        const ProgramRun run = runZenq(arguments);
        // Standard error is shown on failure, so a usage error explains itself.
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The traced text must appear as a whole line ending in CR LF, not merely as a substring
        // of a longer line.
        QVERIFY2(handOverText(location).contains(line + QStringLiteral("\r\n")), qPrintable(handOverText(location)));
    }

    // Each row names the program, its arguments, the exact first line of standard error and the
    // hint line that must follow it.
    void usageErrorsAreOneLineAndExitTwo_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message"); // the whole first line of standard error
        QTest::addColumn<QString>("hint");
        const QString zenq = zenqtest::zenqToolPath();
        const QString console = zenqtest::zenqConsolePath();
        QTest::newRow("unknown option") << zenq << QStringList { "trace", "--nope", "x" }
                                        << "zenq trace: unknown option '--nope'"
                                        << "Try 'zenq trace --help'.";
        QTest::newRow("unknown short option")
            << zenq << QStringList { "trace", "-q", "x" } << "zenq trace: unknown option '-q'"
            << "Try 'zenq trace --help'.";
        QTest::newRow("value not among the choices") << zenq << QStringList { "trace", "--location=5", "x" }
                                                     << "zenq trace: --location takes 1, 0 or -1, not '5'"
                                                     << "Try 'zenq trace --help'.";
        // The option stands last with nothing after it. So "x" is not taken as its value, and the
        // error names the LOCATION placeholder.
        QTest::newRow("missing value") << zenq << QStringList { "trace", "x", "--location" }
                                       << "zenq trace: a LOCATION must follow --location"
                                       << "Try 'zenq trace --help'.";
        // "--raw" is a switch, so even a harmless-looking "=yes" is refused.
        QTest::newRow("value for a switch")
            << zenq << QStringList { "trace", "--raw=yes" } << "zenq trace: unexpected value after '--raw'"
            << "Try 'zenq trace --help'.";
        QTest::newRow("missing argument") << zenq << QStringList { "load" } << "zenq load: how many lines? (COUNT)"
                                          << "Try 'zenq load --help'.";
        QTest::newRow("unknown command") << zenq << QStringList { "nosuch" } << "zenq: unknown command 'nosuch'"
                                         << "Try 'zenq --help'.";
        // An option before any command is judged by the top-level parser, so the message and hint
        // name plain "zenq".
        QTest::newRow("unknown option before the command")
            << zenq << QStringList { "--nope", "paths" } << "zenq: unknown option '--nope'"
            << "Try 'zenq --help'.";
        QTest::newRow("unknown path name")
            << zenq << QStringList { "paths", "NOPE" } << "zenq paths: no path named 'NOPE' (see 'zenq paths')"
            << "Try 'zenq paths --help'.";
        QTest::newRow("console: unknown option")
            << console << QStringList { "--nope" } << "zenq-console: unknown option '--nope'"
            << "Try 'zenq-console --help'.";
        QTest::newRow("console: argument")
            << console << QStringList { "trace.txt" } << "zenq-console: unexpected argument 'trace.txt'"
            << "Try 'zenq-console --help'.";
        // The headless-only options --once and --color are refused without --headless, as the next
        // rows show.
        QTest::newRow("console: headless option without --headless")
            << console << QStringList { "--once" } << "zenq-console: --once needs --headless"
            << "Try 'zenq-console --help'.";
        // Valid options before the wrong one do not hide it: the error names "--plian" itself.
        QTest::newRow("console: wrong option after --headless")
            << console << QStringList { "--headless", "--grep=a", "--plian" }
            << "zenq-console: unknown option '--plian'"
            << "Try 'zenq-console --help'.";
        QTest::newRow("console: Qt option without its value")
            << console << QStringList { "-style" } << "zenq-console: a STYLE must follow -style"
            << "Try 'zenq-console --help'.";
        QTest::newRow("console: colour not among the choices")
            << console << QStringList { "--headless", "--color=blue" }
            << "zenq-console: --color takes auto, always or never, not 'blue'"
            << "Try 'zenq-console --help'.";
        QTest::newRow("console: colour without --headless")
            << console << QStringList { "--color=always" } << "zenq-console: --color needs --headless"
            << "Try 'zenq-console --help'.";
        // Each option is valid on its own; only the pair is refused.
        QTest::newRow("console: --plain against --color=always")
            << console << QStringList { "--headless", "--plain", "--color=always" }
            << "zenq-console: --plain and --color=always contradict each other"
            << "Try 'zenq-console --help'.";
    }
    // A console that took a wrong option for a window would not end here: the window stays open.
    void usageErrorsAreOneLineAndExitTwo()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(QString, hint);
        // Standard error must hold exactly two lines, message then hint, with nothing else.
        // Standard output must stay empty, so help text is not printed as a side effect.
        const ProgramRun run = runProgram(program, arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, message + QLatin1Char('\n') + hint + QLatin1Char('\n'));
        QCOMPARE(run.out, QString());
    }

    void versionIsTheProjectVersion_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("zenq") << zenqtest::zenqToolPath() << "zenq";
        // The console must answer --version and exit without opening its window, or runProgram
        // would not return with code 0.
        QTest::newRow("zenq-console, without opening the window") << zenqtest::zenqConsolePath() << "zenq-console";
    }
    void versionIsTheProjectVersion()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        const ProgramRun run = runProgram(program, { QStringLiteral("--version") });
        QCOMPARE(run.exitCode, 0);
        // ZENQ_VERSION is a build-time macro, so the expected text is "zenq <version>\n" with a
        // single newline.
        QCOMPARE(run.out, QStringLiteral("%1 %2\n").arg(name, QStringLiteral(ZENQ_VERSION)));
    }

    // Qt's standard options are no usage error, in each of Qt's spellings, and their values are not taken for
    // arguments of ours.
    void qtOptionsAreAccepted_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("-style STYLE") << QStringList { "-style", "Fusion" };
        QTest::newRow("-style=STYLE") << QStringList { "-style=Fusion" };
        QTest::newRow("--style STYLE") << QStringList { "--style", "Fusion" };
        QTest::newRow("-stylesheet FILE") << QStringList { "-stylesheet", "trace.qss" };
        QTest::newRow("-platform NAME") << QStringList { "-platform", "offscreen" };
        QTest::newRow("-platformtheme THEME") << QStringList { "-platformtheme", "gtk3" };
        QTest::newRow("-reverse") << QStringList { "-reverse" };
        QTest::newRow("-qwindowgeometry") << QStringList { "-qwindowgeometry", "640x400+10+10" };
        QTest::newRow("-qwindowtitle") << QStringList { "-qwindowtitle", "console" };
        QTest::newRow("-session") << QStringList { "-session", "1234" };
        QTest::newRow("-widgetcount") << QStringList { "-widgetcount" };
        QTest::newRow("X11: -display -geometry -title -name")
            << QStringList { "-display", ":0", "-geometry", "640x400", "-title", "console", "-name", "zenq" };
        // Qt options mixed with the console's own headless options must still be accepted.
        QTest::newRow("with --headless") << QStringList { "--headless", "-style", "Fusion", "--plain" };
    }
    void qtOptionsAreAccepted()
    {
        QFETCH(QStringList, arguments);
        // Appending --version makes a correctly parsed console print its version and exit. If a Qt
        // option's value such as "Fusion" were taken as an argument, the run would end with exit 2
        // instead.
        const ProgramRun run =
            runProgram(zenqtest::zenqConsolePath(), arguments + QStringList { QStringLiteral("--version") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("zenq-console %1\n").arg(QStringLiteral(ZENQ_VERSION)));
    }

    // The window runs with them: Qt takes them out before the console reads its own, and --help names them.
    void windowStartsWithQtOptions()
    {
        // The help must list a "Qt options:" section, and each named entry must sit at the
        // two-space indent with its value placeholder.
        const ProgramRun help = runProgram(zenqtest::zenqConsolePath(), { QStringLiteral("--help") });
        for (const char *named : { "\nQt options:\n", "  -style STYLE ", "  -qwindowgeometry WxH+X+Y ", "  -reverse " })
            QVERIFY2(help.out.contains(QLatin1String(named)), qPrintable(help.out));
        // The style sheet is written to a temporary directory so that -stylesheet names a file
        // that really exists and has content.
        QTemporaryDir directory;
        QFile styleSheet(directory.filePath(QStringLiteral("trace.qss")));
        QVERIFY(styleSheet.open(QIODevice::WriteOnly));
        styleSheet.write("QMainWindow { background: white; }\n");
        styleSheet.close();
        QProcess console;
        // "-platform offscreen" lets the window start without a display, while the other Qt
        // options are still applied.
        console.start(zenqtest::zenqConsolePath(),
                      { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style=Fusion"),
                        QStringLiteral("-stylesheet"), styleSheet.fileName(), QStringLiteral("-reverse"),
                        QStringLiteral("-qwindowgeometry"), QStringLiteral("640x400+10+10") });
        QVERIFY(console.waitForStarted());
        // An answer comes from the running event loop: the window is up and SIGTERM is handled.
        const QDeadlineTimer enough(120000); // a bound against a hang, not a speed check
        // The loop keeps asking the console to show itself until a send succeeds, the console
        // exits or 120 s pass. waitForFinished(100) serves as a 100 ms pause that returns early if
        // the console ends.
        while (
            console.state() == QProcess::Running && !enough.hasExpired()
            && runZenq({ QStringLiteral("send"), QStringLiteral("ZenqConsoleShow"), QStringLiteral("--wait") }).exitCode
                != 0)
            console.waitForFinished(100);
        // If the console died before answering, its standard error is printed as the reason.
        QVERIFY2(console.state() == QProcess::Running, console.readAllStandardError().constData());
        console.terminate(); // SIGTERM ends the console as closing its window does
        QVERIFY(console.waitForFinished(30000));
        // A normal exit with code 0 shows that SIGTERM was handled by the program rather than
        // killing it.
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.exitCode(), 0);
    }

    // Every help of both programs, in every way it is asked for, fits 80 columns; wrapped lines are indented.
    void everyHelpFitsEightyColumns()
    {
        const ProgramRun overview = runZenq({ QStringLiteral("--help") });
        QCOMPARE(overview.exitCode, 0);
        // Only commands listed in the overview get their own help checked below, so a command
        // missing from the list would escape that check.
        const QStringList commands = listedCommands(overview.out);
        for (const char *command : { "trace", "samples", "tests", "settings", "paths", "apps", "demo" })
            QVERIFY2(commands.contains(QLatin1String(command)), qPrintable(overview.out));
        // "__complete" exists for completion and must stay out of the list people read.
        QVERIFY2(!commands.contains(QStringLiteral("__complete")), qPrintable(overview.out));
        // The "hand-over file" entry must be indented two spaces, followed by one or more spaces,
        // then its description.
        QVERIFY2(
            overview.out.contains(QRegularExpression(QStringLiteral("\n  hand-over file +The file a framework program "
                                                                    "appends its trace lines to"))),
            qPrintable(overview.out));
        // The overview, "zenq help" and the console's help are checked here, along with the --help
        // and -h forms for every listed command.
        QList<QPair<QString, ProgramRun>> helps { { QStringLiteral("zenq --help"), overview },
                                                  { QStringLiteral("zenq help"), runZenq({ QStringLiteral("help") }) },
                                                  { QStringLiteral("zenq-console --help"),
                                                    runProgram(zenqtest::zenqConsolePath(),
                                                               { QStringLiteral("--help") }) } };
        for (const QString &command : commands) {
            helps.append(
                { QStringLiteral("zenq %1 --help").arg(command), runZenq({ command, QStringLiteral("--help") }) });
            helps.append({ QStringLiteral("zenq %1 -h").arg(command), runZenq({ command, QStringLiteral("-h") }) });
        }
        for (const auto &[asked, run] : helps) {
            QVERIFY2(run.exitCode == 0, qPrintable(asked + QStringLiteral(": ") + run.err));
            bool inList = false;
            for (const QString &line : run.out.split(QLatin1Char('\n'))) {
                // QString::size counts UTF-16 code units, which this check treats as terminal
                // columns.
                QVERIFY2(line.size() <= 80,
                         qPrintable(QStringLiteral("%1: %2 columns: %3").arg(asked).arg(line.size()).arg(line)));
                // In the lists of commands, options and words, a line that goes on the line before is indented.
                static const QRegularExpression listTitle(QStringLiteral("^[A-Z][A-Za-z ]*:$"));
                // A title opens a list and a blank line closes it. Inside a list, every line must
                // start with two spaces. For example, after "Commands:", a wrapped line "appends
                // to" without indent fails.
                if (listTitle.match(line).hasMatch())
                    inList = true;
                else if (line.isEmpty())
                    inList = false;
                else if (inList)
                    QVERIFY2(line.startsWith(QLatin1String("  ")), qPrintable(asked + QStringLiteral(": ") + line));
            }
            // Only per-command helps such as "zenq trace -h" qualify here; the overview and the
            // console's help are left out.
            if (asked.startsWith(QLatin1String("zenq ")) && asked != QLatin1String("zenq help")
                && asked != QLatin1String("zenq --help")) {
                // section(' ', 0, 1) keeps the first two words, so for "zenq trace -h" the help
                // must begin with "Usage: zenq trace [OPTIONS]".
                QVERIFY2(run.out.startsWith(
                             QStringLiteral("Usage: %1 [OPTIONS]").arg(asked.section(QLatin1Char(' '), 0, 1))),
                         qPrintable(run.out));
                // The Example section's first line must be indented two spaces and contain "zenq "
                // followed by a non-space character.
                static const QRegularExpression example(QStringLiteral("\nExample:\n  .*zenq \\S"));
                QVERIFY2(example.match(run.out).hasMatch(), qPrintable(asked + run.out));
            }
        }
    }

    // The help of a command says of each option its argument, its meaning and its default.
    void commandHelpExplainsEachOption()
    {
        const ProgramRun run = runZenq({ QStringLiteral("trace"), QStringLiteral("--help") });
        QCOMPARE(run.exitCode, 0);
        // Only the text after the "Options:" heading is searched, so matches in the usage line or
        // the description do not count.
        const QString options = run.out.section(QStringLiteral("\nOptions:\n"), 1);
        QVERIFY2(options.contains(
                     QRegularExpression(QStringLiteral("\n?  -l, --location LOCATION +The trace location: 1 "))),
                 qPrintable(run.out));
        // \s+ lets the default's sentence wrap between "framework" and "programs", matching a
        // newline plus the continuation indent.
        QVERIFY2(
            options.contains(QRegularExpression(QStringLiteral("Default: the location framework\\s+programs use\\."))),
            qPrintable(run.out));
        QVERIFY2(options.contains(QRegularExpression(QStringLiteral("  -e, --encoding ENCODING +The encoding"))),
                 qPrintable(run.out));
        // A long-only option is indented six spaces, the width of "  -l, ", so that its name lines
        // up with the long names of options that have a short form.
        QVERIFY2(options.contains(QRegularExpression(QStringLiteral("      --raw +Append standard input's bytes"))),
                 qPrintable(run.out));
        // Asking for help is never refused, whatever else is on the line.
        QCOMPARE(runZenq({ QStringLiteral("trace"), QStringLiteral("--location=9"), QStringLiteral("--help") }).out,
                 run.out);
        // Putting help before the command, or using the help command, gives the same text as "zenq
        // trace --help".
        QCOMPARE(runZenq({ QStringLiteral("--help"), QStringLiteral("trace") }).out, run.out);
        QCOMPARE(runZenq({ QStringLiteral("help"), QStringLiteral("trace") }).out, run.out);
    }
};

ZENQ_TEST_CLASS(CommandLineConventionsTest);
#include "CommandLineConventionsTest.moc"
