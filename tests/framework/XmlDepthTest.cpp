// The limits of XML, nesting and attributes per element: the check before a DOM parse, the stream reader,
// the configuration readers, which take text beyond a limit as they take malformed text, and the linear
// walk over a DOM element's attributes.
#include "support/HostileXml.h"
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
#include "framework/ZenqStandardizedXml.h"
#include "framework/ZenqXmlDepth.h"
#include "framework/ZenqXmlFile.h"

#include <QDomDocument>
#include <QStringEncoder>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// `depth` elements, each inside the one before, around `inner`.
QString nested(int depth, const QString &inner = {})
{
    // nested(3, "x") gives "<a><a><a>x</a></a></a>", three levels; nested(0) gives inner alone.
    return QStringLiteral("<a>").repeated(depth) + inner + QStringLiteral("</a>").repeated(depth);
}

// The account written into configurationText and logged in with by the "users" reader; the blank
// inside the password belongs to it.
const QString user = QStringLiteral("Deep");
const QString password = QStringLiteral("pass word");

// Part of every attribute-limit message, looked for both in the limits check and in the stream
// reader's error.
const QString tooManyAttributes = QStringLiteral("more than 256 attributes");

// A configuration whose setting "Author" and users follow a part nested `depth` levels deep in all (the
// root counted), a malformed part when `depth` is 0, or an element with -`depth` attributes when negative.
QString configurationText(int depth)
{
    // The levels add up to depth: Zenq, then Chain, then depth - 2 nested a elements, so depth 256
    // gives 254 a levels. Zero gives an unclosed Open element, and a negative depth gives one
    // crowded element.
    const QString part = depth > 0 ? QStringLiteral("<Chain>") + nested(depth - 2) + QStringLiteral("</Chain>")
        : depth < 0                ? zenqtest::crowdedElement(-depth)
                                   : QStringLiteral("<Chain><Open></Chain>");
    // The part comes before Author and Users, so a reader that gives up at the part never reaches
    // the values the test looks for. The password hash is made at call time.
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
    void limitsCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("within");
        QTest::addColumn<QString>("error");
        const QString tooDeep = QStringLiteral("nested deeper than 256 levels");
        // Exactly the limit passes and one more level fails, which pins down where the limit lies.
        QTest::newRow("at the limit") << nested(ZenqMaxXmlDepth) << true << QString();
        QTest::newRow("one beyond") << nested(ZenqMaxXmlDepth + 1) << false << tooDeep;
        QTest::newRow("far beyond") << nested(100000) << false << tooDeep;
        // Siblings add no depth: r plus limit - 1 levels, repeated three times, never goes deeper
        // than the limit.
        QTest::newRow("many siblings at the limit") << QStringLiteral("<r>") + nested(ZenqMaxXmlDepth - 1).repeated(3)
                + QStringLiteral("</r>") << true << QString();
        // Half the limit inside the entity, referenced inside half plus one levels, is one level
        // beyond the limit only once &e; is expanded, so the check has to count the expanded
        // depth.
        QTest::newRow("beyond through an entity")
            << QStringLiteral("<!DOCTYPE a [<!ENTITY e \"") + nested(ZenqMaxXmlDepth / 2) + QStringLiteral("\">]>")
                + nested(ZenqMaxXmlDepth / 2 + 1, QStringLiteral("&e;"))
            << false << tooDeep;
        // An encoding declaration of UTF-16 on text that is already decoded, and a prefix that is
        // never declared, are both accepted.
        QTest::newRow("declaration and undeclared prefix")
            << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Zenq:Document><Zenq:Username Value=\"x\"/>"
                              "</Zenq:Document>")
            << true << QString();
        QTest::newRow("malformed") << QStringLiteral("<A><B></A>") << false << QStringLiteral("line 1");
        QTest::newRow("empty") << QString() << false << QStringLiteral("line 1");

        using zenqtest::crowdedElement;
        QTest::newRow("attributes at the limit") << crowdedElement(ZenqMaxXmlAttributesPerElement) << true << QString();
        QTest::newRow("one attribute beyond")
            << crowdedElement(ZenqMaxXmlAttributesPerElement + 1) << false << tooManyAttributes;
        QTest::newRow("100,000 attributes") << crowdedElement(100000) << false << tooManyAttributes;
        QTest::newRow("crowded element on line 3, where it is")
            << QStringLiteral("<r>\n<a/>\n") + crowdedElement(100000) + QStringLiteral("</r>") << false
            << tooManyAttributes + QStringLiteral(". (line 3, column 0)");
        // The check goes on after the root element closes, so a crowded element after it still
        // fails.
        QTest::newRow("crowded element after the document")
            << QStringLiteral("<r/>") + crowdedElement(100000) << false << tooManyAttributes;
        // Escaped markup inside an attribute value stays text and adds no attributes.
        QTest::newRow("crowded element in an attribute value is text")
            << QStringLiteral("<r v='") + crowdedElement(1000).toHtmlEscaped() + QStringLiteral("'/>") << true
            << QString();
        const QString equals = QStringLiteral("=").repeated(1000);
        // The '=' signs outside tags must not be counted as attributes.
        QTest::newRow("'=' in values, text, comments, CDATA and instructions")
            << QStringLiteral("<r v=\"%1\" w='%1'>%1<!-- %1 --><![CDATA[%1]]><?p %1?></r>").arg(equals) << true
            << QString();
        // Must fail: if the '>' inside the quoted value were taken as the end of the tag, the
        // attributes after it would go uncounted.
        QTest::newRow("'>' in a value does not end the tag")
            << QStringLiteral("<r v='>'") + crowdedElement(ZenqMaxXmlAttributesPerElement).mid(8) << false
            << tooManyAttributes;
        // A namespace declaration counts toward the limit like any other attribute.
        QTest::newRow("namespace declarations count")
            << QStringLiteral("<r xmlns:p=\"u\"") + crowdedElement(ZenqMaxXmlAttributesPerElement).mid(8) << false
            << tooManyAttributes;
        // The quotes are turned into apostrophes so that the element fits inside the double-quoted
        // entity value; its 300 attributes exist only once &e; is expanded.
        QTest::newRow("attributes beyond through an entity") << QStringLiteral("<!DOCTYPE r [<!ENTITY e \"")
                + crowdedElement(300).replace(QLatin1Char('"'), QLatin1Char('\''))
                + QStringLiteral("\">]><r>&e;</r>") << false << tooManyAttributes;
    }
    void limitsCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, within);
        QFETCH(QString, error);
        // The sentinel proves that a passing check leaves the message alone, while a failing check
        // must replace it with text that holds the expected error.
        QString message = QStringLiteral("untouched");
        QCOMPARE(ZenqXmlWithinLimits(text, &message), within);
        if (within)
            QCOMPARE(message, QStringLiteral("untouched"));
        else
            QVERIFY2(message.contains(error), qPrintable(message));
    }

    void configurationReadersTakeTextBeyondTheLimitsAsMalformed_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("found");
        // Every reader gets the same five rows; a depth of 0 or below selects the malformed or the
        // crowded part through configurationText.
        for (const char *reader : { "setting", "element to change", "menu entries", "standard property", "users" }) {
            QTest::addRow("%s, at the limit", reader) << QString::fromLatin1(reader) << ZenqMaxXmlDepth << true;
            QTest::addRow("%s, one beyond", reader) << QString::fromLatin1(reader) << ZenqMaxXmlDepth + 1 << false;
            QTest::addRow("%s, malformed", reader) << QString::fromLatin1(reader) << 0 << false;
            QTest::addRow("%s, attributes at the limit", reader)
                << QString::fromLatin1(reader) << -ZenqMaxXmlAttributesPerElement << true;
            QTest::addRow("%s, 100,000 attributes", reader) << QString::fromLatin1(reader) << -100000 << false;
        }
    }
    void configurationReadersTakeTextBeyondTheLimitsAsMalformed()
    {
        QFETCH(QString, reader);
        QFETCH(int, depth);
        QFETCH(bool, found);
        // The users reader is the framework's own login, so it reads ZenqFramework in the configs
        // directory instead of a numbered file in the applications bin directory.
        const bool users = reader == QLatin1String("users");
        const QString dir = users ? ZenqGetFrameworkConfigsDir() : ZenqGetApplicationsBinDir();
        QVERIFY(JMakeDir(dir));
        // A file of its own, as settings are cached per file; the users are those of the framework.
        const QString name = users ? QStringLiteral("ZenqFramework") : QStringLiteral("Deep%1").arg(++files);
        // Only the standard property reader gets a .Zenq file; every other reader gets .Zenqc.
        const QString extension =
            reader == QLatin1String("standard property") ? QStringLiteral(".Zenq") : QStringLiteral(".Zenqc");
        const QString file = JMakeFileName(dir, name + extension);
        const QString key = ZenqStandardCryptKey();
        const int level = ZenqStandardSecurityLevel();
        // Saved plain, so the readers see the text exactly as it was built.
        QVERIFY(JSaveToXMLFile(file, configurationText(depth), key, level, ZenqXMLFilePlain));

        bool seen = false;
        // Each branch finds out in its own way whether its reader got past the part to Author or
        // to the user; found says whether it should have.
        if (reader == QLatin1String("setting")) {
            seen = ZenqFile_ReadSimple(name, QStringLiteral("Author")) == QLatin1String("found");
        } else if (reader == QLatin1String("element to change")) {
            bool missing = true;
            // This must succeed in every row, beyond the limits too; only missing tells whether
            // the Author element was found.
            QVERIFY(JChangeXMLFileEx(file, key, level, QStringLiteral("Author"), QStringLiteral("other"), &missing));
            seen = !missing;
        } else if (reader == QLatin1String("menu entries")) {
            TXMLMenuInfoStructure entries;
            // "(ZenqConsole" matches the start of the ConsoleMenu value "(ZenqConsole) Author",
            // and exactly one entry keyed Author must come back.
            seen = GetXMLMenuInfo(file, QStringLiteral("(ZenqConsole"), entries) && entries.size() == 1
                && entries.first().key == QLatin1String("Author");
        } else if (users) {
            seen = logsIn(user, password);
        } else {
            QStringList values;
            // Nothing here reports failure to the test, so the values list alone shows whether
            // Author was read.
            ZenqGetStandardProperties(dir, name, { QStringLiteral("Author") }, TZenqEasyTree(), values);
            seen = values == QStringList { QStringLiteral("found") };
        }
        QCOMPARE(seen, found);
    }

    // The stream reader stops at the crowded tag, in every encoding it reads, after what stands before it.
    void streamReaderStopsAtACrowdedTag_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wholeText"); // read as text rather than bytes
        const QString text = QStringLiteral("<r>\n<Setting Value=\"before\"/>\n") + zenqtest::crowdedElement(100000)
            + QStringLiteral("\n<Setting Value=\"after\"/></r>");
        QTest::newRow("text") << text.toUtf8() << true;
        QTest::newRow("UTF-8") << text.toUtf8() << false;
        // Written with a byte order mark, so the reader has to find UTF-16LE from the mark.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 with mark") << QByteArray(utf16(text)) << false;
        // Here the declaration, not a mark, names the encoding the reader must use.
        QTest::newRow("declared Latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + text.toLatin1() << false;
    }
    void streamReaderStopsAtACrowdedTag()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wholeText);
        // Built through make_unique, so that both branches of the conditional have the same type
        // whichever constructor they call.
        const auto limited = wholeText ? std::make_unique<ZenqXmlReader>(QString::fromUtf8(bytes))
                                       : std::make_unique<ZenqXmlReader>(bytes);
        ZenqXmlReader &reader = *limited;
        QStringList values;
        // The loop relies on atEnd becoming true once the reader raises its error, as
        // QXmlStreamReader's atEnd does.
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Setting"))
                values << reader.attributes().value(QStringLiteral("Value")).toString();
        }
        QCOMPARE(values, QStringList { QStringLiteral("before") });
        QVERIFY(reader.hasError());
        QVERIFY2(reader.errorString().contains(tooManyAttributes), qPrintable(reader.errorString()));
        QCOMPARE(reader.lineNumber(), 3);
    }

    // A DOM element's attributes come by their names in one pass; names that are not exactly its own
    // still give all of them.
    void domAttributesAreTakenByTheirNames_data()
    {
        QTest::addColumn<QString>("names"); // "read": as the limits check read them
        // Besides "read": an empty value passes nullptr, "other" gives z without its prefix, and
        // "short" drops the last name.
        QTest::newRow("as read") << "read";
        QTest::newRow("none") << "";
        QTest::newRow("another element's") << "other";
        QTest::newRow("one missing") << "short";
    }
    void domAttributesAreTakenByTheirNames()
    {
        QFETCH(QString, names);
        // r holds a crowded element with limit-many attributes named from "a", then b with four
        // attributes: one has an escaped value, one is a namespace declaration and one is
        // prefixed.
        const QString text = QStringLiteral("<r>")
            + zenqtest::crowdedElement(ZenqMaxXmlAttributesPerElement, QStringLiteral("a"))
            + QStringLiteral("<b x='1' y='&lt;\"&#10;' xmlns:p='u' p:z='2'/></r>");
        ZenqXmlAttributeNames read;
        QDomDocument document;
        QVERIFY(ZenqLoadXMLDocument(text, true, document, nullptr, &read));
        // read holds one name list per element in document order (r, the crowded element, b), so
        // read[2] belongs to b.
        QCOMPARE(read.size(), size_t(3));
        const QDomElement b = document.documentElement().lastChildElement();
        QStringList given = read[2];
        if (names == QLatin1String("other"))
            given = QStringList { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("xmlns:p"),
                                  QStringLiteral("z") };
        else if (names == QLatin1String("short"))
            given.removeLast();
        const QList<QDomAttr> attributes = ZenqDomAttributes(b, names.isEmpty() ? nullptr : &given);
        QStringList found;
        for (const QDomAttr &attribute : attributes)
            found << attribute.name() + QLatin1Char('=') + attribute.value();
        // Only with the names as read is the order of the result fixed; in the other rows both
        // lists are sorted before they are compared.
        if (names != QLatin1String("read"))
            found.sort();
        // y's value after decoding: &lt; becomes '<' and &#10; becomes a newline.
        QStringList expected { QStringLiteral("x=1"), QStringLiteral("y=<\"\n"), QStringLiteral("xmlns:p=u"),
                               QStringLiteral("p:z=2") };
        if (names != QLatin1String("read"))
            expected.sort();
        QCOMPARE(found, expected);
        // The crowded element keeps all its attributes in order, so its last one is a255.
        const QList<QDomAttr> crowded = ZenqDomAttributes(document.documentElement().firstChildElement(), &read[1]);
        QCOMPARE(crowded.size(), ZenqMaxXmlAttributesPerElement);
        QCOMPARE(crowded.last().name(), QStringLiteral("a255"));
    }
};

ZENQ_TEST_CLASS(XmlDepthTest);
#include "XmlDepthTest.moc"
