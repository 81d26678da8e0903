// The bash completion script as bash runs it: sourced, with the line and the word under the cursor as bash
// gives them while the user presses Tab, and the candidates it leaves in COMPREPLY; service names that a
// shell would run or split, through the function and through readline in an interactive bash.
#include "CliTestSupport.h"
#include "support/TestMain.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs the completion as bash does while the user presses Tab: the script sourced, COMP_LINE and
// COMP_POINT set to the line up to the cursor, and _zenq called with the end of the line that readline
// replaces (`replaced`, its "$2"). COMP_WORDS is split at blanks only (bash also splits at ':' and '=');
// the script reads nothing from it but the program. `after` runs next, with COMPREPLY as left.
ProgramRun completeLine(const QString &typed, const QString &replaced, const QString &after,
                        const QProcessEnvironment &environment, const QString &workingDirectory = {})
{
    const QString script = QStringLiteral("source \"$ZENQ_COMPLETION\" || exit 9\n"
                                          "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
                                          "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
                                          "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                                          "COMP_WORDS[0]=$1; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                          "_zenq \"$1\" \"$3\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n")
        + after;
    QProcessEnvironment withScript = environment;
    withScript.insert(QStringLiteral("ZENQ_COMPLETION"), QStringLiteral(ZENQ_COMPLETION_SCRIPT));
    return runProgram(QStringLiteral("bash"),
                      { QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"), script,
                        QStringLiteral("bash"), zenqtest::zenqToolPath(), typed, replaced },
                      withScript, {}, workingDirectory);
}

// COMPREPLY for the words of a line; the cursor is on the last word.
QStringList completions(const QStringList &words, const QProcessEnvironment &environment)
{
    const ProgramRun run = completeLine(QStringLiteral("zenq ") + words.join(QLatin1Char(' ')), words.last(),
                                        QStringLiteral("printf '%s\\n' \"${COMPREPLY[@]}\"\n"), environment);
    if (run.exitCode != 0)
        return { QStringLiteral("bash failed: ") + run.err };
    QStringList candidates = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    candidates.sort();
    return candidates;
}

// Service names made of what a shell runs, splits, globs or expands.
const QStringList hostileNames { QStringLiteral("$(touch PWNED)"),  QStringLiteral("`touch PWNED`"),
                                 QStringLiteral("x;touch PWNED"),   QStringLiteral("My Service"),
                                 QStringLiteral("it's \"quoted\""), QStringLiteral("quote'"),
                                 QStringLiteral("star*"),           QStringLiteral("-dash"),
                                 QStringLiteral("new\nline"),       QStringLiteral("tab\tand\x1b[2Jescape"),
                                 QStringLiteral("a:b=c"),           QStringLiteral("bang!$HOME") };

