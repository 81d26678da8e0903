// The option submenus of the console window: built from the configurations, the clicks writing the
// files, the rebuild when files change behind the console's back, and a reading error naming the file.
#include "support/ScriptedUserInterface.h"
#include "support/TestMain.h"

#include "console/ConsoleNotifier.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqMenuInfo.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqXmlFile.h"
#include "framework/widgets/ZenqAccessKeys.h"
#include "tools/ZenqOptionMenus.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QTest>

namespace {

// Wraps the elements in a Zenq root, encrypts them with the standard key and level into the
// applications bin directory, which is created first, then clears the cache so the next read sees
// the new file.
void writeConfiguration(const QString &fileName, const QString &elements)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    QVERIFY(JSaveToXMLFile(JMakeFileName(ZenqGetApplicationsBinDir(), fileName),
                           QStringLiteral("<Zenq>\r\n%1</Zenq>\r\n").arg(elements), ZenqStandardCryptKey(),
                           ZenqStandardSecurityLevel(), ZenqXMLFileEncrypted));
    ZenqConfigCacheClear();
}

// The cache is cleared first so the value comes from the file a click has just written; <missing>
// marks an absent element.
QString storedValue(const QString &configuration, const QString &element)
{
    ZenqConfigCacheClear();
    return ZenqFile_ReadSimple(configuration, element, QStringLiteral("<missing>"));
}

// Compares captions without access keys and returns the first match, or null if there is none.
QMenu *submenu(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->menu() && ZenqPlainCaption(action->menu()->title()) == title)
            return action->menu();
    return nullptr;
}

QAction *item(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (ZenqPlainCaption(action->text()) == text)
            return action;
    return nullptr;
}

// "text" for plain items, "[x] text" / "[ ] text" for checkable ones, "-" for separators; as shown, without
// the access keys.
QStringList itemTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator()       ? QStringLiteral("-")
                      : action->isCheckable() ? (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
                          + ZenqPlainCaption(action->text())
                                              : ZenqPlainCaption(action->text()));
    return texts;
}

// Each ConsoleMenu caption carries its options in parentheses, and Values lists the choices. As
// the tests expect: 0;1 makes a checkable item, checked when Value is 1 and shown without the
// trailing colon; Separator puts a line before Server; .. gives a submenu holding a free-input
// item, with the value in brackets as Server [abc], while (host name) appears only in the prompt;
// three values give a submenu whose items come from 0 = off; 1 = on; 2 = full.
const QString globalOptions = QStringLiteral(
    "<TraceSQL Value='1' ConsoleMenu='(ZenqConsole) Trace SQL:' Values='0;1'/>\r\n"
    "<TraceSettingsWithDate Value='0' ConsoleMenu='(ZenqConsole) Trace with date' Values='0;1'/>\r\n"
    "<Server Value='abc' ConsoleMenu='(ZenqConsole;Separator) Server (host name)' Values='..'/>\r\n"
    "<Level Value='1' ConsoleMenu='(ZenqConsole;OS=W2K3) Level: 0 = off; 1 = on; 2 = full' Values='0;1;2'/>\r\n");

} // namespace

class OptionMenusWindowTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<ScopedScriptedUserInterface> ui;

