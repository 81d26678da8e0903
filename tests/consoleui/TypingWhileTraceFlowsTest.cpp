// Typing into the console's fields while trace lines arrive: keys go through the window's own key
// path (the platform hands them to whatever has the focus), so a line that moves the focus shows as
// lost or misplaced characters.
#include "support/ApplicationsConfiguration.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/TraceConsole.h"
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace zenqtest;

namespace {

constexpr int linesPerSecond = 300;

// Hands the form single lines at a steady rate, as "WM_ZenqConsoleOutput" does, from its own event loop.
class LineFeed
{
public:
    explicit LineFeed(TZenqConsole_MainForm &form) : m_form(form)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { feed(); });
        m_clock.start();
        m_timer.start();
    }
    qint64 fed() const { return m_fed; }

private:
    void feed()
    {
        // Catches up after a late tick, so the rate holds on a loaded machine too.
        for (const qint64 due = m_clock.elapsed() * linesPerSecond / 1000; m_fed < due; ++m_fed)
            m_form.console().processor().ProcessTraceLine(QStringLiteral("abcdefghijkl arriving line %1").arg(m_fed),
                                                          0);
    }
    TZenqConsole_MainForm &m_form;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_fed = 0;
};

// Types `text` one key at a time into the focused widget of `window`, letting lines arrive between keys.
bool typeWhileLinesArrive(QWindow *window, const LineFeed &feed, const QString &text)
{
    for (const QChar c : text) {
        const qint64 before = feed.fed();
        if (!QTest::qWaitFor([&] { return feed.fed() >= before + 3; }, 10000))
            return false;
        QTest::keyClick(window, c.toLatin1());
    }
    return true;
}

} // namespace

class TypingWhileTraceFlowsTest : public QObject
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

    // Every character reaches the bar's field in order; Ctrl+A then selects the field's text, not trace
    // lines, and Space replaces it instead of reaching a button of the bar.
    void barFieldKeepsEveryKey_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<bool>("paused");
        QTest::newRow("filter bar, following") << "filter" << false;
        QTest::newRow("filter bar, paused") << "filter" << true;
        QTest::newRow("find bar, following") << "find" << false;
    }
    void barFieldKeepsEveryKey()
    {
        QFETCH(QString, bar);
        QFETCH(bool, paused);
        TZenqConsole_MainForm form;
        form.resize(700, 500);
        form.show();
        form.activateWindow(); // under X without a window manager nothing else activates it
        QVERIFY(QTest::qWaitForWindowActive(&form));
        TraceView &view = *form.traceWindow();
        for (int i = 0; i < 500; ++i)
            form.console().processor().ProcessTraceLine(QStringLiteral("abcdefghijkl earlier line %1").arg(i), 0);
        if (paused) {
            view.verticalScrollBar()->setValue(0);
            QVERIFY(!view.isFollowingEnd());
        }
        QWindow *window = form.windowHandle();
        view.setFocus();
        if (bar == QLatin1String("filter"))
            QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        else
            QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        auto *field = view.findChild<QLineEdit *>(bar == QLatin1String("filter") ? QStringLiteral("filterText")
                                                                                 : QStringLiteral("findText"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());

        const QString typed = QStringLiteral("abcdefghijkl");
        LineFeed feed(form);
        QVERIFY2(typeWhileLinesArrive(window, feed, typed), "no lines arrived");
        QCOMPARE(field->text(), typed);
        QCOMPARE(view.isFollowingEnd(), !paused);

        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field->selectedText(), typed);
        QVERIFY(!view.hasSelection());
        QVERIFY(typeWhileLinesArrive(window, feed, QStringLiteral(" ")));
        QVERIFY(field->parentWidget()->isVisible());
        QCOMPARE(field->text(), QStringLiteral(" "));
    }
};

ZENQ_TEST_CLASS(TypingWhileTraceFlowsTest);
#include "TypingWhileTraceFlowsTest.moc"
