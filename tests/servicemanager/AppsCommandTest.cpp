// `zenq apps` as a script sees it: the tree as text, changes reported on standard output, the window's
// message and exit code 1 when a change fails, a question answered only by --yes, and control characters
// of names and comments shown, not sent to the terminal.
#include "ServiceManagerTestSupport.h"
#include "support/HostileXml.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

using Run = ZenqToolRun;

Run zenqApps(const QStringList &arguments)
{
    return runZenqTool(QStringList { QStringLiteral("apps") } + arguments);
}

// The JSON node named `name`, searched through the whole tree; empty when there is none.
QJsonObject findNode(const QJsonArray &nodes, const QString &name)
{
    for (const QJsonValue value : nodes) {
        const QJsonObject node = value.toObject();
        if (node.value(QStringLiteral("Name")).toString() == name)
            return node;
        if (const QJsonObject found = findNode(node.value(QStringLiteral("children")).toArray(), name);
            !found.isEmpty())
            return found;
    }
    return {};
}

bool holdsControlsOtherThan(const QString &text, const QString &allowed)
{
    for (const QChar c : text)
        if ((c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F)) && !allowed.contains(c))
            return true;
    return false;
}

} // namespace

class AppsCommandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void commandsReportWhatTheyChanged()
    {
        ZENQ_FRESH_DEMO(demo);
        Run tree = zenqApps({ QStringLiteral("tree") });
        QCOMPARE(tree.exitCode, 0);
        const QStringList lines = tree.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.value(0).startsWith(QStringLiteral("Name "))
                && lines.value(0).endsWith(QStringLiteral("Projectgroup")));
        QVERIFY(lines.value(1).startsWith(QStringLiteral("ZenqApplications ")));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("  Invoices ")), qPrintable(lines.value(2)));

        const Run used = zenqApps({ QStringLiteral("rename"), QStringLiteral("Orders"), QStringLiteral("Customers") });
        QCOMPARE(used.exitCode, 1);
        QVERIFY2(used.err.startsWith(QStringLiteral("Error: ")), qPrintable(used.err));
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Orders.Zenq"))));

        const Run renamed =
            zenqApps({ QStringLiteral("rename"), QStringLiteral("Orders"), QStringLiteral("Purchases") });
        QCOMPARE(renamed.exitCode, 0);
        QCOMPARE(renamed.out, QStringLiteral("renamed 'Orders' to 'Purchases'\n"));
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Purchases.Zenq"))));

        QCOMPARE(zenqApps({ QStringLiteral("move"), QStringLiteral("Purchases"), QStringLiteral("Reporting") }).out,
                 QStringLiteral("moved 'Purchases' from 'Sales' to 'Reporting'\n"));
        QCOMPARE(zenqApps({ QStringLiteral("delete"), QStringLiteral("Sales") }).exitCode, 1); // not confirmed
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Sales.Zenq"))));
        const Run deleted = zenqApps({ QStringLiteral("delete"), QStringLiteral("Sales"), QStringLiteral("--yes") });
        QCOMPARE(deleted.exitCode, 0);
        QCOMPARE(deleted.out, QStringLiteral("deleted 'Sales' and the 2 applications below it\n"));
        QVERIFY(!JFileExists(FreshDemo::bin(QStringLiteral("Customers.Zenq"))));
        QCOMPARE(zenqApps({ QStringLiteral("delete"), QStringLiteral("Nobody") }).exitCode, 1);
        QCOMPARE(zenqApps({ QStringLiteral("rename"), QStringLiteral("Orders") }).exitCode, 2);
    }

    void unreadableDefinitionIsToldOnceOnStandardError()
    {
        ZENQ_FRESH_DEMO(demo);
        QFile definition(FreshDemo::bin(QStringLiteral("Orders.Zenq")));
        QVERIFY(definition.open(QIODevice::WriteOnly | QIODevice::Truncate));
        definition.write(zenqtest::entityExpansionAttack());
        definition.close();
        const Run tree = zenqApps({ QStringLiteral("tree") });
        QCOMPARE(tree.exitCode, 0);
        QCOMPARE(tree.err.count(QLatin1String("cannot be read")), 1);
        QVERIFY2(tree.err.contains(definition.fileName()), qPrintable(tree.err));
    }

    // What a change reports names the old parent, which comes from the installation: a C1 control
    // character (XML allows those in the child's Parent setting) is shown, not sent.
    void changeReportShowsTheOldParentsName()
    {
        ZENQ_FRESH_DEMO(demo);
        const QString parent = QStringLiteral("Evil") + QChar(0x9B) + QStringLiteral("2J");
        for (const QString &extension : { QStringLiteral(".Zenq"), QStringLiteral(".Zenqc") }) {
            const auto folder = [&extension](const QString &name, const QString &parentName) {
                QFile file(FreshDemo::bin(name + extension));
                return file.open(QIODevice::WriteOnly)
                    && file.write(QStringLiteral("<Zenq>\n<Parent Value=\"%1\"/>\n<IsFolder Value=\"1\"/>\n"
                                                 "<IsRemoveableFromConsole Value=\"1\"/>\n</Zenq>\n")
                                      .arg(parentName + extension)
                                      .toUtf8())
                    > 0;
            };
            QVERIFY(folder(parent, QStringLiteral("ZenqApplications")));
            QVERIFY(folder(QStringLiteral("Child"), parent));
        }
        const Run moved = zenqApps({ QStringLiteral("move"), QStringLiteral("Child"), QStringLiteral("Sales") });
        QCOMPARE(moved.exitCode, 0);
        QCOMPARE(moved.out, QStringLiteral("moved 'Child' from 'EvilM-^[2J' to 'Sales'\n"));
    }

    // A name (a file name) and a comment (from the application file) with escape sequences, CR, tab and
    // line breaks: text shows them in caret notation (TAB kept), TSV keeps one row per node and one field
    // per column, JSON carries them exactly, escaped by its writer.
    void controlCharactersAreShownNotSent_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("tsv") << QStringLiteral("tsv");
        QTest::newRow("json") << QStringLiteral("json");
    }
    void controlCharactersAreShownNotSent()
    {
        QFETCH(QString, format);
        ZENQ_FRESH_DEMO(demo);
        const QString name = QStringLiteral("Evil\x1b]0;owned\x07\x1b[2J");
        const QString comment = QStringLiteral("tab\tcr\rlf\nend");
        QFile definition(FreshDemo::bin(name + QStringLiteral(".Zenq")));
        QVERIFY(definition.open(QIODevice::WriteOnly));
        definition.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Zenq>\n<Parent Value=\"ZenqApplications.Zenq\"/>\n"
            "<Comment Value=\"tab&#9;cr&#13;lf&#10;end\"/>\n<IsService Value=\"1\"/>\n</Zenq>\n");
        definition.close();

        const Run tree = zenqApps({ QStringLiteral("tree"), QStringLiteral("--format"), format });
        QCOMPARE(tree.exitCode, 0);
        const QString shownName = QStringLiteral("Evil^[]0;owned^G^[[2J");
        if (format == QLatin1String("json")) {
            QVERIFY(!holdsControlsOtherThan(tree.out, QStringLiteral("\n")));
            const QJsonObject node = findNode(QJsonDocument::fromJson(tree.out.toUtf8()).array(), name);
            QCOMPARE(node.value(QStringLiteral("Comment")).toString(), comment);
            return;
        }
        const QStringList lines = tree.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto row =
            std::find_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(shownName); });
        QVERIFY2(row != lines.end(), qPrintable(tree.out));
        QVERIFY(!holdsControlsOtherThan(tree.out, QStringLiteral("\n\t")));
        if (format == QLatin1String("text")) {
            QVERIFY2(row->contains(QStringLiteral("tab\tcr^Mlf^Jend")), qPrintable(*row));
        } else {
            const qsizetype fields = lines.first().count(QLatin1Char('\t'));
            for (const QString &line : lines)
                QCOMPARE(line.count(QLatin1Char('\t')), fields);
            const QStringList cells = row->split(QLatin1Char('\t'));
            QCOMPARE(cells.value(1), shownName);
            QCOMPARE(cells.value(3), QStringLiteral("tab cr lf end"));
        }
    }

    // A change that cannot be made fails in the window's words, and the reason follows on a line of its own.
    void failedRenameSaysWhyOnTheNextLine()
    {
        ZENQ_FRESH_DEMO(demo);
        const QString tooLong(250, QLatin1Char('x')); // "….Zenqc" would pass the file system's 255 bytes
        const Run renamed = zenqApps({ QStringLiteral("rename"), QStringLiteral("Customers"), tooLong });
        QCOMPARE(renamed.exitCode, 1);
        QVERIFY2(renamed.err.startsWith(QStringLiteral("Error: An error occurred while renaming Customers\nReason: ")),
                 qPrintable(renamed.err));
        QVERIFY2(renamed.err.count(QLatin1Char('\n')) == 2 && renamed.err.contains(QStringLiteral("255")),
                 qPrintable(renamed.err));
        QVERIFY(JFileExists(FreshDemo::bin(QStringLiteral("Customers.Zenq"))));
    }
};

ZENQ_TEST_CLASS(AppsCommandTest);
#include "AppsCommandTest.moc"