private Q_SLOTS:
    // Every test starts with a fresh scripted interface and no settings file. Global options are
    // in ZenqApplications.Zenqc, Orders has only a Parent element and no menu info, and Invoices
    // has one Printer option for the local options.
    void init()
    {
        ui = std::make_unique<ScopedScriptedUserInterface>();
        QFile::remove(ZenqSettingsFileName());
        JMakeDir(ZenqGetTraceDir(false));
        writeConfiguration(QStringLiteral("ZenqApplications.Zenq"), QString());
        writeConfiguration(QStringLiteral("ZenqApplications.Zenqc"), globalOptions);
        writeConfiguration(QStringLiteral("Orders.Zenq"), QString());
        writeConfiguration(QStringLiteral("Orders.Zenqc"),
                           QStringLiteral("<Parent Value='ZenqApplications.Zenqc'/>\r\n"));
        writeConfiguration(QStringLiteral("Invoices.Zenq"), QString());
        writeConfiguration(
            QStringLiteral("Invoices.Zenqc"),
            QStringLiteral("<Printer Value='pdf' ConsoleMenu='(ZenqConsole) Printer' Values='pdf;paper'/>\r\n"));
    }
    void cleanup() { ui.reset(); }

    void menusShowTheConfigurations()
    {
        TZenqConsole_MainForm form;
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        // Level keeps only the words before the colon; the rest of the caption names its three
        // values.
        QCOMPARE(itemTexts(global),
                 (QStringList { "[x] Trace SQL", "[ ] Trace with date", "-", "Server [abc]", "Level" }));
        QCOMPARE(itemTexts(submenu(global, QStringLiteral("Server [abc]"))), QStringList { ".." });
        QCOMPARE(itemTexts(submenu(global, QStringLiteral("Level"))),
                 (QStringList { "[ ] off", "[x] on", "[ ] full" }));
        // The OS=W2K3 restriction leaves the submenu enabled here.
        QVERIFY2(submenu(global, QStringLiteral("Level"))->menuAction()->isEnabled(),
                 "no Windows version matches here");
        QMenu *local = form.menuItem(QStringLiteral("MENULocalOptions"))->menu();
        // Orders has no ConsoleMenu element, so its submenu exists but stays hidden.
        QVERIFY2(!submenu(local, QStringLiteral("Orders"))->menuAction()->isVisible(), "no menu info: hidden");
        QVERIFY(submenu(local, QStringLiteral("Invoices"))->menuAction()->isVisible());
        // Building the menus showed no message and left the wait depth at zero.
        QVERIFY((*ui)->messages.isEmpty());
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void optionCaptionedDashIsASeparatorLine()
    {
        writeConfiguration(
            QStringLiteral("ZenqApplications.Zenqc"),
            globalOptions
                + QStringLiteral("<Line Value='a' ConsoleMenu='(ZenqConsole) -' Values='a;b'/>\r\n"
                                 "<Archive Value='0' ConsoleMenu='(ZenqConsole) Archive' Values='0;1'/>\r\n"));
        TZenqConsole_MainForm form;
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        QCOMPARE(
            itemTexts(global),
            (QStringList { "[x] Trace SQL", "[ ] Trace with date", "-", "Server [abc]", "Level", "-", "[ ] Archive" }));
        // Index 5 follows Level at 4; the values a;b would otherwise make a submenu, yet no
        // submenu titled - exists.
        QVERIFY2(global->actions().at(5)->isSeparator() && !submenu(global, QStringLiteral("-")),
                 "a line, not an empty submenu");
    }

    void clicksWriteTheFilesAndMoveTheChecks()
    {
        TZenqConsole_MainForm form;
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        // Trace SQL was 1, so one click writes 0 to ZenqApplications and clears the check.
        item(global, QStringLiteral("Trace SQL"))->trigger();
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("TraceSQL")), QStringLiteral("0"));
        QVERIFY(!item(global, QStringLiteral("Trace SQL"))->isChecked());
        // Only trace settings make the notifier skip the change they cause, as the trace-with-date
        // test shows.
        QVERIFY2(!form.notifier().ignoreNextChange(), "not a trace setting");

        QMenu *level = submenu(global, QStringLiteral("Level"));
        // Choosing full writes its value 2 and moves the check away from on, as with radio items.
        item(level, QStringLiteral("full"))->trigger();
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("Level")), QStringLiteral("2"));
        QCOMPARE(itemTexts(level), (QStringList { "[ ] off", "[ ] on", "[x] full" }));
        item(level, QStringLiteral("full"))->trigger(); // choosing the chosen value keeps its check
        QCOMPARE(itemTexts(level), (QStringList { "[ ] off", "[ ] on", "[x] full" }));

        QMenu *invoices =
            submenu(form.menuItem(QStringLiteral("MENULocalOptions"))->menu(), QStringLiteral("Invoices"));
        item(submenu(invoices, QStringLiteral("Printer")), QStringLiteral("paper"))->trigger();
        QCOMPARE(storedValue(QStringLiteral("Invoices"), QStringLiteral("Printer")), QStringLiteral("paper"));
        // The console's own writes renew its snapshot, so they are not later taken for outside
        // changes.
        QVERIFY2(!ZenqFilesChanged(form.optionMenus().snapshot), "the console's own writes renew the snapshot");
        QVERIFY((*ui)->messages.isEmpty());
    }

    void freeInputAsksWithThePreviousInputs()
    {
        TZenqConsole_MainForm form;
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        QAction *input = item(submenu(global, QStringLiteral("Server [abc]")), QStringLiteral(".."));
        // With no answer scripted, the input box is cancelled; its title comes from the top menu,
        // and its prompt is the full caption with a colon.
        input->trigger(); // cancelled: nothing changes
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("Server")), QStringLiteral("abc"));
        QCOMPARE((*ui)->titles, QStringList { "Global Options" });
        QCOMPARE((*ui)->prompts, QStringList { "Server (host name):" });

        (*ui)->inputAnswers = QStringList { QStringLiteral("db1") };
        input->trigger();
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("Server")), QStringLiteral("db1"));
        QVERIFY2(submenu(global, QStringLiteral("Server [db1]")), "the caption shows the new value");
        // The .. item only opens the box and is never left checked.
        QVERIFY(!input->isChecked());
        (*ui)->inputAnswers = QStringList { QStringLiteral("db2") };
        input->trigger();
        // The box offers the earlier answer db1, and the registry keeps the answers newest first,
        // one per line; the cancelled box stored nothing.
        QCOMPARE((*ui)->previousValues, QStringList { "db1" });
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, QStringLiteral("StoredUserInput_Server")),
                 QStringLiteral("db2\ndb1"));
    }

    void freeInputSurvivesARebuildWhileItsBoxIsOpen()
    {
        TZenqConsole_MainForm form;
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        QAction *input = item(submenu(global, QStringLiteral("Server [abc]")), QStringLiteral(".."));
        (*ui)->inputAnswers = QStringList { QStringLiteral("db1") };
        // A parameter change arriving while the user types rebuilds the menus and their entries.
        (*ui)->whileShown = [&form] { form.parametersChanged(); };
        // The hook runs while the box is shown, so the rebuild replaces the entry that opened it,
        // and the answer must still reach both the file and the new menu.
        input->trigger();
        (*ui)->whileShown = nullptr;
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("Server")), QStringLiteral("db1"));
        QVERIFY2(submenu(global, QStringLiteral("Server [db1]")), "the rebuilt menu shows the new value");
        QVERIFY((*ui)->messages.isEmpty());
    }

    void traceSettingSwallowsItsOwnChangeAndTellsEveryone()
    {
        TZenqConsole_MainForm form;
        QAction *withDate =
            item(form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu(), QStringLiteral("Trace with date"));
        // Trace with date flips from 0 to 1.
        withDate->trigger();
        QCOMPARE(storedValue(QStringLiteral("ZenqApplications"), QStringLiteral("TraceSettingsWithDate")),
                 QStringLiteral("1"));
        // The notifier is set to skip the next change, the one this write causes.
        QVERIFY(form.notifier().ignoreNextChange());
        QTRY_VERIFY(form.menuItem(QStringLiteral("MENUWithDate"))->isChecked()); // the console hears the broadcast
    }

    void openingTheConsoleMenuRebuildsOnlyAfterOutsideChanges()
    {
        TZenqConsole_MainForm form;
        QMenu *console = form.findChild<QMenu *>(QStringLiteral("MENUConsole"));
        QVERIFY(console);
        QMenu *global = form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu();
        item(global, QStringLiteral("Trace SQL"))->setChecked(false); // marks a menu that was not rebuilt
        emit console->aboutToShow();
        // Nothing changed outside, so opening the console menu kept the menus and the mark
        // remains.
        QVERIFY(!item(global, QStringLiteral("Trace SQL"))->isChecked());

        bool missing = false;
        // Changes Level to 2 in the file directly, as another program would.
        QVERIFY(JChangeXMLFileEx(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc")),
                                 ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), QStringLiteral("Level"),
                                 QStringLiteral("2"), &missing));
        // The files now differ from the snapshot, so opening rebuilds: Trace SQL is checked again
        // from its stored 1, and Level shows full.
        emit console->aboutToShow();
        QVERIFY(item(global, QStringLiteral("Trace SQL"))->isChecked());
        QCOMPARE(itemTexts(submenu(global, QStringLiteral("Level"))),
                 (QStringList { "[ ] off", "[ ] on", "[x] full" }));
    }

    void aReadingErrorNamesTheConfiguration()
    {
        QFile damaged(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Invoices.Zenqc")));
        // Truncates Invoices.Zenqc and leaves an unclosed element, so it cannot be parsed.
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<Zenq><Printer Value='pdf'");
        damaged.close();
        // Clearing the cache makes the form read the damaged file.
        ZenqConfigCacheClear();
        TZenqConsole_MainForm form;
        // There is exactly one message, naming the configuration without its extension, with two
        // CRLFs before the details.
        QCOMPARE((*ui)->messages.size(), 1);
        QVERIFY2((*ui)->messages.first().startsWith(QStringLiteral("Error while reading Invoices:\r\n\r\n")),
                 qPrintable((*ui)->messages.first()));
        QVERIFY2(!item(form.menuItem(QStringLiteral("MENUGlobalOptions"))->menu(), QStringLiteral("Trace SQL"))
                      ->text()
                      .isEmpty(),
                 "what was read before stays in the menus");
        // The wait depth returns to zero on the error path too.
        QCOMPARE((*ui)->waitDepth, 0);
    }

    void aFailedRebuildLeavesNoItemOfAnotherSetting()
    {
        // Adds a framework configuration, so a third top menu has an item.
        writeConfiguration(
            QStringLiteral("ZenqFramework.Zenqc"),
            QStringLiteral("<FrameworkTrace Value='0' ConsoleMenu='(ZenqConsole) Framework trace' Values='0;1'/>\r\n"));
        TZenqConsole_MainForm form;
        QMenu *framework = form.menuItem(QStringLiteral("MENUFrameworkOptions"))->menu();
        QVERIFY(item(framework, QStringLiteral("Framework trace")));
        // The numbering moves on (one entry more), then a later configuration cannot be read.
        writeConfiguration(
            QStringLiteral("Invoices.Zenqc"),
            QStringLiteral("<Printer Value='pdf' ConsoleMenu='(ZenqConsole) Printer' Values='pdf;paper'/>\r\n"
                           "<Copies Value='0' ConsoleMenu='(ZenqConsole) Two copies' Values='0;1'/>\r\n"));
        // Orders becomes unreadable after the numbering has moved on, so the rebuild fails
        // partway.
        QFile damaged(JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenqc")));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("<Zenq><Broken Value='1'");
        damaged.close();
        ZenqConfigCacheClear();
        form.RebuildOptionMenus(false);
        // The failed rebuild reports exactly one message.
        QCOMPARE((*ui)->messages.size(), 1);
        // Every item left stands for the entry of its own configuration and caption.
        QList<QAction *> actions;
        // Collects the items of all three top menus.
        for (const char *name : { "MENUGlobalOptions", "MENULocalOptions", "MENUFrameworkOptions" })
            actions << form.menuItem(QLatin1String(name))->menu()->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) { // grows with the submenus' items
            QAction *action = actions.at(i);
            if (action->menu())
                actions << action->menu()->actions();
            // The data value is the id of the item's entry in the option menu info.
            const int tag = action->data().toInt();
            // Items without a tag and lines have no entry to check.
            if (tag == 0 || action->isSeparator())
                continue;
            const XmlMenuInfo *entry = FindViaID(form.optionMenus().menuInfo, tag);
            // Every tag must still lead to an entry.
            QVERIFY2(entry, qPrintable(action->text()));
            if (action->property("zenqOptionCaption").isValid())
                continue; // a value item: its text is the value's caption
            // For Server [abc] the word is Server, which the entry's caption must start with; an
            // item still holding a number from before the rebuild would point at another setting
            // and fail here.
            const QString firstWord = ZenqPlainCaption(action->text()).section(QLatin1Char(' '), 0, 0);
            QVERIFY2(entry->caption.startsWith(firstWord),
                     qPrintable(action->text() + QStringLiteral(" -> ") + entry->caption));
        }
    }
};

ZENQ_TEST_CLASS(OptionMenusWindowTest);
#include "OptionMenusWindowTest.moc"
