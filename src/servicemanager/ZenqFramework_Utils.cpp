#include "ZenqFramework_Utils.h"

#include "framework/ZenqApplications.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqMessages.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextFiles.h"
#include "framework/ZenqTextFormat.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString definitionExtension = QStringLiteral(".Zenq");
const QString configurationExtension = QStringLiteral(".Zenqc");
const QString manifestExtension = QStringLiteral(".EXE.manifest");

// Names are replaced everywhere as whole identifiers: inside a longer identifier the name is another
// application's ("OrdersArchive" when "Orders" is renamed) or a unit's that keeps its file name; a parent
// reference only as the file name it is.
const ZenqTextChangeOptions nameChange = ZenqTextChangeOptionsFromByte(13);
const ZenqTextChangeOptions parentChange = ZenqTextChangeOptionsFromByte(4);

QString inBin(const QString &fileName, const QString &installation)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(installation), fileName);
}

// Anything at the path, a dangling link included.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Names in configuration files stand as XML text: written as they are, or escaped ("O&apos;Brien") by
// writers that escape every attribute value. Both forms are searched; the new text goes in escaped.
void addNameInXml(QStringList &searched, QStringList &replacements, const QString &oldText, const QString &newText)
{
    const QString escapedOld = ZenqXmlEscapeAttribute(oldText);
    const QString escapedNew = ZenqXmlEscapeAttribute(newText);
    searched << oldText;
    replacements << escapedNew;
    if (escapedOld != oldText) {
        searched << escapedOld;
        replacements << escapedNew;
    }
}

// Waited for so that the engine has let go of the project before its files change; the answer carries
// nothing the file work needs.
void tellFrameworkEngine(const QString &message, const QString &text)
{
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(message, ZenqWindowClass::FrameworkEngine, {}, false, 0, text);
}

// The templates are XML: values go in as attribute text, so "&" in a name cannot break the file.
QString placeholdersReplaced(QString text, const QString &parentFileName, const QString &newName)
{
    text.replace(QStringLiteral("@application@"), ZenqXmlEscapeAttribute(newName));
    text.replace(QStringLiteral("@zenqparent@"), ZenqXmlEscapeAttribute(parentFileName));
    text.replace(QStringLiteral("@comment@"), QString());
    text.replace(QStringLiteral("@author@"), QString());
    return text;
}

QString withoutTrailing(QString text, QChar c)
{
    while (text.endsWith(c))
        text.chop(1);
    return text;
}

// Project-group files compare names in upper case, letters a to z only; other characters compare exactly.
QString upperRightTrimmed(const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return asciiUpper(line.left(end));
}

bool isBlank(const QString &line)
{
    return line.trimmed().isEmpty();
}

