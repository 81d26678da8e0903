#include "ZenqInterCommunication.h"

#include "IZenqSoapServerUnit.h"
#include "ZenqIISHelper.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqServers.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"
#include "platform/Processes.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Every broadcast posts through here, so each window class gets the same fixed delivery arguments.
void postToWindowClass(const QString &messageName, const QString &windowClass)
{
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(messageName, windowClass, {}, true, 0, QString());
}

// The running servers in the order ISAPI, ASP, XMLHTTP, SOAP; answers are discarded.
void deliverToServers(const QString &messageName)
{
    if (ZenqInterCommunicateIsRunning_ISAPIServer())
        ZenqInterCommunicateWith_ISAPIServer(messageName, DEFAULTISAPISERVER_(WebServerHost()));
    if (ZenqInterCommunicateIsRunning_ASPServer())
        DeliverToASPServer(messageName, DEFAULTASPSERVER_(WebServerHost()), {});
    if (ZenqInterCommunicateIsRunning_XMLHTTPServer())
        ZenqInterCommunicateWith_XMLHTTPServer(messageName, DEFAULTXMLHTTPSERVER_(WebServerHost()));
    if (ZenqInterCommunicateIsRunning_SOAPServer()) {
        QString answer;
        // Only the SOAP address has its host part built through ZenqServerAuthority; the other
        // servers take WebServerHost() directly.
        DeliverToSOAPServer(messageName, DEFAULTSOAPSERVER_(ZenqServerAuthority(ZenqServerKind::SOAP, WebServerHost())),
                            {}, answer);
    }
}

} // namespace

const QStringList &ZenqFrameworkWindowClassesInBroadcastOrder()
{
    // The list is built once, on the first call. ServiceWindow comes first, so services hear of a
    // message before the interactive applications do.
    static const QStringList classes {
        ZenqWindowClass::ServiceWindow,   ZenqWindowClass::Console,         ZenqWindowClass::Server,
        ZenqWindowClass::Browser,         ZenqWindowClass::SXTEditor,       ZenqWindowClass::Monitor,
        ZenqWindowClass::FrameworkEngine, ZenqWindowClass::FrameworkHelper,
    };
    return classes;
}

void BroadcastToAllApplications(const QString &messageName, TZenqMessageOptions options)
{
    // Because this object lives in the function's scope, the options stay in effect until the last
    // server delivery has returned.
    ZenqDeliveryFeedback feedback(options);
    for (const QString &windowClass : ZenqFrameworkWindowClassesInBroadcastOrder())
        postToWindowClass(messageName, windowClass);
    deliverToServers(messageName);
}

void BroadcastToServices(const QString &messageName, TZenqMessageOptions options)
{
    ZenqDeliveryFeedback feedback(options);
    // Services get only the ServiceWindow post, but the same server deliveries as a full
    // broadcast.
    postToWindowClass(messageName, ZenqWindowClass::ServiceWindow);
    deliverToServers(messageName);
}

QString WebServerHost()
{
    return ZenqIISWebServerHost();
}

int CountProcessesNamed(const QString &name)
{
    int count = 0;
    // Names are compared by complete base name and case-insensitively, so "W3WP.exe" and "w3wp"
    // both count, while "w3wp.old.exe" (base "w3wp.old") does not.
    for (const QString &executable : platform::runningExecutableNames())
        if (QFileInfo(executable).completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    return count;
}

bool MoreThanOneWorkerProcess()
{
    return CountProcessesNamed(QStringLiteral("w3wp")) > 1;
}

bool ZenqApplicationsAutocheckOn()
{
    // Autocheck is on only when the stored value is exactly 1.
    return ZenqFile_ReadSimpleInteger(QStringLiteral("ZenqApplications"),
                                      QStringLiteral("ZenqApplications_Zenqc_Changes_Autocheck"), 0)
        == 1;
}

QString DeliverToASPServer(const QString &messageName, const QString &address, TZenqMessageOptions options)
{
    // All four conditions must hold for the file rewrite. The cheap string test comes first, so
    // only parameter-changed messages list processes and read the setting.
    const bool shortcut = messageName == QLatin1String("WM_ZenqApplicationParameterChanged")
        && MoreThanOneWorkerProcess() && ZenqApplicationsAutocheckOn() && address.contains(QLatin1String("127.0.0.1"));
    if (!shortcut)
        return ZenqInterCommunicateWith_ASPServer(messageName, address, static_cast<int>(options.toInt()));
    // The local ASP server re-reads the file when it changes: one trailing blank more or less does it.
    const QString file = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
    QString text;
    int type = ZenqXMLFilePlain;
    if (JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, &type)) {
        // Toggling the trailing blank keeps the size within one character: "x" becomes "x ", and
        // "x " becomes "x" again. An empty text becomes " ".
        if (!text.isEmpty() && text.back() == QLatin1Char(' '))
            text.chop(1);
        else
            text += QLatin1Char(' ');
        QString error;
        // The file is written back with the type it was loaded with, so a plain file stays plain.
        if (!JSaveToXMLFile(file, text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), type, &error))
            ZenqDS(QStringLiteral("The local ASP server is not told of the change: ") + error, 0);
    }
    // This path answers with an empty string, whether the file was rewritten or not, and also when
    // it could not be loaded.
    return {};
}
