// The windows show an unreadable configuration file in their error display: once per file version,
// and never from inside the reader (which may run on a worker thread or hold a cache lock).
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "tools/ConsoleErrors.h"

#include <QCoreApplication>
#include <QTest>

class UnreadableFilesDisplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shownOnceFromTheEventLoop()
    {
        zenqtest::TestEnvironment environment;
        ScopedScriptedUserInterface ui;
        QObject window;
        ZenqTellUnreadableFilesInWindows(&window);
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenq"));
        JMakeDir(ZenqGetApplicationsBinDir());
        QVERIFY(
            JSaveToFileS(file, QStringLiteral("<Zenq><TraceSettingsWithTime Value=\"1\">"), ZenqEncodingUtf8, false));
        ZenqConfigCacheClear();

        ZenqTraceSettingsWithTime();
        ZenqTraceSettingsWithDate();
        QVERIFY(ui->messages.isEmpty());
        QCoreApplication::sendPostedEvents(&window);
        ZenqStopTellingUnreadableFilesInWindows();
        QCOMPARE(ui->messages.size(), 1);
        QVERIFY2(ui->messages.first().contains(file), qPrintable(ui->messages.first()));
    }
};

ZENQ_TEST_CLASS(UnreadableFilesDisplayTest);
#include "UnreadableFilesDisplayTest.moc"