bool endsTarget(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// A build rule "NAME.dll: ..." of this application; "NAMETwo.dll:" belongs to another one.
bool isRuleOf(const QString &upperLine, const QString &upperName)
{
    if (!upperLine.startsWith(upperName))
        return false;
    if (upperLine.size() == upperName.size())
        return true;
    const QChar next = upperLine.at(upperName.size());
    return next == QLatin1Char('.') || next == QLatin1Char(':') || next == QLatin1Char(' ')
        || next == QLatin1Char('\t');
}

// The lines of a text file with what is needed to write them back as they were.
struct TextLines
{
    QStringList lines;
    QString lineEnd = QStringLiteral("\r\n");
    bool endsWithLineEnd = false;

    explicit TextLines(const QString &text)
    {
        lines = text.split(QLatin1Char('\n'));
        endsWithLineEnd = lines.size() > 1 && lines.back().isEmpty();
        if (endsWithLineEnd)
            lines.removeLast();
        bool anyCarriageReturn = false;
        for (QString &line : lines) {
            if (line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
                anyCarriageReturn = true;
            }
        }
        if (!anyCarriageReturn && !lines.isEmpty())
            lineEnd = QStringLiteral("\n");
    }

    QString text() const
    {
        QString joined = lines.join(lineEnd);
        if (endsWithLineEnd && !lines.isEmpty())
            joined += lineEnd;
        return joined;
    }
};

// Removes the application's first target from each target list and its build rules from the file.
// Reports whether anything was removed.
bool removeFromProjectGroupLines(QStringList &lines, const QString &upperName)
{
    bool changed = false;
    qsizetype j = 0;
    while (j < lines.size()) {
        QString upper = upperRightTrimmed(lines[j]);
        if (upper.startsWith(QLatin1String("PROJECTS"))) {
            // The target list, continued by lines that end with a backslash.
            for (;;) {
                const int position = isBlank(upper) ? 0 : JPosIdentEx(upperName, upper);
                if (position > 0) {
                    changed = true;
                    const qsizetype start = position - 1;
                    qsizetype end = start;
                    while (end < upper.size() && !endsTarget(upper.at(end)))
                        ++end;
                    lines[j].remove(start, end - start);
                    if (isBlank(lines[j])) {
                        lines.removeAt(j);
                        if (j > 0) {
                            // The line before must no longer announce a continuation.
                            QString &previous = lines[j - 1];
                            previous = withoutTrailing(previous, QLatin1Char(' '));
                            previous = withoutTrailing(previous, QLatin1Char('\\'));
                            previous = withoutTrailing(previous, QLatin1Char('/'));
                            previous = withoutTrailing(previous, QLatin1Char(' '));
                        }
                    } else {
                        ++j;
                    }
                    break;
                }
                if (!isBlank(upper) && !upper.endsWith(QLatin1Char('\\'))) {
                    ++j;
                    break;
                }
                if (++j >= lines.size())
                    break;
                upper = upperRightTrimmed(lines[j]);
            }
            continue;
        }
        if (isRuleOf(upper, upperName)) {
            changed = true;
            lines.removeAt(j); // the rule line, then its command line and the blank line after it
            for (int k = 0; k < 2 && j < lines.size(); ++k)
                lines.removeAt(j);
            continue;
        }
        ++j;
    }
    return changed;
}

} // namespace

namespace {

// Plans the replacements in a configuration file, if it is there; false with *error when it cannot be read.
[[nodiscard]] bool planConfigurationChange(ZenqInstallationChange &change, const QString &file,
                                           const QStringList &searched, const QStringList &replacements,
                                           ZenqTextChangeOptions options, QString *error)
{
    QByteArray bytes;
    if (!change.plannedBytes(file, bytes, error))
        return false;
    bool changed = false;
    if (!ZenqChangeXMLBytes(file, bytes, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), searched, replacements,
                            options, &changed, error))
        return false;
    if (changed)
        change.write(file, bytes);
    return true;
}

void planRenameIfThere(ZenqInstallationChange &change, const QString &from, const QString &to, bool mayStay = false)
{
    if (present(from))
        change.rename(from, to, mayStay);
}

[[nodiscard]] bool planRenameFolderFiles(ZenqInstallationChange &change, const QString &oldName, const QString &newName,
                                         const QString &installation, QString *error)
{
    // Every application's files, the renamed one's under its old name: the replacements are written
    // before any file gets its new name.
    QStringList applications;
    ZenqGetAllZenq(applications, ZenqGetApplicationsBinDir(installation));
    QStringList searched;
    QStringList replacements;
    addNameInXml(searched, replacements, oldName, newName);
    for (const QString &application : std::as_const(applications)) {
        for (const QString &extension : { definitionExtension, configurationExtension }) {
            const QString file = inBin(application + extension, installation);
            // An application with only one of its two files is no reason to leave the others.
            if (JFileExists(file) && !planConfigurationChange(change, file, searched, replacements, nameChange, error))
                return false;
        }
    }
    for (const QString &extension : { definitionExtension, configurationExtension })
        planRenameIfThere(change, inBin(oldName + extension, installation), inBin(newName + extension, installation));
    return true;
}