// An installation whose applications directory holds only the hostile names, and an empty directory to
// run the shells in, where a name that gets run leaves PWNED.
class HostileInstallation
{
public:
    HostileInstallation()
    {
        const QString bin = m_dir.filePath(QStringLiteral("root/Applications/Bin"));
        m_ready = QDir().mkpath(bin) && QDir().mkpath(workingDirectory());
        for (const QString &name : hostileNames) {
            QFile file(bin + QLatin1Char('/') + name + QStringLiteral(".Zenq"));
            m_ready = m_ready && file.open(QIODevice::WriteOnly);
        }
    }
    bool ready() const { return m_ready; }
    QProcessEnvironment environment() const { return environmentWithRoot(m_dir.filePath(QStringLiteral("root"))); }
    QString workingDirectory() const { return m_dir.filePath(QStringLiteral("cwd")); }
    bool somethingRan() const { return QFileInfo::exists(workingDirectory() + QStringLiteral("/PWNED")); }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

// The arguments bash reads from a command line, by a bash that runs nothing of them but their expansions
// (where a wrongly quoted name would run).
QStringList argumentsOf(const QString &line, const QString &workingDirectory)
{
    const ProgramRun run =
        runProgram(QStringLiteral("bash"),
                   { QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"),
                     QStringLiteral("eval \"set -- $1\" && printf '%s\\0' \"$@\""), QStringLiteral("bash"), line },
                   QProcessEnvironment::systemEnvironment(), {}, workingDirectory);
    if (run.exitCode != 0)
        return { QStringLiteral("bash failed: ") + run.err };
    QStringList arguments = run.out.split(QChar(0));
    arguments.removeLast();
    return arguments;
}

// An interactive bash on a pseudo-terminal with the completion script, as a user has it: Tab goes
// through readline, and Ctrl-T (bound here) saves the line being edited without running it.
class InteractiveBash
{
public:
    InteractiveBash(const QProcessEnvironment &environment, const QString &workingDirectory)
    {
        if (!m_bin.isValid() || !QFile::link(zenqtest::zenqToolPath(), m_bin.filePath(QStringLiteral("zenq"))))
            return;
        QProcessEnvironment shellEnvironment = environment;
        shellEnvironment.insert(QStringLiteral("PATH"),
                                m_bin.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        shellEnvironment.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        shellEnvironment.insert(QStringLiteral("INPUTRC"), QStringLiteral("/dev/null"));
        shellEnvironment.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
        shellEnvironment.insert(QStringLiteral("ZENQ_COMPLETION"), QStringLiteral(ZENQ_COMPLETION_SCRIPT));
        shellEnvironment.insert(QStringLiteral("SAVED_LINE"), m_bin.filePath(QStringLiteral("line")));
        std::vector<QByteArray> strings;
        for (const QString &entry : shellEnvironment.toStringList())
            strings.push_back(entry.toLocal8Bit());
        std::vector<char *> variables;
        variables.reserve(strings.size() + 1);
        for (QByteArray &entry : strings)
            variables.push_back(entry.data());
        variables.push_back(nullptr);
        QByteArray bash = QStandardPaths::findExecutable(QStringLiteral("bash")).toLocal8Bit();
        const QByteArray directory = workingDirectory.toLocal8Bit();
        m_pid = forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            char norc[] = "--norc", noprofile[] = "--noprofile", interactive[] = "-i";
            char *arguments[] = { bash.data(), norc, noprofile, interactive, nullptr };
            if (chdir(directory.constData()) == 0)
                execve(bash.constData(), arguments, variables.data());
            _exit(127);
        }
        // The markers are printed in two pieces so that the echo of the typed command does not hold them;
        // the prompt after the first shows that readline has the terminal again.
        m_ready = m_pid > 0
            && type("PS1='$ '; source \"$ZENQ_COMPLETION\"; "
                    "bind -x '\"\\C-t\": printf \"%s\" \"$READLINE_LINE\" >\"$SAVED_LINE\"; echo LINE\"\"-SAVED'; "
                    "echo READY\"\"-NOW\n",
                    "READY-NOW\r\n$ ");
    }
    ~InteractiveBash()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0)
            close(m_terminal);
    }
    bool ready() const { return m_ready; }

    // The line after typing `text` and Tab (once per shell); empty with the screen's text in *screen when
    // bash did not answer within a minute.
    QString completed(const QString &text, QString *screen)
    {
        if (!type(text.toUtf8() + "\t\x14", "LINE-SAVED")) {
            *screen = QString::fromUtf8(m_screen);
            return {};
        }
        QFile saved(m_bin.filePath(QStringLiteral("line")));
        return saved.open(QIODevice::ReadOnly) ? QString::fromUtf8(saved.readAll()) : QString();
    }

