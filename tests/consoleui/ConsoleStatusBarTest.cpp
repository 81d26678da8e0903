// The main window's status bar: the lines the view shows (under a filter "N of M"), whether it follows new
// lines or trace is off (and how many lines went meanwhile), and what the last command did, for the
// commands that show nothing else.
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/ConsoleMessageIntake.h"
#include "console/TraceConsole.h"
#include "console/widgets/ConsoleStatusBar.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"

#include <QAction>
#include <QLocale>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTime>

using namespace zenqtest;

namespace {

// Appends each line with a default style.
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
    // Each test gets a new scripted user interface, starts without a settings file, has the trace
    // directory created, and has an applications configuration with TraceSettingsWithDate 0.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeApplicationsConfiguration(QStringLiteral("   <TraceSettingsWithDate Value=\"0\"/>\r\n"));
    }
    void cleanup() { ui.reset(); }

    // The status bar must be the window's own QStatusBar and must lie entirely below the trace
    // view.
    void sitsBelowTheViewWithoutCoveringIt()
    {
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ConsoleStatusBar *bar = form.consoleStatusBar();
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(form.statusBar(), bar);
        // Gives the view's rectangle in window coordinates: its origin mapped into the form, plus
        // its size.
        const QRect view(form.traceWindow()->mapTo(&form, QPoint()), form.traceWindow()->size());
        QVERIFY2(!view.intersects(bar->geometry()), "the status bar must not cover the trace view");
        QVERIFY(view.bottom() < bar->geometry().top());
    }

    // In the "filtered" row, "beta" matches both "beta" and "beta again", which gives "2 of 5
    // lines"; "omega" matches none.
    void lineCountFollowsTheViewAndItsFilter_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("shown");
        const QStringList five { "alpha", "beta", "gamma", "beta again", "delta" };
        QTest::newRow("empty view") << QStringList() << QString() << "0 lines";
        QTest::newRow("all lines") << five << QString() << "5 lines";
        QTest::newRow("filtered") << five << "beta"
                                  << "2 of 5 lines";
        QTest::newRow("filter lets nothing through") << five << "omega"
                                                     << "0 of 5 lines";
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
        // The test starts from an empty view, so every count below comes only from the lines
        // appended here.
        view.clear();
        appendLines(view, lines);
        // QTRY_COMPARE waits, because the count follows the view's own refresh and not each
        // append.
        QTRY_COMPARE(bar->linesText(), QStringLiteral("%1 lines").arg(lines.size())); // with the view's own refresh
        if (!filter.isEmpty()) {
            TraceFilter::Pattern pattern;
            pattern.text = filter;
            // setFilter reports whether the pattern was accepted.
            QVERIFY(view.setFilter(pattern, nullptr));
        }
        QCOMPARE(bar->linesText(), shown);
        // Under a filter, the added line contains the filter text so it passes; for example "beta
        // once more" turns "2 of 5" into "3 of 6 lines".
        appendLines(view, { filter.isEmpty() ? QStringLiteral("one more") : filter + QStringLiteral(" once more") });
        // Flushing makes the view take the appended line at once, so the count can be compared
        // without waiting.
        view.flushDisplay();
        const int total = int(lines.size()) + 1;
        QCOMPARE(bar->linesText(),
                 filter.isEmpty() ? QStringLiteral("%1 lines").arg(total)
                                  : QStringLiteral("%1 of %2 lines").arg(view.shownLineCount()).arg(total));
        // An empty pattern removes the filter, so the text goes back to the plain total.
        QVERIFY(view.setFilter({}, nullptr));
        QCOMPARE(bar->linesText(), QStringLiteral("%1 lines").arg(total));
        // Clearing the display through its menu item must reset the count to zero.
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
        // 500 lines are enough to need scrolling, which the check on the scroll bar's maximum
        // confirms.
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("line %1").arg(i);
        appendLines(view, lines);
        view.flushDisplay();
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
        QScrollBar *vertical = view.verticalScrollBar();
        QVERIFY(vertical->maximum() > 0);
        // Scrolling to the top stops following.
        vertical->setValue(0);
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        // A line that arrives while paused leaves the pause in place but is still counted, giving
        // 501.
        appendLines(view, { QStringLiteral("arrives while paused") });
        view.flushDisplay();
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        QCOMPARE(bar->linesText(), QStringLiteral("501 lines"));
        // Scrolling back to the bottom resumes following, and stopping halfway pauses it again.
        vertical->setValue(vertical->maximum());
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
        vertical->setValue(vertical->maximum() / 2);
        QCOMPARE(bar->followText(), QStringLiteral("Paused"));
        // Clearing the display brings the state back to following.
        form.menuItem(QStringLiteral("MENUClearDisplay"))->trigger();
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
    }

    // Lines that "Trace on" unchecked drops, from messages or from hand-over files, are counted in the status
    // bar, which says that trace is off instead of the follow state; an empty line that is ignored anyway and
    // a console command are no dropped trace.
    void traceOffIsSaidWithTheLinesDropped_data()
    {
        QTest::addColumn<bool>("storedOff"); // else switched off with the menu item
        QTest::addColumn<bool>("handOver");  // else single lines, as messages bring them
        QTest::newRow("single lines, switched off") << false << false;
        QTest::newRow("hand-over file, switched off") << false << true;
        QTest::newRow("hand-over file, stored off") << true << true;
    }
    void traceOffIsSaidWithTheLinesDropped()
    {
        QFETCH(bool, storedOff);
        QFETCH(bool, handOver);
        // The default locale is set to US English so the count reads "1,234"; the scope guard puts
        // the previous default back when the test ends.
        const QLocale locale;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(locale); });
        // With TraceOn stored as 0 before the window is built, the window starts with trace off.
        if (storedOff)
            JSetRegistryInt(ZenqConsoleRegistryKey, QStringLiteral("TraceOn"), 0);
        TZenqConsole_MainForm form;
        form.show();
        ConsoleStatusBar *bar = form.consoleStatusBar();
        QAction *traceOn = form.menuItem(QStringLiteral("MENUTraceOn"));
        QCOMPARE(bar->followText(), storedOff ? QStringLiteral("Trace is off") : QStringLiteral("Following"));
        // The dropped-lines text is empty while trace is on and present when trace starts off.
        QVERIFY(bar->droppedText().isEmpty() != storedOff);
        // The menu item toggles trace, so here it switches trace off.
        if (!storedOff)
            traceOn->trigger();
        QCOMPARE(bar->followText(), QStringLiteral("Trace is off"));
        QCOMPARE(bar->droppedText(), QStringLiteral("0 lines dropped while trace is off"));

        QStringList lines;
        for (int i = 0; i < 1234; ++i)
            lines << QStringLiteral("dropped line %1").arg(i);
        // 1236 lines go in, but the empty line and the console command are not counted, so the
        // expected count stays 1,234.
        lines << QString() << QStringLiteral("xC:no such command");
        const QString handOverFile = ZenqHandOverFileName(TraceLocationApplications);
        if (handOver) {
            QFile file(handOverFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The hand-over file holds the lines as UTF-8 ending in CRLF and is read in one call.
            file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
            file.close();
            form.console().reader().ReadTraceHandOver(TraceLocationApplications);
        } else {
            for (const QString &line : lines)
                form.console().processor().ProcessTraceLine(line, TraceLocationApplications);
        }
        // Waits, because the count is updated after the lines have been handled.
        QTRY_COMPARE(bar->droppedText(), QStringLiteral("1,234 lines dropped while trace is off"));
        // The hand-over file must be gone once it has been read.
        QVERIFY(!QFile::exists(handOverFile));
        QCOMPARE(form.traceWindow()->lineCount(), 0);
        form.console().traceFiles().flush();
        // After a flush the trace file is still empty, so nothing was written to it while trace
        // was off.
        QCOMPARE(QFileInfo(form.console().traceFiles().traceFileName(TraceLocationApplications)).size(), 0);

        // A single message line while trace is off raises the count by one, to 1,235.
        form.console().processor().ProcessTraceLine(QStringLiteral("one more"), TraceLocationApplications);
        QTRY_COMPARE(bar->droppedText(), QStringLiteral("1,235 lines dropped while trace is off"));
        // Switching trace on brings back the follow state, clears the dropped-lines text, and lets
        // lines reach the view again.
        traceOn->trigger();
        QCOMPARE(bar->followText(), QStringLiteral("Following"));
        QVERIFY(bar->droppedText().isEmpty());
        form.console().processor().ProcessTraceLine(QStringLiteral("shown"), TraceLocationApplications);
        QCOMPARE(form.traceWindow()->lineCount(), 1);
        // Switching trace off again restarts the count from 0, and one dropped line uses the
        // singular "line".
        traceOn->trigger();
        QCOMPARE(bar->droppedText(), QStringLiteral("0 lines dropped while trace is off"));
        form.console().processor().ProcessTraceLine(QStringLiteral("after"), TraceLocationApplications);
        QTRY_COMPARE(bar->droppedText(), QStringLiteral("1 line dropped while trace is off"));
    }

    void commandsSayWhatTheyDid_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("answers"); // what the user types into the command's input box
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("asked"); // how the command's question, answered Yes, begins; empty: none
        QTest::newRow("clear cache") << "MENUClearCache" << QStringList() << "Cache cleared" << QString();
        QTest::newRow("with-item") << "MENUWithDate" << QStringList() << "\"With Date\" on sent to all programs"
                                   << QString();
        QTest::newRow("clear copied user databases")
            << "MENUClearUserDB" << QStringList() << "0 copied user databases removed" << QString();
        QTest::newRow("clear display") << "MENUClearDisplay" << QStringList() << "Display cleared" << QString();
        QTest::newRow("default settings") << "MENUDefaultSettings" << QStringList() << "Default settings restored"
                                          << "Restore the default settings?";
        // An answer of "0" means the display keeps every line, as the next row shows.
        QTest::newRow("keep at most N lines")
            << "MENUKeepAtMostLines" << QStringList { "500" } << "The display keeps at most 500 lines" << QString();
        QTest::newRow("keep every line") << "MENUKeepAtMostLines" << QStringList { "0" }
                                         << "The display keeps every line" << QString();
        QTest::newRow("global hot keys on")
            << "MENUGlobalHotKeys" << QStringList() << "Hot keys work on the whole desktop" << QString();
        // Setting an address while forwarding is off reports that trace is not forwarded.
        QTest::newRow("syslog address while forwarding is off")
            << "MENUSyslogAddress" << QStringList { "udp://127.0.0.1:9" } << "Trace not forwarded to syslog"
            << QString();
        QTest::newRow("forward to syslog")
            << "MENUForwardToSyslog" << QStringList() << "Trace forwarded to syslog at unix:/dev/log" << QString();
        QTest::newRow("save configuration as") << "MENUSaveConfigurationAs" << QStringList { "evening" }
                                               << "Configuration saved as 'evening'" << QString();
    }
    void commandsSayWhatTheyDid()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, answers);
        QFETCH(QString, result);
        QFETCH(QString, asked);
        (*ui)->inputAnswers = answers;
        (*ui)->messageAnswer = JMessageResult::Yes;
        TZenqConsole_MainForm form;
        form.show();
        QVERIFY(form.consoleStatusBar()->resultText().isEmpty());
        form.menuItem(item)->trigger();
        const QString shown = form.consoleStatusBar()->resultText();
        // The result reads as a time, two spaces, then the text, for example "14:03:22  Cache
        // cleared"; its first 8 characters must parse as HH:mm:ss.
        QVERIFY2(shown.endsWith(QStringLiteral("  ") + result), qPrintable(shown));
        QVERIFY2(QTime::fromString(shown.left(8), QStringLiteral("HH:mm:ss")).isValid(), "stamped with the time");
        // Only commands with a question in the data may show a message, and exactly one; all the
        // others show none.
        QCOMPARE((*ui)->messages.size(), asked.isEmpty() ? 0 : 1);
        if (!asked.isEmpty())
            QVERIFY2((*ui)->messages.first().startsWith(asked), qPrintable((*ui)->messages.first()));
    }

    void clearCacheWhileCompilingSaysItWasNotCleared()
    {
        TZenqConsole_MainForm form;
        form.show();
        // While compiling is flagged, clearing the cache does nothing: no progress text is shown,
        // and the result says the cache was not cleared.
        form.console().intake().setCompiling(true);
        form.menuItem(QStringLiteral("MENUClearCache"))->trigger();
        QVERIFY((*ui)->progressTexts.isEmpty());
        QVERIFY2(form.consoleStatusBar()->resultText().contains(QStringLiteral("Cache not cleared")),
                 qPrintable(form.consoleStatusBar()->resultText()));
    }
};

ZENQ_TEST_CLASS(ConsoleStatusBarTest);
#include "ConsoleStatusBarTest.moc"