[[nodiscard]] bool planRenameApplication(ZenqInstallationChange &change, bool everywhere, bool rowsInUse,
                                         const QString &oldName, const QString &newName, const QString &installation,
                                         QString *error)
{
    if (!planRenameFolderFiles(change, oldName, newName, installation, error))
        return false;
    for (const QString &extension : { QStringLiteral(".DLL"), QStringLiteral(".EXE"), manifestExtension })
        planRenameIfThere(change, inBin(oldName + extension, installation), inBin(newName + extension, installation));

    const QString sxt = ZenqGetApplicationsSXTDir(installation);
    const QString ownSxt = JMakeFileName(sxt, oldName);
    if (!ZenqPlanChangeAllFiles(change, everywhere ? sxt : ownSxt, QStringLiteral("*.*"), {}, oldName, newName,
                                nameChange, error))
        return false;
    if (JDirExists(ownSxt)) {
        ZenqPlanRenameAllFiles(change, ownSxt, oldName, newName);
        change.rename(ownSxt, JMakeFileName(sxt, newName));
    }

    const QString source = ZenqGetApplicationsSourceDir(installation);
    const QString ownSource = JMakeFileName(source, oldName);
    if (JDirExists(ownSource)) {
        // The application's own files that carry its name get the new one in its place, also inside a longer
        // name (OrdersMain.pas becomes PurchasesMain.pas); such a name stands for the unit in the file, so
        // it is replaced as a whole identifier too, like the application's name.
        const QList<std::pair<QString, QString>> ownRenames = ZenqFilesRenamedIn(ownSource, oldName, newName);
        QStringList searched { oldName };
        QStringList replacements { newName };
        for (const auto &[from, to] : ownRenames) {
            const QString unit = QFileInfo(from).fileName().section(QLatin1Char('.'), 0, 0);
            if (!unit.isEmpty() && !searched.contains(unit)) {
                searched << unit;
                replacements << QFileInfo(to).fileName().section(QLatin1Char('.'), 0, 0);
            }
        }
        // Compiled resources are binary; a changed length would break them, so they keep their contents.
        if (!ZenqPlanChangeAllFiles(change, everywhere ? source : ownSource, QStringLiteral("*.*"),
                                    QStringLiteral(".RES;"), searched, replacements, nameChange, error))
            return false;
        for (const auto &[from, to] : ownRenames)
            change.rename(from, to);
        // A program may hold the directory open; the user renames it later, the rename itself stands.
        change.rename(ownSource, JMakeFileName(source, newName), true);
    }

    const QString projectGroups = ZenqGetApplicationsProjectGroupsDir(installation);
    if (JDirExists(projectGroups)) {
        if (!ZenqPlanChangeAllFiles(change, projectGroups, QStringLiteral("*.*"), {}, oldName, newName, nameChange,
                                    error))
            return false;
        // OrdersArchive.BPG is another application's group.
        ZenqPlanRenameAllFiles(change, projectGroups, oldName, newName, nameChange);
    }
    if (everywhere && rowsInUse)
        change.renameRows(oldName, newName);
    return true;
}

void planDeleteApplicationFiles(ZenqInstallationChange &change, const QString &name, const QString &installation)
{
    for (const QString &extension : { QStringLiteral(".EXE"), QStringLiteral(".DLL"), definitionExtension,
                                      configurationExtension, manifestExtension }) {
        const QString file = inBin(name + extension, installation);
        if (present(file))
            change.remove(file);
    }
}