private:
    // Writes the keys, then reads the screen until `marker` appears on it anew.
    bool type(const QByteArray &keys, const QByteArray &marker)
    {
        const qsizetype seen = m_screen.count(marker);
        if (write(m_terminal, keys.constData(), size_t(keys.size())) != keys.size())
            return false;
        QDeadlineTimer deadline(60000);
        while (m_screen.count(marker) == seen) {
            pollfd terminal { m_terminal, POLLIN, 0 };
            if (poll(&terminal, 1, int(deadline.remainingTime())) <= 0)
                return false;
            char buffer[4096];
            const ssize_t got = read(m_terminal, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            m_screen.append(buffer, got);
        }
        return true;
    }

    QTemporaryDir m_bin;
    int m_terminal = -1;
    pid_t m_pid = -1;
    bool m_ready = false;
    QByteArray m_screen;
};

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
        QTest::newRow("commands of a letter")
            << QStringList { "s" } << QStringList { "samples", "send", "server", "settings", "soap" };
        QTest::newRow("hidden command") << QStringList { "__" } << QStringList {};
        QTest::newRow("global option") << QStringList { "--v" } << QStringList { "--version" };
        QTest::newRow("option of a command") << QStringList { "trace", "--lo" } << QStringList { "--location" };
        QTest::newRow("options of a command")
            << QStringList { "samples", "list", "--" } << QStringList { "--help", "--similar-only" };
        QTest::newRow("fixed values") << QStringList { "trace", "--location", "" } << QStringList { "-1", "0", "1" };
        QTest::newRow("fixed values after a short form")
            << QStringList { "apps", "tree", "-f", "" } << QStringList { "json", "text", "tsv" };
        QTest::newRow("verbs") << QStringList { "tests", "" } << QStringList { "list", "run" };
        QTest::newRow("verbs after an option")
            << QStringList { "config", "--overwrite", "sa" } << QStringList { "save", "save-as" };
        QTest::newRow("service") << QStringList { "samples", "list", "Or" }
                                 << QStringList { "Orders", "OrdersArchive" };
        QTest::newRow("service to run a test of")
            << QStringList { "tests", "run", "Rep" } << QStringList { "ReportServer", "Reporting" };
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
        QCOMPARE(completions({ QStringLiteral("tests"), QStringLiteral("list"), QString() }, environmentWithRoot(typo)),
                 QStringList());
        QCOMPARE(completions({ QStringLiteral("tes") }, environmentWithRoot(typo)),
                 QStringList { QStringLiteral("tests") });
        QVERIFY(!QFileInfo::exists(typo));
    }

    // Tab never runs what a name holds, and each word offered, once readline has put it in the line
    // (replacing `replaced`, and closing an open quote with `closing` unless the word ends in it), is
    // read by bash as exactly the name.
    void hostileNamesAreOfferedNeverRun_data()
    {
        QTest::addColumn<QString>("typed"); // after "zenq samples list "
        QTest::addColumn<QString>("replaced");
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QStringList>("names");
        QStringList withoutDash = hostileNames;
        withoutDash.removeOne(QStringLiteral("-dash"));
        QTest::newRow("every name; a leading '-' only after '--'")
            << QString() << QString() << QString() << withoutDash;
        QTest::newRow("every name after '--'") << QStringLiteral("-- ") << QString() << QString() << hostileNames;
        QTest::newRow("a leading '-' after '--'")
            << QStringLiteral("-- -") << QStringLiteral("-") << QString() << QStringList { QStringLiteral("-dash") };
        QTest::newRow("command substitution") << QStringLiteral("\\$\\(") << QStringLiteral("\\$\\(") << QString()
                                              << QStringList { QStringLiteral("$(touch PWNED)") };
        QTest::newRow("backquotes") << QStringLiteral("\\`") << QStringLiteral("\\`") << QString()
                                    << QStringList { QStringLiteral("`touch PWNED`") };
        QTest::newRow("escaped blank") << QStringLiteral("My\\ S") << QStringLiteral("My\\ S") << QString()
                                       << QStringList { QStringLiteral("My Service") };
        QTest::newRow("in single quotes") << QStringLiteral("'it") << QStringLiteral("it") << QStringLiteral("'")
                                          << QStringList { QStringLiteral("it's \"quoted\"") };
        QTest::newRow("in double quotes, ending in one")
            << QStringLiteral("\"it") << QStringLiteral("it") << QStringLiteral("\"")
            << QStringList { QStringLiteral("it's \"quoted\"") };
        QTest::newRow("in single quotes, ending in one")
            << QStringLiteral("'quo") << QStringLiteral("quo") << QStringLiteral("'")
            << QStringList { QStringLiteral("quote'") };
        QTest::newRow("in $'...'") << QStringLiteral("$'new\\nl") << QStringLiteral("new\\nl") << QStringLiteral("'")
                                   << QStringList { QStringLiteral("new\nline") };
        QTest::newRow("in double quotes, '!'") << QStringLiteral("\"b") << QStringLiteral("b") << QStringLiteral("\"")
                                               << QStringList { QStringLiteral("bang!$HOME") };
        // ":" is one of readline's word-break characters: the word it replaces begins after it.
        QTest::newRow("after a word-break character")
            << QStringLiteral("a:") << QString() << QString() << QStringList { QStringLiteral("a:b=c") };
        QTest::newRow("control characters") << QStringLiteral("tab") << QStringLiteral("tab") << QString()
                                            << QStringList { QStringLiteral("tab\tand\x1b[2Jescape") };
    }
    void hostileNamesAreOfferedNeverRun()
    {
        QFETCH(QString, typed);
        QFETCH(QString, replaced);
        QFETCH(QString, closing);
        QFETCH(QStringList, names);
        HostileInstallation installation;
        QVERIFY(installation.ready());
        const QString line = QStringLiteral("zenq samples list ") + typed;
        const ProgramRun run = completeLine(line, replaced, QStringLiteral("printf '%s\\0' \"${COMPREPLY[@]}\"\n"),
                                            installation.environment(), installation.workingDirectory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!installation.somethingRan());
        QStringList offered = run.out.split(QChar(0));
        offered.removeLast();
        QStringList read;
        for (const QString &word : offered) {
            const QString completed =
                line.chopped(replaced.size()) + word + (word.endsWith(closing) ? QString() : closing);
            QStringList arguments = argumentsOf(completed, installation.workingDirectory());
            QVERIFY(!installation.somethingRan());
            arguments = arguments.mid(3);
            if (arguments.value(0) == QLatin1String("--"))
                arguments.removeFirst();
            QVERIFY2(arguments.size() == 1,
                     qPrintable(word + QStringLiteral(" is read as ") + arguments.join(QLatin1Char('|'))));
            read << arguments.first();
        }
        read.sort();
        names.sort();
        QCOMPARE(read, names);
    }

    // The same through readline in an interactive bash: Tab completes the line, which names the service.
    void tabCompletesTheNameInAnInteractiveShell_data()
    {
        QTest::addColumn<QString>("typed"); // after "zenq samples list "
        QTest::addColumn<QString>("name");
        QTest::newRow("command substitution") << QStringLiteral("\\$") << QStringLiteral("$(touch PWNED)");
        QTest::newRow("escaped '('") << QStringLiteral("\\$\\(t") << QStringLiteral("$(touch PWNED)");
        QTest::newRow("backquotes") << QStringLiteral("\\`") << QStringLiteral("`touch PWNED`");
        QTest::newRow("blank") << QStringLiteral("My") << QStringLiteral("My Service");
        QTest::newRow("in single quotes") << QStringLiteral("'it") << QStringLiteral("it's \"quoted\"");
        QTest::newRow("in double quotes, ending in one") << QStringLiteral("\"it") << QStringLiteral("it's \"quoted\"");
        QTest::newRow("in single quotes, ending in one") << QStringLiteral("'quo") << QStringLiteral("quote'");
        QTest::newRow("in $'...'") << QStringLiteral("$'new") << QStringLiteral("new\nline");
        QTest::newRow("line break") << QStringLiteral("new") << QStringLiteral("new\nline");
        QTest::newRow("after a word-break character") << QStringLiteral("a:") << QStringLiteral("a:b=c");
        QTest::newRow("'!' in double quotes") << QStringLiteral("\"ba") << QStringLiteral("bang!$HOME");
        QTest::newRow("control characters") << QStringLiteral("ta") << QStringLiteral("tab\tand\x1b[2Jescape");
    }
    void tabCompletesTheNameInAnInteractiveShell()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        HostileInstallation installation;
        QVERIFY(installation.ready());
        InteractiveBash bash(installation.environment(), installation.workingDirectory());
        QVERIFY(bash.ready());
        QString screen;
        const QString line = bash.completed(QStringLiteral("zenq samples list ") + typed, &screen);
        QVERIFY2(!line.isEmpty(), qPrintable(screen));
        QVERIFY(!installation.somethingRan());
        QCOMPARE(argumentsOf(line, installation.workingDirectory()),
                 QStringList({ QStringLiteral("zenq"), QStringLiteral("samples"), QStringLiteral("list"), name }));
        QVERIFY(!installation.somethingRan());
    }
};

ZENQ_TEST_CLASS(BashCompletionTest);
#include "BashCompletionTest.moc"
