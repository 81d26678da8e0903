// The main window's status bar: the lines the view shows (under a filter "N of M"), whether it follows new
// lines, and what the last command did, for the commands that show nothing else.
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/ConsoleIntake.h"
#include "console/TraceConsole.h"
#include "console/widgets/ConsoleStatusBar.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"

#include <QAction>
#include <QScrollBar>
#include <QTest>
#include <QTime>

using namespace zenqtest;

namespace {

void appendLines(TraceView &view, const QStringList &lines)
{
    for (const QString &line : lines)
        view.appendTraceLine(line, {});
}

} // namespace

class ConsoleStatusBarTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"));
    }
    void cleanup() { ui.reset(); }

    void sitsBelowTheViewWithoutCoveringIt()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ConsoleStatusBar *bar = form.consoleStatusBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(form.statusBar(), bar);
        const QRect view(form.traceWindow()->mapTo(&form, QPoint()), form.traceWindow()->size());
        QVERIFY2(!view.intersects(bar->geometry()), "the status bar must not cover the trace view");
        QVERIFY(view.bottom() < bar->geometry().top());
    }

    void lineCountFollowsTheViewAndItsFilter_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        const QStringList five { "alpha", "beta", "gamma", "beta again", "delta" };
        QTest::newRow("empty view") << QStringList() << QString() << "0 lines";
        QTest::newRow("all lines") << five << QString() << "5 lines";
        QTest::newRow("filtered") << five << "beta" << "2 of 5 lines";
        QTest::newRow("filter lets nothing through") << five << "omega" << "0 of 5 lines";
    }
    void lineCountFollowsTheViewAndItsFilter()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, filter);
        QFETCH(QString, shown);
        TZenqConsole_MainForm form;
        form.show();
        ConsoleStatusBar *bar = form.consoleStatusBar();
        TraceView &view = *form.traceWindow();
        view.clear();
        appendLines(view, lines);
        QTRY_COMPARE(bar->linesText(), QStringLiteral("%1 lines").arg(lines.size())); // with the view's own refresh
        if (!filter.isEmpty()) {
            TraceFilter::Pattern pattern;
            pattern.text = filter;
            QVERIFY(view.setFilter(pattern, nullptr));
        }
        QCOMPARE(bar->linesText(), shown);
        appendLines(view, { filter.isEmpty() ? QStringLiteral("one more") : filter + QStringLiteral(" once more") });
        view.flushDisplay();
        const int total = int(lines.size()) + 1;
        QCOMPARE(bar->linesText(), filter.isEmpty() ? QStringLiteral("%1 lines").arg(total)
                                                    : QStringLiteral("%1 of %2 lines").arg(view.shownLineCount()).arg(total));
        view.setFilter({}, nullptr);
        QCOMPARE(bar->linesText(), QStringLiteral("%1 lines").arg(total));
        form.menuItem(QStringLiteral("MENUClearDisplay"))->trigger();
        QCOMPARE(bar->linesText(), QStringLiteral("0 lines"));
    }

    void followStateIsShownAsTheUserScrolls()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ConsoleStatusBar *bar = form.consoleStatusBar();
        TraceView &view = *form.traceWindow();
        view.clear();
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("line %1").arg(i);
        appendLines(view, lines);
        view.flushDisplay();
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
        QScrollBar *vertical = view.verticalScrollBar();
        QVERIFY(vertical->maximum() > 0);
        vertical->setValue(0);
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        appendLines(view, { QStringLiteral("arrives while paused") });
        view.flushDisplay();
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        QCOMPARE(bar->linesText(), QStringLiteral("501 lines"));
        vertical->setValue(vertical->maximum());
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
        vertical->setValue(vertical->maximum() / 2);
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        form.menuItem(QStringLiteral("MENUClearDisplay"))->trigger();
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
    }

    void commandsSayWhatTheyDid_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("answers"); // what the user types into the command's input box
        QTest::addColumn<QString>("result");
        QTest::newRow("clear cache") << "MENUClearCache" << QStringList() << "Cache cleared";
        QTest::newRow("with-item") << "MENUWithDate" << QStringList() << "\"With Date\" on sent to all programs";
        QTest::newRow("clear copied user databases") << "MENUClearUserDB" << QStringList()
                                                      << "0 copied user databases removed";
        QTest::newRow("clear display") << "MENUClearDisplay" << QStringList() << "Display cleared";
        QTest::newRow("default settings") << "MENUDefaultSettings" << QStringList() << "Default settings restored";
        QTest::newRow("keep at most N lines") << "MENUKeepAtMostLines" << QStringList { "500" }
                                              << "The display keeps at most 500 lines";
        QTest::newRow("keep every line") << "MENUKeepAtMostLines" << QStringList { "0" } << "The display keeps every line";
        QTest::newRow("global hot keys on") << "MENUGlobalHotKeys" << QStringList()
                                            << "Hot keys work on the whole desktop";
        QTest::newRow("syslog address while forwarding is off")
            << "MENUSyslogAddress" << QStringList { "udp://127.0.0.1:9" } << "Trace not forwarded to syslog";
        QTest::newRow("forward to syslog") << "MENUForwardToSyslog" << QStringList()
                                           << "Trace forwarded to syslog at unix:/dev/log";
        QTest::newRow("save configuration as") << "MENUSaveConfigurationAs" << QStringList { "evening" }
                                               << "Configuration saved as 'evening'";
    }
    void commandsSayWhatTheyDid()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, answers);
        QFETCH(QString, result);
        (*ui)->inputAnswers = answers;
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(form.consoleStatusBar()->resultText().isEmpty());
        form.menuItem(item)->trigger();
        const QString shown = form.consoleStatusBar()->resultText();
        QVERIFY2(shown.endsWith(QStringLiteral("  ") + result), qPrintable(shown));
        QVERIFY2(QTime::fromString(shown.left(8), QStringLiteral("HH:mm:ss")).isValid(), "stamped with the time");
        QVERIFY((*ui)->messages.isEmpty());
    }

    void clearCacheWhileCompilingSaysItWasNotCleared()
    {
        TZenqConsole_MainForm form;
        form.show();
        form.console().intake().setCompiling(true);
        form.menuItem(QStringLiteral("MENUClearCache"))->trigger();
        QVERIFY((*ui)->progressTexts.isEmpty());
        QVERIFY2(form.consoleStatusBar()->resultText().contains(QStringLiteral("Cache not cleared")),
                 qPrintable(form.consoleStatusBar()->resultText()));
    }
};

ZENQ_TEST_CLASS(ConsoleStatusBarTest);
#include "ConsoleStatusBarTest.moc"