[[nodiscard]] bool planRemoveFromProjectGroups(ZenqInstallationChange &change, const QString &name,
                                               const QString &installation, QString *error)
{
    const QString projectGroups = ZenqGetApplicationsProjectGroupsDir(installation);
    if (name.isEmpty() || !JDirExists(projectGroups))
        return true;
    QStringList files;
    JGetAllFilesInAllDirectories(projectGroups, QStringLiteral("*.BPG"), files, {}, false, 2);
    for (const QString &file : std::as_const(files)) {
        QByteArray bytes;
        ZenqTextFileContent content;
        if (!change.plannedBytes(file, bytes, error) || !ZenqTextFileContentFromBytes(file, bytes, content, error))
            return false;
        TextLines text(content.text);
        if (!removeFromProjectGroupLines(text.lines, asciiUpper(content.held(name))))
            continue;
        content.text = text.text();
        change.write(file, ZenqTextFileBytes(content));
    }
    return true;
}

[[nodiscard]] bool planDeleteApplication(ZenqInstallationChange &change, const QString &name, bool rowsInUse,
                                         const QString &installation, QString *error)
{
    planDeleteApplicationFiles(change, name, installation);
    const QString ownSxt = JMakeFileName(ZenqGetApplicationsSXTDir(installation), name);
    if (present(ownSxt))
        change.remove(ownSxt);
    const QString ownSource = JMakeFileName(ZenqGetApplicationsSourceDir(installation), name);
    if (JDirExists(ownSource))
        change.remove(ownSource, true);
    if (!planRemoveFromProjectGroups(change, name, installation, error))
        return false;
    if (rowsInUse)
        change.deleteRows(name);
    return true;
}

// Makes a planned change, or says why not: *error gets the reason, and the trace gets it too.
[[nodiscard]] bool runChange(ZenqInstallationChange &change, bool planned, const QSqlDatabase &tests,
                             const QSqlDatabase &samples, QString *error, QStringList *stayed = nullptr)
{
    QString failure;
    if (!planned) {
        failure = QStringLiteral("The %1 was not made: %2").arg(change.description(), *error);
    } else if (change.run(tests, samples, &failure, stayed)) {
        return true;
    }
    ZenqDS(failure, 0);
    if (error)
        *error = failure;
    return false;
}

[[nodiscard]] bool runChange(ZenqInstallationChange &change, bool planned, QString *error)
{
    return runChange(change, planned, QSqlDatabase(), QSqlDatabase(), error);
}

// Decided by the database, not by the DocAndTest directory: a server has no such directory, and its rows
// must neither outlive an application nor keep its old name.
bool docAndTestRowsInUse(const QSqlDatabase &tests, const QSqlDatabase &samples)
{
    return ZenqDocAndTestTablesInUse(tests) || ZenqDocAndTestTablesInUse(samples);
}

QString quoted(const QString &name)
{
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

} // namespace

bool CreateFolderFiles(const QString &parentFileName, const QString &newName, QString *error,
                       const QString &installation)
{
    const QString templates = JMakeFileName(
        ZenqGetFrameworkTemplatesDir(QStringLiteral("ZenqApplication"), installation), QStringLiteral("folders"));
    const QString key = ZenqStandardCryptKey();
    const int level = ZenqStandardSecurityLevel();
    ZenqInstallationChange change(QStringLiteral("creation of the folder ") + quoted(newName));
    QString failure;
    const auto refused = [&] {
        const bool made = runChange(change, false, &failure); // unplanned: it only words and traces the reason
        if (error)
            *error = failure;
        return made;
    };
    for (const QString &extension : { definitionExtension, configurationExtension }) {
        if (present(inBin(newName + extension, installation))) {
            failure = QStringLiteral("%1 exists already.").arg(inBin(newName + extension, installation));
            return refused();
        }
    }
    const QString definitionTemplate = JMakeFileName(templates, QStringLiteral("@application@.Zenq"));
    if (JFileExists(definitionTemplate)) {
        QString text;
        int type = ZenqXMLFilePlain;
        if (!JLoadFromXMLFile(definitionTemplate, key, level, text, &type, &failure))
            return refused();
        if (type == ZenqXMLFileEncrypted || type == ZenqXMLFileUnknown)
            type = ZenqXMLFilePlain;
        change.write(inBin(newName + definitionExtension, installation),
                     ZenqXMLBytesFromText(placeholdersReplaced(text, parentFileName, newName), key, level, type));
    }
    // Without a configuration template the folder is incomplete: the definition is still written, as
    // the tree shows the folder from it, but the answer is false.
    const QString configurationTemplate = JMakeFileName(templates, QStringLiteral("@application@.Zenqc"));
    const bool withConfiguration = JFileExists(configurationTemplate);
    if (withConfiguration) {
        QString text;
        if (!JLoadFromXMLFile(configurationTemplate, key, level, text, nullptr, &failure))
            return refused();
        change.write(inBin(newName + configurationExtension, installation),
                     JCRYPT_PChar(placeholdersReplaced(text, parentFileName, newName), key, level));
    }
    return runChange(change, true, error) && withConfiguration;
}

