/*
 * Lets tests write the applications configuration file, encrypted unless another type is given,
 * and read single settings back as the framework sees them, clearing the configuration cache on
 * both paths.
 */
#include "ApplicationsConfiguration.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"

#include <QTest>

namespace zenqtest {

QString applicationsConfiguration()
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
}

void writeApplicationsConfiguration(const QString &elements, int type)
{
    JMakeDir(ZenqGetApplicationsBinDir());
    QVERIFY(JSaveToXMLFile(applicationsConfiguration(), QStringLiteral("<Zenq>\r\n%1</Zenq>\r\n").arg(elements),
                           ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), type));
    ZenqConfigCacheClear();
}

QString storedSetting(const QString &element)
{
    // Clearing before reading makes the file's current content win over any cached value.
    ZenqConfigCacheClear();
    return ZenqFile_ReadSimple(QStringLiteral("ZenqApplications"), element, QStringLiteral("<missing>"));
}

} // namespace zenqtest
