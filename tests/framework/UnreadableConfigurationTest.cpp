// Configuration files that exist but cannot be read are told, once per file version, instead of the
// readers quietly falling back to defaults: in process through the teller, and on standard error of the
// programs that read them.
#include "support/HostileXml.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqEasyTree.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqUnreadableFiles.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

const QString settings = QStringLiteral("<Zenq><TraceSettingsWithTime Value=\"1\"/><Comment Value=\"Orders\"/></Zenq>");

QByteArray tamperedEncrypted()
{
    QByteArray bytes = JCRYPT_PChar(settings, ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
    bytes[bytes.size() - 5] = char(bytes.at(bytes.size() - 5) ^ 0x20);
    return bytes;
}

void writeBytes(const QString &file, const QByteArray &bytes)
{
    JMakeDir(QFileInfo(file).absolutePath());
    QFile output(file);
    QVERIFY(output.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(output.write(bytes), bytes.size());
}

} // namespace

class UnreadableConfigurationTest : public QObject
{
    Q_OBJECT
    std::unique_ptr<zenqtest::TestEnvironment> m_env;
    QStringList m_told;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<zenqtest::TestEnvironment>();
        m_told.clear();
        ZenqConfigCacheClear();
        ZenqSetUnreadableFileTeller([this](const QString &message) { m_told << message; });
    }
    void cleanup()
    {
        ZenqSetUnreadableFileTeller({});
        m_env.reset();
    }

    void unreadableFilesAreToldOncePerVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("changed");
        QTest::newRow("tampered encrypted file")
            << "ZenqApplications.Zenqc" << tamperedEncrypted() << tamperedEncrypted();
        const QByteArray attack = zenqtest::entityExpansionAttack();
        QTest::newRow("entity attack") << "ZenqApplications.Zenq" << attack << attack + ' ';
        QTest::newRow("malformed XML") << "ZenqApplications.Zenq"
                                       << QByteArray("<Zenq><TraceSettingsWithTime Value=\"1\">")
                                       << QByteArray("<Zenq><Other></Zenq>");
        const QByteArray crowded =
            "<Zenq>" + zenqtest::crowdedElement(50000).toUtf8() + "<TraceSettingsWithTime Value=\"1\"/></Zenq>";
        QTest::newRow("element with 50,000 attributes") << "ZenqApplications.Zenqc" << crowded << crowded + ' ';
    }
    void unreadableFilesAreToldOncePerVersion()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, changed);
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), name);
        writeBytes(file, content);
        for (int i = 0; i < 3; ++i) {
            ZenqTraceSettingsWithTime();
            ZenqTraceSettingsWithDate();
        }
        QCOMPARE(m_told.size(), 1);
        QVERIFY2(m_told.first().contains(file), qPrintable(m_told.first()));

        writeBytes(file, changed);
        ZenqConfigCacheClear();
        ZenqTraceSettingsWithTime();
        QCOMPARE(m_told.size(), 2);
    }

    void standardPropertiesOfAnUnreadableDefinitionAreTold()
    {
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("Orders.Zenq"));
        writeBytes(file, zenqtest::entityExpansionAttack());
        QStringList values;
        ZenqGetStandardProperties(ZenqGetApplicationsBinDir(), QStringLiteral("Orders"), { QStringLiteral("Comment") },
                                  TZenqEasyTree(), values);
        ZenqGetStandardProperties(ZenqGetApplicationsBinDir(), QStringLiteral("Orders"), { QStringLiteral("Comment") },
                                  TZenqEasyTree(), values);
        QCOMPARE(m_told.size(), 1);
        QVERIFY2(m_told.first().contains(file), qPrintable(m_told.first()));
    }

    void zenqTraceSaysTheTraceSettingsCannotBeRead()
    {
        const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
        writeBytes(file, tamperedEncrypted());
        QProcess zenq;
        zenq.start(zenqtest::zenqToolPath(), { QStringLiteral("trace"), QStringLiteral("hello") });
        QVERIFY(zenq.waitForFinished(30000));
        const QString error = QString::fromLocal8Bit(zenq.readAllStandardError());
        QCOMPARE(error.count(QLatin1String("cannot be read")), 1);
        QVERIFY2(error.contains(file), qPrintable(error));
    }
};

ZENQ_TEST_CLASS(UnreadableConfigurationTest);
#include "UnreadableConfigurationTest.moc"
