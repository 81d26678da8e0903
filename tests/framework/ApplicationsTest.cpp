// The applications of an installation: the name tree container, the flat and the hierarchical name
// lists (orphans and cycles included), the project-groups tree and the standard properties.
#include "support/TestMain.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqEasyTree.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqXmlFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString bin(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), file);
}

QString projectGroup(const QString &file)
{
    return JMakeFileName(ZenqGetApplicationsProjectGroupsDir(), file);
}

// Creates the file's directory first, then wraps the given elements in a Zenq root element after
// an XML declaration, all with CRLF line ends. It saves them with the standard key and security
// level in the given format, plain by default. Empty elements give a root with no children. A
// failing QVERIFY returns only from this helper, and the failure is still recorded for the running
// test.
void writeConfiguration(const QString &file, const QString &elements, int type = ZenqXMLFilePlain)
{
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n%1</Zenq>\r\n").arg(elements);
    QVERIFY(JSaveToXMLFile(file, text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), type));
}

// Builds one self-closing element that carries its text in a Value attribute. The value is
// escaped, so text such as "Ines & Co" stays valid XML.
QString element(const QString &name, const QString &value)
{
    return QStringLiteral("   <%1 Value=\"%2\"/>\r\n").arg(name, ZenqXmlEscapeAttribute(value));
}

void writeText(const QString &file, const QString &text)
{
    QVERIFY(JMakeDir(QFileInfo(file).absolutePath()));
    QVERIFY(JSaveToFileS(file, text, ZenqEncodingAnsi, false));
}