bool RenameFolderFiles(const QString &oldName, const QString &newName, QString *error, const QString &installation)
{
    ZenqInstallationChange change(
        QStringLiteral("rename of the folder %1 to %2").arg(quoted(oldName), quoted(newName)));
    return runChange(change, planRenameFolderFiles(change, oldName, newName, installation, error), error);
}

bool RenameInDocAndTestTables(bool everywhere, const QString &oldName, const QString &newName, QSqlDatabase &tests,
                              QSqlDatabase &samples, const QString &installation)
{
    Q_UNUSED(installation)
    if (!everywhere || !docAndTestRowsInUse(tests, samples))
        return true;
    ZenqInstallationChange change(
        QStringLiteral("rename of the rows of %1 to %2").arg(quoted(oldName), quoted(newName)));
    change.renameRows(oldName, newName);
    QString error;
    return runChange(change, true, tests, samples, &error);
}

bool RenameApplication(bool everywhere, const QString &oldName, const QString &newName, bool &sourceDirLeft,
                       QSqlDatabase &tests, QSqlDatabase &samples, QString *error, const QString &installation)
{
    sourceDirLeft = false;
    tellFrameworkEngine(QStringLiteral("WM_ZenqApplicationToRename"),
                        ZenqGetApplicationsSourceCompleteDPRName(oldName, installation));
    ZenqInstallationChange change(
        QStringLiteral("rename of the application %1 to %2").arg(quoted(oldName), quoted(newName)));
    QStringList stayed;
    const bool planned = planRenameApplication(change, everywhere, docAndTestRowsInUse(tests, samples), oldName,
                                               newName, installation, error);
    if (!runChange(change, planned, tests, samples, error, &stayed))
        return false;
    sourceDirLeft = stayed.contains(JMakeFileName(ZenqGetApplicationsSourceDir(installation), oldName));
    return true;
}

bool MoveApplicationFiles(const QString &name, const QString &oldParent, const QString &newParent, QString *error,
                          const QString &installation)
{
    QStringList searched;
    QStringList replacements;
    addNameInXml(searched, replacements, oldParent + definitionExtension, newParent + definitionExtension);
    addNameInXml(searched, replacements, oldParent + configurationExtension, newParent + configurationExtension);
    ZenqInstallationChange change(
        QStringLiteral("move of %1 from %2 to %3").arg(quoted(name), quoted(oldParent), quoted(newParent)));
    bool anyFile = false;
    for (const QString &extension : { definitionExtension, configurationExtension }) {
        const QString file = inBin(name + extension, installation);
        // A file that is missing or unreadable is not moved; the other still is, as before.
        QString failure;
        if (JFileExists(file) && planConfigurationChange(change, file, searched, replacements, parentChange, &failure))
            anyFile = true;
        else if (!failure.isEmpty())
            ZenqDS(failure, 0);
    }
    if (!anyFile) {
        if (error)
            *error = QStringLiteral("%1 has neither a readable definition nor configuration file.").arg(quoted(name));
        return false;
    }
    return runChange(change, true, error);
}

