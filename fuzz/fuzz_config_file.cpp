// The configuration-file reader, plain and encrypted: a N.Zenqc as it lies in the installation, read
// through the same calls every framework program and the console use.
//
// Input: one mode byte, then the file. Mode 0: the bytes are the file. Mode 1: the bytes are the
// decrypted text, encrypted here with the standard key (so the parse behind a valid container is
// reached). Mode 2: the bytes follow the encrypted-file header (a forged or cut container).
#include "FuzzSupport.h"
#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqXmlFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes = zenqfuzz::bytesOf(data + 1, size - 1);
    QByteArray file;
    switch (data[0] % 3) {
    case 0:
        file = bytes;
        break;
    case 1:
        file = JCRYPT_PChar(QString::fromUtf8(bytes), ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
        break;
    default:
        file = ZenqEncryptedHeader() + bytes;
        break;
    }
    const QString path = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("FuzzConfig.Zenqc"));
    if (!zenqfuzz::writeFile(path, file))
        return 0;

    QString text;
    int type = 0;
    QString error;
    // Refusing the file is an answer; refusing it without a reason is a fault.
    if (!JLoadFromXMLFile(path, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, &type, &error)
        && error.isEmpty())
        std::abort();
    JGetTypeOfXMLFile(path);
    ZenqConfigCacheClear();
    for (const char *setting : { "Value", "TraceWithDate", "Zenq", "DocAndTestConnection" })
        ZenqFile_ReadSimple(QStringLiteral("FuzzConfig"), QLatin1String(setting));
    ZenqFile_ReadSimpleInteger(QStringLiteral("FuzzConfig"), QStringLiteral("Level"));
    return 0;
}