// "A(B,C),D": names of a level in order, each followed by its sub-tree in brackets.
QString render(const TZenqEasyTree &tree, const QString &stripPrefix = {})
{
    // Only the top level has stripPrefix removed, because the recursive call passes none. For
    // example, a level "a" next to "m" with the sub-tree "child" renders as "a,m(child)". A name
    // without a sub-tree gets no brackets.
    QStringList parts;
    for (int i = 0; i < tree.count(); ++i) {
        QString part = tree.nameAt(i);
        if (!stripPrefix.isEmpty() && part.startsWith(stripPrefix))
            part = part.mid(stripPrefix.size());
        if (const TZenqEasyTree *sub = tree.GetSubTreeAt_(i))
            part += QLatin1Char('(') + render(*sub) + QLatin1Char(')');
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

// Ten property names, in the same order as the expected values in the
// standardPropertiesOfAnApplication rows.
const QStringList standardProperties {
    "Author", "Comment",          "ServiceType", "DateModified", ".Zenq",
    ".Zenqc", "ProjectGroupFile", "IsFolder",    "IsService",    "IsRemoveableFromConsole"
};

} // namespace

class ApplicationsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt calls this before each test function and each data row, so every case starts from an
    // empty installation.
    void init() { JRemoveDir(ZenqGetRootDir(), true); }

    void easyTreeLevels_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("ignoreDuplicates");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("level");
        QTest::addColumn<QList<int>>("indexes");
        // Traced: "beta" goes to 0, then "Alpha" sorts before it at 0, then "gamma" lands at 2.
        // "ALPHA" matches "Alpha" without regard to case, so the existing index 0 comes back and
        // nothing is added.
        QTest::newRow("sorted without regard to case, duplicates once")
            << true << true << QStringList { "beta", "Alpha", "gamma", "ALPHA" }
            << QStringList { "Alpha", "beta", "gamma" } << QList<int> { 0, 0, 2, 0 };
        // Without duplicate removal, "a" is placed after the equal "A" (index 1), so names that
        // are equal apart from case keep the order they were added in.
        QTest::newRow("sorted with duplicates, in the order added")
            << true << false << QStringList { "b", "A", "a" } << QStringList { "A", "a", "b" }
            << QList<int> { 0, 0, 1 };
        // Even unsorted, "B" counts as a duplicate of "b" and answers b's index 0.
        QTest::newRow("unsorted keeps the order")
            << false << true << QStringList { "b", "a", "B" } << QStringList { "b", "a" } << QList<int> { 0, 1, 0 };
    }
    void easyTreeLevels()
    {
        QFETCH(bool, sorted);
        QFETCH(bool, ignoreDuplicates);
        QFETCH(QStringList, added);
        QFETCH(QStringList, level);
        QFETCH(QList<int>, indexes);
        TZenqEasyTree tree(sorted, ignoreDuplicates);
        QList<int> answered;
        for (const QString &name : added)
            answered << tree.add(name);
        QCOMPARE(answered, indexes);
        QStringList names;
        for (int i = 0; i < tree.count(); ++i)
            names << tree.nameAt(i);
        QCOMPARE(names, level);
        // Looking up the last name in upper case still finds it at the last index, so lookups
        // ignore case. An unknown name answers -1.
        QCOMPARE(tree.indexOf(level.last().toUpper()), level.size() - 1);
        QCOMPARE(tree.indexOf(QStringLiteral("missing")), -1);
    }

    void easyTreeSubTreesFollowTheirNames()
    {
        TZenqEasyTree tree;
        tree.add(QStringLiteral("m"));
        // No sub-tree exists until subTreeAt creates one. Asking with GetSubTreeAt_ does not
        // create it.
        QVERIFY(!tree.GetSubTreeAt_(0));
        tree.subTreeAt(0).add(QStringLiteral("child"));
        tree.add(QStringLiteral("a")); // moves "m" to index 1
        QVERIFY(!tree.GetSubTreeAt_(0));
        QCOMPARE(render(tree), QStringLiteral("a,m(child)"));
        // After "a" is inserted, the sub-tree stays with "m" at its new index, and a
        // move-constructed tree keeps the names and the sub-trees.
        TZenqEasyTree moved(std::move(tree));
        QCOMPARE(render(moved), QStringLiteral("a,m(child)"));
        moved.subTreeAt(1).add(QStringLiteral("Child")); // the sub-tree has the parent's flags
        // The count stays 1, so the sub-tree made in a default tree also ignores a duplicate that
        // differs only in case.
        QCOMPARE(moved.GetSubTreeAt_(1)->count(), 1);
        // An index beyond the level answers null rather than failing.
        QVERIFY(!moved.GetSubTreeAt_(5));
        moved.clear();
        QCOMPARE(moved.count(), 0);
    }

    void flatNameListCountsEitherFile()
    {
        writeConfiguration(bin(QStringLiteral("b.Zenq")), {});
        writeConfiguration(bin(QStringLiteral("B.Zenqc")), {});
        writeConfiguration(bin(QStringLiteral("ConfigOnly.Zenqc")), {});
        writeConfiguration(bin(QStringLiteral("alpha.Zenq")), {});
        writeText(bin(QStringLiteral("Orders.DLL")), QStringLiteral("binary"));
        writeText(bin(QStringLiteral("Old.Zenq.bak")), QStringLiteral("backup"));
        QVERIFY(JMakeDir(bin(QStringLiteral("Directory.Zenq"))));
        // The pre-filled entry checks that the list is replaced, not appended to.
        QStringList names { QStringLiteral("left over") };
        ZenqGetAllZenq(names, ZenqGetApplicationsBinDir());
        // Only .Zenq and .Zenqc files count, and a name with both files, or differing only in case
        // ("b.Zenq", "B.Zenqc"), appears once, as "B". Other extensions, a ".Zenq.bak" backup and
        // a directory named like a definition are left out. The order ignores case.
        QCOMPARE(names, (QStringList { "alpha", "B", "ConfigOnly" }));
    }

    // Each application is "Name:parent in .Zenq:parent in .Zenqc"; "-" instead of a parent means that
    // file is missing.
    void nameTreeFollowsParents_data()
    {
        QTest::addColumn<QStringList>("applications");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("tree");
        // The root application has both files but no Parent element in either.
        const QString top = QStringLiteral("ZenqApplications::");
        // Parents are compared without regard to case: "alpha" names "sales" and still ends up
        // under Sales.
        QTest::newRow("hierarchy, sorted without regard to case")
            << QStringList { top,
                             "Sales:ZenqApplications:ZenqApplications",
                             "orders:Sales:Sales",
                             "Beta:Sales:Sales",
                             "alpha:sales:sales",
                             "Invoices:ZenqApplications:ZenqApplications" }
            << "ZenqApplications"
            << "ZenqApplications(Invoices,Sales(alpha,Beta,orders))";
        // NoParentInDefinition has a definition without a Parent element, and OnlyConfiguration
        // has no definition at all. Both get their parent from the encrypted configuration.
        QTest::newRow("the configuration file names the parent")
            << QStringList { top, "NoParentInDefinition::ZenqApplications", "OnlyConfiguration:-:ZenqApplications" }
            << "ZenqApplications"
            << "ZenqApplications(NoParentInDefinition,OnlyConfiguration)";
        // Orders names Sales in its definition but ZenqApplications in its configuration, and the
        // definition's parent is used.
        QTest::newRow("the definition file wins")
            << QStringList { top, "Sales:ZenqApplications:ZenqApplications", "Orders:Sales:ZenqApplications" }
            << "ZenqApplications"
            << "ZenqApplications(Sales(Orders))";
        // Lost names a parent that does not exist, so it is placed at the first level with its
        // child still below it, sorted before the root.
        QTest::newRow("missing parent: at the first level with its children")
            << QStringList { top, "Lost:Gone:Gone", "Child:Lost:Lost" } << "ZenqApplications"
            << "Lost(Child),ZenqApplications";
        // A and B name each other. The cycle is cut at A, the first member in sorted order, which
        // goes to the first level and keeps B and C below it.
        QTest::newRow("cycle: broken at the first member met")
            << QStringList { top, "A:B:B", "B:A:A", "C:B:B" } << "ZenqApplications"
            << "A(B(C)),ZenqApplications";
        QTest::newRow("own parent") << QStringList { top, "Me:Me:Me" } << "ZenqApplications"
                                    << "Me,ZenqApplications";
        // The root argument is matched without regard to case, and the root's own parent (Sales)
        // is ignored, so the root stays at the first level.
        QTest::newRow("the root stays on top")
            << QStringList { "ZenqApplications:Sales:Sales", "Sales:ZenqApplications:ZenqApplications" }
            << "zenqapplications"
            << "ZenqApplications(Sales)";
        // With no root application present, Sales (whose configuration names no parent) becomes a
        // top entry.
        QTest::newRow("no root") << QStringList { "Sales:ZenqApplications:", "Orders:Sales:Sales" }
                                 << "ZenqApplications"
                                 << "Sales(Orders)";
    }
    void nameTreeFollowsParents()
    {
        QFETCH(QStringList, applications);
        QFETCH(QString, root);
        QFETCH(QString, tree);
        for (const QString &application : applications) {
            const QStringList parts = application.split(QLatin1Char(':'));
            const QString &name = parts[0];
            // "-" skips the definition file, and an empty parent writes the file without a Parent
            // element. A given parent is written with the extension of the file that names it.
            if (parts[1] != QLatin1String("-"))
                writeConfiguration(bin(name + QStringLiteral(".Zenq")),
                                   parts[1].isEmpty()
                                       ? QString()
                                       : element(QStringLiteral("Parent"), parts[1] + QStringLiteral(".Zenq")));
            // Encrypted, as configuration files often are.
            writeConfiguration(
                bin(name + QStringLiteral(".Zenqc")),
                parts[2].isEmpty() ? QString() : element(QStringLiteral("Parent"), parts[2] + QStringLiteral(".Zenqc")),
                ZenqXMLFileEncrypted);
        }
        // Sorted and ignoring duplicates, as the expected trees assume.
        TZenqEasyTree names(true, true);
        ZenqGetAllZenq(names, ZenqGetApplicationsBinDir(), root);
        QCOMPARE(render(names), tree);
    }

    void projectGroupsTreeListsTargetsPerFile()
    {
        // In Sales.BPG only the PROJECTS list gives targets, so the later "Orders.dll:" rule does
        // not add a second entry. The target keeps its spelling "ORDERS", without the extension.
        writeText(projectGroup(QStringLiteral("Sales.BPG")),
                  QStringLiteral("VERSION = BWS.01\r\nPROJECTS = ORDERS.DLL\r\ndefault: $(PROJECTS)\r\n\r\n"
                                 "Orders.dll: ..\\Source\\Orders\\Orders.dpr\r\n  $(DCC)\r\n\r\n"));
        // A backslash at the line end continues the list, and spaces or tabs separate targets.
        // "NotATarget.dll" after the list is not taken. The expected targets come out sorted.
        writeText(projectGroup(QStringLiteral("Zeta/All.BPG")),
                  QStringLiteral("PROJECTS = Orders.dll \\\r\n  Invoices.exe\tStock.dll \\\r\n  Tail.dll\r\n"
                                 "#---\r\nNotATarget.dll: x\r\n"));
        // A group file without a PROJECTS line still appears, only without a sub-tree. Notes.txt
        // is ignored because only .BPG files are listed.
        writeText(projectGroup(QStringLiteral("Empty.BPG")), QStringLiteral("# no targets\r\n"));
        writeText(projectGroup(QStringLiteral("Notes.txt")), QStringLiteral("PROJECTS = Other.dll\r\n"));
        TZenqEasyTree groups(true, true);
        ZenqGetAllProjectgroupsAsTree(ZenqGetRootDir(), groups);
        // Group names are paths under the project groups directory, including sub-directories like
        // Zeta, so that prefix is stripped before comparing.
        QCOMPARE(render(groups, ZenqGetApplicationsProjectGroupsDir() + QLatin1Char('/')),
                 QStringLiteral("Empty.BPG,Sales.BPG(ORDERS),Zeta/All.BPG(Invoices,Orders,Stock,Tail)"));
    }

    void standardPropertiesOfAnApplication_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("values");
        const QString b = ZenqGetApplicationsBinDir() + QLatin1Char('/');
        const QString pg = ZenqGetApplicationsProjectGroupsDir() + QLatin1Char('/');
        // Definition values win over the configuration's Author. The date is the files'
        // modification time to the minute, so 17:26:40 becomes "17:26". Orders appears in both
        // groups, lower-cased in Sales.BPG, and the first group in sorted order is given.
        QTest::newRow("both files, first project group") << "Orders" << QStringList { "Ines & Co",
                                                                                      "Order entry",
                                                                                      "Service",
                                                                                      "2024-03-11 17:26",
                                                                                      b + "Orders.Zenq",
                                                                                      b + "Orders.Zenqc",
                                                                                      pg + "Sales.BPG",
                                                                                      "0",
                                                                                      "1",
                                                                                      "1" };
        // The definition is UTF-16, and its Comment element has no Value, so the comment comes
        // from the configuration. The flags are set in neither file and stay empty.
        QTest::newRow("settings missing in the definition come from the configuration")
            << "Split"
            << QStringList { "Split author",
                             "From the configuration",
                             "",
                             "2024-03-11 17:26",
                             b + "Split.Zenq",
                             b + "Split.Zenqc",
                             pg + "Zeta/All.BPG",
                             "",
                             "",
                             "" };
        // With only a configuration file, the definition path and the project group are empty, and
        // every other value comes from that file.
        QTest::newRow("configuration file only, in no project group")
            << "Lonely"
            << QStringList { "Cfg", "", "Folder", "2024-03-11 17:26", "", b + "Lonely.Zenqc", "", "1", "0", "0" };
        QTest::newRow("no files") << "Missing" << QStringList { "", "", "", "", "", "", "", "", "", "" };
    }
    void standardPropertiesOfAnApplication()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, values);
        const QDateTime modified(QDate(2024, 3, 11), QTime(17, 26, 40));
        // Each file gets the same fixed modification time, so the expected date does not depend on
        // when the test runs. Qt needs the file open to set its time.
        const auto write = [&](const QString &file, const QString &elements, int type) {
            writeConfiguration(bin(file), elements, type);
            QFile handle(bin(file));
            QVERIFY(handle.open(QIODevice::ReadOnly));
            QVERIFY(handle.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        write(QStringLiteral("Orders.Zenq"),
              element(QStringLiteral("Parent"), QStringLiteral("Sales.Zenq"))
                  + element(QStringLiteral("Author"), QStringLiteral("Ines & Co"))
                  + element(QStringLiteral("Comment"), QStringLiteral("Order entry"))
                  + element(QStringLiteral("ServiceType"), QStringLiteral("Service"))
                  + element(QStringLiteral("IsFolder"), QStringLiteral("0"))
                  + element(QStringLiteral("IsService"), QStringLiteral("1"))
                  + element(QStringLiteral("IsRemoveableFromConsole"), QStringLiteral("1")),
              ZenqXMLFilePlain);
        write(QStringLiteral("Orders.Zenqc"), element(QStringLiteral("Author"), QStringLiteral("not this one")),
              ZenqXMLFileEncrypted);
        write(QStringLiteral("Split.Zenq"),
              element(QStringLiteral("Author"), QStringLiteral("Split author")) + QStringLiteral("   <Comment/>\r\n"),
              ZenqXMLFileUtf16);
        write(QStringLiteral("Split.Zenqc"),
              element(QStringLiteral("Comment"), QStringLiteral("From the configuration")), ZenqXMLFileEncrypted);
        write(QStringLiteral("Lonely.Zenqc"),
              element(QStringLiteral("Author"), QStringLiteral("Cfg"))
                  + element(QStringLiteral("ServiceType"), QStringLiteral("Folder"))
                  + element(QStringLiteral("IsFolder"), QStringLiteral("1"))
                  + element(QStringLiteral("IsService"), QStringLiteral("0"))
                  + element(QStringLiteral("IsRemoveableFromConsole"), QStringLiteral("0")),
              ZenqXMLFilePlain);
        writeText(projectGroup(QStringLiteral("Sales.BPG")), QStringLiteral("PROJECTS = orders.dll\r\n"));
        writeText(projectGroup(QStringLiteral("Zeta/All.BPG")),
                  QStringLiteral("PROJECTS = Orders.dll \\\r\n  Split.exe\r\n"));
        TZenqEasyTree groups(true, true);
        ZenqGetAllProjectgroupsAsTree(ZenqGetRootDir(), groups);

        // An unknown property is appended and answered with an empty string, so answers stay one
        // per asked name, in order. The "left over" entry checks that the list is replaced.
        QStringList asked = standardProperties;
        asked << QStringLiteral("NoSuchProperty");
        values << QString();
        QStringList answered { QStringLiteral("left over") };
        ZenqGetStandardProperties(ZenqGetApplicationsBinDir(), name, asked, groups, answered);
        QCOMPARE(answered, values);
    }
};

ZENQ_TEST_CLASS(ApplicationsTest);
#include "ApplicationsTest.moc"
