// The main window's "Tools and Applications" program submenus: filled once from the installation at
// creation, the web data submenu hidden while empty, and a click starting the entry's file.
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/widgets/ZenqAccessKeys.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTest>

namespace {

// Creates the directory if needed, writes the content and adds owner execute permission, so the
// menu code sees a runnable program. A failing QVERIFY here returns only from this helper, and the
// calling test goes on.
void createFile(const QString &directory, const QString &name, const QByteArray &content = {})
{
    QVERIFY(JMakeDir(directory));
    QFile file(directory + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

// Collects the captions of the named submenu in menu order. Each caption is passed through
// ZenqPlainCaption, so the tests compare plain text.
QStringList captionsOf(const TZenqConsole_MainForm &form, const char *submenu)
{
    QStringList captions;
    for (const QAction *item : form.menuItem(QLatin1String(submenu))->menu()->actions())
        captions << ZenqPlainCaption(item->text());
    return captions;
}

} // namespace

class ToolsAndApplicationsMenuTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void submenusFilledOnceAtCreationAndClickStarts()
    {
        // The Viewer script writes into this file when it runs, so the file's existence shows that
        // clicking the menu entry started the program.
        const QString record = ZenqGetRootDir() + QStringLiteral("/clicked.txt");
        // One program is placed in each kind of directory. The expected captions show the rules:
        // "Viewer.EXE" is listed as "Viewer" with its extension dropped, while "Backup.vbs" under
        // the external directory keeps its extension.
        createFile(ZenqGetApplicationsBinDir(), QStringLiteral("Viewer.EXE"),
                   "#!/bin/sh\necho clicked > '" + record.toLocal8Bit() + "'\n");
        createFile(ZenqGetApplicationsExternalBinDir(), QStringLiteral("Backup.vbs"));
        // Of the two framework files, only "Deploy" is expected in the submenu, so "Robocopy.exe"
        // must not be listed.
        createFile(ZenqGetFrameworkBinDir(), QStringLiteral("Robocopy.exe"));
        createFile(ZenqGetFrameworkBinDir(), QStringLiteral("Deploy.bat"));
        // The scripted interface must exist before the form, because it counts the wait cursors
        // the click shows.
        ScopedScriptedUserInterface ui;
        TZenqConsole_MainForm form;

        QCOMPARE(captionsOf(form, "MENUApplications"), QStringList { QStringLiteral("Viewer") });
        QCOMPARE(captionsOf(form, "MENUApplicationsExternal"), QStringList { QStringLiteral("Backup.vbs") });
        QCOMPARE(captionsOf(form, "MENUFramework"), QStringList { QStringLiteral("Deploy") });
        // The test expects the data 2 on the framework entry; whatever reads that data relies on
        // the value.
        QCOMPARE(form.menuItem(QStringLiteral("MENUFramework"))->menu()->actions().first()->data().toInt(), 2);
        QVERIFY(form.menuItem(QStringLiteral("MENUApplications"))->isVisible());
        // Nothing was placed in the web data directory, so its submenu has no entries and must
        // stay hidden.
        QVERIFY(!form.menuItem(QStringLiteral("MENUWWW_Data"))->isVisible());

        // A program added after the form exists is not picked up, because the submenus are filled
        // only when the window is created.
        createFile(ZenqGetApplicationsBinDir(), QStringLiteral("Later.EXE"));
        QCOMPARE(captionsOf(form, "MENUApplications").size(), 1); // only a new window sees it

        // Triggering the entry must show exactly one wait cursor and take it down again, so
        // waitDepth returns to zero.
        const int cursorsBefore = ui->waitCursorsShown;
        form.menuItem(QStringLiteral("MENUApplications"))->menu()->actions().first()->trigger();
        QCOMPARE(ui->waitCursorsShown, cursorsBefore + 1);
        QCOMPARE(ui->waitDepth, 0);
        // QTRY_VERIFY polls for the record file, because the started program runs on its own and
        // may finish after trigger() returns.
        QTRY_VERIFY(QFile::exists(record));
    }

    void webDataSubmenuShownWithAProgram()
    {
        createFile(ZenqGetApplicationsWWW_DataDir(), QStringLiteral("Publish.EXE"));
        ScopedScriptedUserInterface ui;
        TZenqConsole_MainForm form;
        QVERIFY(form.menuItem(QStringLiteral("MENUWWW_Data"))->isVisible());
        QCOMPARE(captionsOf(form, "MENUWWW_Data"), QStringList { QStringLiteral("Publish") });
    }
};

ZENQ_TEST_CLASS(ToolsAndApplicationsMenuTest);
#include "ToolsAndApplicationsMenuTest.moc"
