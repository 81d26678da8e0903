// The bottom edge of the console and of the service manager: no stray control inside the windows, and
// under X11 no resize handle asked of the window manager, whose bar with grips along the bottom edge looks
// like a scroll bar cut to a sliver. Also what the window manager is told the service manager belongs to.
#include "../servicemanager/ServiceManagerTestSupport.h"
#include "support/TestMain.h"

#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "platform/gui/WindowFrame.h"
#include "servicemanager/widgets/ZenqServiceManager_Form.h"

#include <QAction>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace {

// What covers the bottom rows of `window` and should not: a size grip, a splitter handle, a scroll bar
// with nothing to scroll, or any widget outside the panels that belong there. One line per finding.
QStringList strayAtTheBottom(QWidget *window, const QList<QWidget *> &bottomPanels)
{
    QStringList found;
    for (int y = window->height() - 3; y < window->height(); ++y) {
        for (int x = 0; x < window->width(); ++x) {
            QWidget *child = window->childAt(x, y);
            if (!child)
                continue;
            QString problem;
            const auto *bar = qobject_cast<QScrollBar *>(child);
            if (qobject_cast<QSizeGrip *>(child) || qobject_cast<QSplitterHandle *>(child))
                problem = QStringLiteral("a handle");
            else if (bar && bar->maximum() <= bar->minimum())
                problem = QStringLiteral("a scroll bar with nothing to scroll");
            else if (std::none_of(bottomPanels.begin(), bottomPanels.end(),
                                  [child](QWidget *panel) { return panel == child || panel->isAncestorOf(child); }))
                problem = QStringLiteral("outside the bottom panels");
            if (problem.isEmpty())
                continue;
            const QString line =
                QStringLiteral("%1 '%2' at the bottom: %3")
                    .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName(), problem);
            if (!found.contains(line))
                found << line;
        }
    }
    return found;
}

// The console and its service manager, shown.
struct BothWindows
{
    BothWindows()
    {
        console.setServiceManagerFactory([](QWidget *owner) { return ShowServiceManager(false, {}, owner); });
        console.show();
        console.menuItem(QStringLiteral("MENUServiceManager"))->trigger();
        serviceManager = qobject_cast<TZenqServiceManager_Form *>(console.serviceManager());
    }
    ~BothWindows() { delete serviceManager.data(); }
    BothWindows(const BothWindows &) = delete;
    BothWindows &operator=(const BothWindows &) = delete;

    TZenqConsole_MainForm console;
    QPointer<TZenqServiceManager_Form> serviceManager;
};

bool underX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

class WindowFrameTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nothingStrayAlongTheBottomEdge_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("smallest");
        QTest::newRow("console as opened") << "console" << false;
        QTest::newRow("console at its smallest") << "console" << true;
        QTest::newRow("service manager as opened") << "service manager" << false;
        QTest::newRow("service manager at its smallest") << "service manager" << true;
    }
    void nothingStrayAlongTheBottomEdge()
    {
        QFETCH(QString, window);
        QFETCH(bool, smallest);
        ZENQ_FRESH_DEMO(demo);
        BothWindows windows;
        QVERIFY(windows.serviceManager);
        QWidget *shown = window == QLatin1String("console") ? static_cast<QWidget *>(&windows.console)
                                                            : static_cast<QWidget *>(windows.serviceManager);
        QList<QWidget *> bottomPanels;
        for (QStatusBar *bar : shown->findChildren<QStatusBar *>())
            if (bar->window() == shown) // not the one of a window it owns
                bottomPanels << bar;
        if (shown == &windows.console)
            bottomPanels << windows.console.traceWindow();
        if (smallest)
            shown->resize(1, 1); // the layout keeps what it needs
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCoreApplication::processEvents();
        const QStringList stray = strayAtTheBottom(shown, bottomPanels);
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1String("; "))));
    }

    // The window manager's own part of the frame: X11 only, run under Xvfb with a window manager
    // (QT_QPA_PLATFORM=xcb); the flags change of "Stay on top" makes Qt write the request anew.
    void noResizeHandleAskedOfTheWindowManager_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("afterStayOnTopChange");
        QTest::newRow("console") << "console" << false;
        QTest::newRow("console after 'Stay on top' changed") << "console" << true;
        QTest::newRow("service manager") << "service manager" << false;
    }
    void noResizeHandleAskedOfTheWindowManager()
    {
        QFETCH(QString, window);
        QFETCH(bool, afterStayOnTopChange);
        if (!underX11())
            QSKIP("the window manager's frame needs X11: run this class with QT_QPA_PLATFORM=xcb under Xvfb");
        ZENQ_FRESH_DEMO(demo);
        BothWindows windows;
        QVERIFY(windows.serviceManager);
        QWidget *shown = window == QLatin1String("console") ? static_cast<QWidget *>(&windows.console)
                                                            : static_cast<QWidget *>(windows.serviceManager);
        if (afterStayOnTopChange) {
            QAction *stayOnTop = windows.console.menuItem(QStringLiteral("MENUStayOnTop"));
            stayOnTop->trigger();
            QCOMPARE(windows.console.windowFlags().testFlag(Qt::WindowStaysOnTopHint), stayOnTop->isChecked());
        }
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QCOMPARE(platform::asksForResizeHandle(shown->windowHandle()), std::optional<bool>(false));
        QVERIFY2(shown->windowFlags().testFlag(Qt::WindowMaximizeButtonHint)
                     && shown->windowFlags().testFlag(Qt::WindowMinimizeButtonHint),
                 "the window can still be maximised and minimised");
    }

    void windowManagerKnowsTheServiceManagerBelongsToTheConsole()
    {
        if (!underX11())
            QSKIP("WM_TRANSIENT_FOR needs X11: run this class with QT_QPA_PLATFORM=xcb under Xvfb");
        ZENQ_FRESH_DEMO(demo);
        BothWindows windows;
        QVERIFY(windows.serviceManager);
        QVERIFY(QTest::qWaitForWindowExposed(windows.serviceManager));
        QCOMPARE(platform::transientForWindow(windows.serviceManager->windowHandle()),
                 std::optional<quintptr>(windows.console.windowHandle()->winId()));
    }
};

ZENQ_TEST_CLASS(WindowFrameTest);
#include "WindowFrameTest.moc"
