// The option-menu information reader: the ConsoleMenu attributes of the installation's configuration
// files, through the console's three option menus as `zenq options list` prints them.
//
// Input: one mode byte (bit 0: store the file encrypted), then the text of "ZenqApplications".
#include "FuzzSupport.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqMenuInfo.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqXmlFile.h"
#include "tools/ZenqOptionMenus.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = zenqfuzz::bytesOf(data + 1, size - 1);
    const QByteArray file = (data[0] & 1)
        ? JCRYPT_PChar(QString::fromUtf8(bytes), ZenqStandardCryptKey(), ZenqStandardSecurityLevel())
        : bytes;
    const QString path = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("ZenqApplications.Zenqc"));
    if (!zenqfuzz::writeFile(path, file))
        return 0;

    TXMLMenuInfoStructure list;
    QString error;
    if (GetXMLMenuInfo(path, QStringLiteral("(ZenqConsole"), list, &error) && !list.isEmpty())
        FindViaID(list, list.constLast().identifier);

    ZenqOptionMenus menus;
    try {
        // Refusing the input is an answer; refusing it without a reason is a fault.
        QString refusal;
        if (!menus.RebuildOptionMenus(false, &refusal) && refusal.isEmpty())
            std::abort();
    } catch (const std::exception &) {
        // A configuration that cannot be read is reported by the console; what was read stays.
    }
    for (const OptionMenuItem *menu : { &menus.globalOptions, &menus.localOptions, &menus.frameworkOptions })
        OptionMenuLines(*menu);
    for (const auto &[caption, tag] : std::as_const(menus.captionValues))
        menus.valueOfItem(caption, tag);
    return 0;
}
