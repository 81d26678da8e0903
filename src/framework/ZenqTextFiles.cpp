#include "ZenqTextFiles.h"

#include "ZenqCrypt.h"
#include "ZenqFiles.h"
#include "ZenqInstallationChange.h"
#include "ZenqPaths.h"
#include "ZenqTextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

QString ZenqTextFileContent::held(const QString &value) const
{
    return form == Form::AnsiBytes ? QString::fromLatin1(JWideToAnsi(value)) : value;
}

bool ZenqLoadTextFileKeepingForm(const QString &file, ZenqTextFileContent &content, QString *error)
{
    QByteArray bytes;
    return JLoadBytesFromFile(file, bytes, error) && ZenqTextFileContentFromBytes(file, bytes, content, error);
}

bool ZenqTextFileContentFromBytes(const QString &file, const QByteArray &bytes, ZenqTextFileContent &content,
                                  QString *error)
{
    if (ZenqIsEncryptedContent(bytes)) {
        QString reason;
        if (!JDECRYPT_Bytes(bytes, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), &content.text, &reason)) {
            if (error)
                *error = QStringLiteral("Cannot decrypt %1: %2").arg(file, reason);
            return false;
        }
        content.form = ZenqTextFileContent::Form::Encrypted;
        return true;
    }
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        content.text = decoder.decode(QByteArrayView(bytes).sliced(2));
        content.form = ZenqTextFileContent::Form::Utf16Bom;
        return true;
    }
    if (bytes.startsWith(UTF8Header)) {
        content.text = QString::fromUtf8(QByteArrayView(bytes).sliced(UTF8Header.size()));
        content.form = ZenqTextFileContent::Form::Utf8Bom;
        return true;
    }
    // Bytes that do not survive the code page (binary files, text of another code page) are kept byte
    // for byte, so a rewrite changes nothing but the replaced names.
    content.text = JAnsiToWide(bytes);
    content.form = ZenqTextFileContent::Form::Ansi;
    if (JWideToAnsi(content.text) != bytes) {
        content.text = QString::fromLatin1(bytes);
        content.form = ZenqTextFileContent::Form::AnsiBytes;
    }
    return true;
}

QByteArray ZenqTextFileBytes(const ZenqTextFileContent &content)
{
    switch (content.form) {
    case ZenqTextFileContent::Form::Ansi:
        return JWideToAnsi(content.text);
    case ZenqTextFileContent::Form::AnsiBytes:
        return content.text.toLatin1();
    case ZenqTextFileContent::Form::Utf8Bom:
        return UTF8Header + content.text.toUtf8();
    case ZenqTextFileContent::Form::Utf16Bom:
        return ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(content.text, ZenqEncodingUtf16LE);
    case ZenqTextFileContent::Form::Encrypted:
        return JCRYPT_PChar(content.text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
    }
    return {};
}

bool ZenqSaveTextFileKeepingForm(const QString &file, const ZenqTextFileContent &content, QString *error)
{
    return JSaveBytesAtomically(file, ZenqTextFileBytes(content), error);
}

bool JChangeAllFilesInAllDirectories(const QString &directory, const QString &filePattern,
                                     const QString &excludedExtensions, const QString &searched,
                                     const QString &replacement, int, ZenqTextChangeOptions options)
{
    if (searched.isEmpty() || !JDirExists(directory))
        return true;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, filePattern, files, excludedExtensions);
    bool ok = true;
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isSymLink())
            continue; // a link may lead out of the tree
        ZenqTextFileContent content;
        if (!ZenqLoadTextFileKeepingForm(file, content)) {
            ok = false;
            continue;
        }
        bool changed = false;
        content.text = ZenqReplaceText(content.text, content.held(searched), content.held(replacement), options,
                                       &changed);
        if (changed && !ZenqSaveTextFileKeepingForm(file, content))
            ok = false;
    }
    return ok;
}

namespace {

// Each file of the tree whose name holds `oldText`, with the path it gets when `newText` takes its place.
QList<std::pair<QString, QString>> filesRenamedIn(const QString &directory, const QString &oldText,
                                                  const QString &newText)
{
    QList<std::pair<QString, QString>> renames;
    if (oldText.isEmpty() || !JDirExists(directory))
        return renames;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, QStringLiteral("*.*"), files);
    for (const QString &file : std::as_const(files)) {
        const QFileInfo info(file);
        QString name = info.fileName();
        if (!name.contains(oldText))
            continue;
        name.replace(oldText, newText);
        renames.append({ file, JMakeFileName(info.path(), name) });
    }
    return renames;
}

} // namespace

bool JRenameAllFiles(const QString &directory, const QString &oldText, const QString &newText)
{
    bool ok = true;
    for (const auto &[from, to] : filesRenamedIn(directory, oldText, newText))
        if (!JRenameFile(from, to))
            ok = false;
    return ok;
}

bool ZenqPlanChangeAllFiles(ZenqInstallationChange &change, const QString &directory, const QString &filePattern,
                            const QString &excludedExtensions, const QString &searched, const QString &replacement,
                            ZenqTextChangeOptions options, QString *error)
{
    if (searched.isEmpty() || !JDirExists(directory))
        return true;
    QStringList files;
    JGetAllFilesInAllDirectories(directory, filePattern, files, excludedExtensions);
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isSymLink())
            continue; // a link may lead out of the tree
        QByteArray bytes;
        ZenqTextFileContent content;
        if (!change.plannedBytes(file, bytes, error) || !ZenqTextFileContentFromBytes(file, bytes, content, error))
            return false;
        bool changed = false;
        content.text = ZenqReplaceText(content.text, content.held(searched), content.held(replacement), options,
                                       &changed);
        if (changed)
            change.write(file, ZenqTextFileBytes(content));
    }
    return true;
}

void ZenqPlanRenameAllFiles(ZenqInstallationChange &change, const QString &directory, const QString &oldText,
                            const QString &newText)
{
    for (const auto &[from, to] : filesRenamedIn(directory, oldText, newText))
        change.rename(from, to);
}
