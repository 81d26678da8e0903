// The nesting limit of XML: the check before a DOM parse, and the configuration readers, which take text
// nested beyond the limit as they take malformed text.
#include "support/TestMain.h"

#include "LoginSupport.h"

#include "framework/ZenqApplicationConnection.h"
#include "framework/ZenqApplications.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqEasyTree.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqMenuInfo.h"
#include "framework/ZenqPasswords.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqXmlDepth.h"
#include "framework/ZenqXmlFile.h"

#include <QTest>

#include <stdexcept>

namespace {

// `depth` elements, each inside the one before, around `inner`.
QString nested(int depth, const QString &inner = {})
{
    return QStringLiteral("<a>").repeated(depth) + inner + QStringLiteral("</a>").repeated(depth);
}

const QString user = QStringLiteral("Deep");
const QString password = QStringLiteral("pass word");

// A configuration whose setting "Author" and users follow a part nested `depth` levels deep in all (the
// root counted), or a malformed part when `depth` is 0.
QString configurationText(int depth)
{
    const QString part = depth > 0 ? QStringLiteral("<Chain>") + nested(depth - 2) + QStringLiteral("</Chain>")
                                   : QStringLiteral("<Chain><Open></Chain>");
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Zenq>\r\n") + part
        + QStringLiteral("\r\n<Author Value=\"found\" ConsoleMenu=\"(ZenqConsole) Author\" Values=\"found;other\"/>\r\n"
                         "<Users><User Name=\"%1\" PasswordHash=\"%2\" Language=\"ENGB\"/></Users>\r\n</Zenq>\r\n")
              .arg(user, ZenqUserPasswordHash(password));
}

} // namespace

class XmlDepthTest : public QObject
{
    Q_OBJECT
    int files = 0;

private Q_SLOTS:
    void depthCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("within");
        QTest::addColumn<QString>("error");
        const QString tooDeep = QStringLiteral("nested deeper than 256 levels");
        QTest::newRow("at the limit") << nested(ZenqMaxXmlDepth) << true << QString();
        QTest::newRow("one beyond") << nested(ZenqMaxXmlDepth + 1) << false << tooDeep;
        QTest::newRow("far beyond") << nested(100000) << false << tooDeep;
        QTest::newRow("many siblings at the limit")
            << QStringLiteral("<r>") + nested(ZenqMaxXmlDepth - 1).repeated(3) + QStringLiteral("</r>") << true << QString();
        QTest::newRow("beyond through an entity")
            << QStringLiteral("<!DOCTYPE a [<!ENTITY e \"") + nested(ZenqMaxXmlDepth / 2) + QStringLiteral("\">]>")
                   + nested(ZenqMaxXmlDepth / 2 + 1, QStringLiteral("&e;"))
            << false << tooDeep;
        QTest::newRow("declaration and undeclared prefix")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Zenq:Document><Zenq:Username Value=\"x\"/>"
                              "</Zenq:Document>")
            << true << QString();
        QTest::newRow("malformed") << QStringLiteral("<A><B></A>") << false << QStringLiteral("line 1");
        QTest::newRow("empty") << QString() << false << QStringLiteral("line 1");
    }
    void depthCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, within);
        QFETCH(QString, error);
        QString message = QStringLiteral("untouched");
        QCOMPARE(ZenqXmlDepthWithinLimit(text, &message), within);
        if (within)
            QCOMPARE(message, QStringLiteral("untouched"));
        else
            QVERIFY2(message.contains(error), qPrintable(message));
    }

    void configurationReadersTakeDeepTextAsMalformed_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        for (const char *reader : { "setting", "element to change", "menu entries", "standard property", "users" }) {
            QTest::addRow("%s, at the limit", reader) << QString::fromLatin1(reader) << ZenqMaxXmlDepth << true;
            QTest::addRow("%s, one beyond", reader) << QString::fromLatin1(reader) << ZenqMaxXmlDepth + 1 << false;
            QTest::addRow("%s, malformed", reader) << QString::fromLatin1(reader) << 0 << false;
        }
    }
    void configurationReadersTakeDeepTextAsMalformed()
    {
        QFETCH(QString, reader);
        QFETCH(int, depth);
        QFETCH(bool, found);
        const bool users = reader == QLatin1String("users");
        const QString dir = users ? ZenqGetFrameworkConfigsDir() : ZenqGetApplicationsBinDir();
        QVERIFY(JMakeDir(dir));
        // A file of its own, as settings are cached per file; the users are those of the framework.
        const QString name = users ? QStringLiteral("ZenqFramework") : QStringLiteral("Deep%1").arg(++files);
        const QString extension = reader == QLatin1String("standard property") ? QStringLiteral(".Zenq") : QStringLiteral(".Zenqc");
        const QString file = JMakeFileName(dir, name + extension);
        const QString key = ZenqStandardCryptKey();
        const int level = ZenqStandardSecurityLevel();
        QVERIFY(JSaveToXMLFile(file, configurationText(depth), key, level, ZenqXMLFilePlain));

        bool seen = false;
        if (reader == QLatin1String("setting")) {
            seen = ZenqFile_ReadSimple(name, QStringLiteral("Author")) == QLatin1String("found");
        } else if (reader == QLatin1String("element to change")) {
            bool missing = true;
            QVERIFY(JChangeXMLFileEx(file, key, level, QStringLiteral("Author"), QStringLiteral("other"), &missing));
            seen = !missing;
        } else if (reader == QLatin1String("menu entries")) {
            TXMLMenuInfoStructure entries;
            seen = GetXMLMenuInfo(file, QStringLiteral("(ZenqConsole"), entries) && entries.size() == 1
                && entries.first().key == QLatin1String("Author");
        } else if (users) {
            seen = logsIn(user, password);
        } else {
            QStringList values;
            ZenqGetStandardProperties(dir, name, { QStringLiteral("Author") }, TZenqEasyTree(), values);
            seen = values == QStringList { QStringLiteral("found") };
        }
        QCOMPARE(seen, found);
    }
};

ZENQ_TEST_CLASS(XmlDepthTest);
#include "XmlDepthTest.moc"