bool RemoveFromProjectGroups(const QString &name, QString *error, const QString &installation)
{
    ZenqInstallationChange change(QStringLiteral("removal of %1 from the project groups").arg(quoted(name)));
    return runChange(change, planRemoveFromProjectGroups(change, name, installation, error), error);
}

bool DeleteApplications(const QList<ZenqNodeToDelete> &nodes, bool &sourceDirLeft, QSqlDatabase &tests,
                        QSqlDatabase &samples, QString *error, const QString &installation)
{
    sourceDirLeft = false;
    if (nodes.isEmpty())
        return true;
    // Every application is announced before any file goes, so the engine has let go of all of them.
    for (const ZenqNodeToDelete &node : nodes) {
        if (node.isFolder)
            continue;
        tellFrameworkEngine(QStringLiteral("WM_ZenqApplicationToDelete"),
                            ZenqGetApplicationsSourceCompleteDPRName(node.name, installation));
        JCOMObj_UnRegister(inBin(node.name + QStringLiteral(".DLL"), installation));
    }
    const QString subject = nodes.size() == 1
        ? quoted(nodes.first().name)
        : QStringLiteral("%1 and the %2 applications below it").arg(quoted(nodes.first().name)).arg(nodes.size() - 1);
    ZenqInstallationChange change(QStringLiteral("deletion of ") + subject);
    const bool rowsInUse = docAndTestRowsInUse(tests, samples);
    bool planned = true;
    for (const ZenqNodeToDelete &node : nodes) {
        if (node.isFolder)
            planDeleteApplicationFiles(change, node.name, installation);
        else if (!planDeleteApplication(change, node.name, rowsInUse, installation, error))
            planned = false;
        if (!planned)
            break;
    }
    QStringList stayed;
    if (!runChange(change, planned, tests, samples, error, &stayed))
        return false;
    sourceDirLeft = !stayed.isEmpty();
    return true;
}

bool DeleteApplication(const QString &name, bool &sourceDirLeft, QSqlDatabase &tests, QSqlDatabase &samples,
                       QString *error, const QString &installation)
{
    return DeleteApplications({ { name, false } }, sourceDirLeft, tests, samples, error, installation);
}

bool RequestProjectLoad(const QString &name)
{
    if (name.isEmpty())
        return false;
    return ZenqInterCommunicateWith_AllWindowsOfAWindowClass(QStringLiteral("WM_ZenqFrameworkLoadApplication"),
                                                             ZenqWindowClass::FrameworkEngine, {}, false, 0, name)
        == 1;
}

QString ZenqRenameRefusal(const QString &oldName, const QString &newName, const QString &installation)
{
    if (newName.trimmed().isEmpty())
        return QStringLiteral("The new name must not be empty.");
    if (newName == oldName)
        return QStringLiteral("The name \"%1\" is unchanged.").arg(newName);
    static const QString notInFileNames = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : newName) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The name \"%1\" cannot be a file name: it contains a control character.")
                .arg(newName);
        if (notInFileNames.contains(c))
            return QStringLiteral("The name \"%1\" cannot be a file name: it contains \"%2\".")
                .arg(newName, QString(c));
    }
    const QChar first = newName.front();
    const QChar last = newName.back();
    if (first.isSpace() || last.isSpace() || first == QLatin1Char('.') || last == QLatin1Char('.'))
        return QStringLiteral("The name \"%1\" cannot be a file name: it begins or ends with a blank or a dot.")
            .arg(newName);
    // Compared without regard to case: the files must also be distinct on file systems that fold case.
    const QStringList files =
        QDir(ZenqGetApplicationsBinDir(installation))
            .entryList({ QStringLiteral("*") + definitionExtension, QStringLiteral("*") + configurationExtension },
                       QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files) {
        const QString application = JVeryPureFileName(file);
        if (application != oldName && application.compare(newName, Qt::CaseInsensitive) == 0)
            return QStringLiteral("The name \"%1\" is already used by the application \"%2\".")
                .arg(newName, application);
    }
    return {};
}
