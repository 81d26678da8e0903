/*
 * Finds the applications of an installation by their .Zenq definition and .Zenqc configuration
 * files in a bin directory. It arranges them as a tree by their Parent setting, lists the targets
 * of the project group files and reads an application's standard properties. SettingLookup is the
 * shared reader: it takes the first Value of each wanted element from the definition file, then
 * reads the configuration file only for what is still missing. Names are compared without regard
 * to case throughout, and the sorted, deduplicated list of ZenqGetAllZenq(names) is the base of
 * the tree.
 */
#include "ZenqApplications.h"

#include "ZenqConfig.h"
#include "ZenqCrypt.h"
#include "ZenqFiles.h"
#include "ZenqPaths.h"
#include "ZenqTextEncoding.h"
#include "ZenqUnreadableFiles.h"
#include "ZenqXmlDepth.h"
#include "ZenqXmlFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

const QString definitionExtension = QStringLiteral(".Zenq");
const QString configurationExtension = QStringLiteral(".Zenqc");
const QString parentSetting = QStringLiteral("Parent");

// The values of the first elements of some names, gathered over one or two files.
struct SettingLookup
{
    // Values start empty and each found flag false; missing counts the names not yet found, so
    // reading can stop early and a second file can be skipped.
    explicit SettingLookup(QStringList wanted)
        : names(std::move(wanted)), values(names.size()), found(names.size(), false), missing(names.size())
    {}

    // Reads the file once and takes the attribute "Value" of the first element of each name that is still
    // missing; an element without the attribute does not count. A file that cannot be read adds nothing and
    // is reported.
    void read(const QString &file)
    {
        // With every name found, the file is not even loaded.
        if (missing == 0)
            return;
        QString text;
        QString error;
        if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, nullptr, &error)) {
            // A file that does not exist is skipped silently; only an existing file that fails to
            // load is reported.
            if (JFileExists(file))
                ZenqReportUnreadableFile(file, error);
            return;
        }
        ZenqXmlReader reader(text);
        // Reading stops as soon as all names are found, so the rest of the file, including any
        // error in it, is not read.
        while (missing > 0 && !reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView element = reader.name();
            for (qsizetype i = 0; i < names.size(); ++i) {
                // An element without Value is passed over, and a later element of the same name
                // can still supply it.
                if (found[i] || element != names[i] || !reader.attributes().hasAttribute(QLatin1String("Value")))
                    continue;
                values[i] = reader.attributes().value(QLatin1String("Value")).toString();
                found[i] = true;
                --missing;
            }
        }
        // Values found before the error are kept.
        if (reader.hasError())
            ZenqReportUnreadableFile(file,
                                     QStringLiteral("%1 (line %2, column %3)")
                                         .arg(reader.errorString())
                                         .arg(reader.lineNumber())
                                         .arg(reader.columnNumber()));
    }

    QStringList names;
    QStringList values;
    QList<bool> found;
    qsizetype missing;
};

// "P.Zenq" or "P.Zenqc" gives P; a value without either extension is taken as the name itself.
QString applicationOfFileName(QString fileName)
{
    fileName = fileName.trimmed();
    // The comparison ignores case: "Editor.ZENQC" gives "Editor", while "Editor.txt" stays as it
    // is.
    if (fileName.endsWith(configurationExtension, Qt::CaseInsensitive))
        fileName.chop(configurationExtension.size());
    else if (fileName.endsWith(definitionExtension, Qt::CaseInsensitive))
        fileName.chop(definitionExtension.size());
    return fileName;
}

QString parentOf(const QString &binDir, const QString &name)
{
    SettingLookup lookup({ parentSetting });
    // The definition file wins; the configuration file is read only when the definition gives no
    // Parent.
    lookup.read(JMakeFileName(binDir, name + definitionExtension));
    if (lookup.missing > 0)
        lookup.read(JMakeFileName(binDir, name + configurationExtension));
    // An empty string means no parent; a Parent of "Main.Zenq" gives "Main".
    return lookup.found[0] ? applicationOfFileName(lookup.values[0]) : QString();
}

bool lessWithoutCase(const QString &a, const QString &b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    // "ABC" sorts before "abc" because uppercase letters come first in code units, so std::unique
    // keeps "ABC".
    return c != 0 ? c < 0 : a < b; // names differing only in case: a stable choice of the one kept
}

// Base names of the targets in the target lists ("PROJECTS = A.dll B.exe \" and its continuation lines).
QStringList projectGroupTargets(const QString &file)
{
    const QString text = JLoadFromFile(file, ZenqLoadHonourBom);
    QStringList targets;
    bool inList = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Trailing whitespace, including the \r of CRLF files, is removed so that a final
        // backslash is seen.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!inList) {
            // Only a line that begins with PROJECTS, with no leading blanks, opens a list.
            if (!line.startsWith(QLatin1String("PROJECTS"), Qt::CaseInsensitive))
                continue;
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // The text after '=' is kept, or the text after the eight letters of PROJECTS when
            // there is no '='.
            line = line.mid(equals >= 0 ? equals + 1 : 8);
        }
        // A trailing backslash continues the list on the next line: "PROJECTS = A.dll B.exe \"
        // followed by " C.bpl" yields three targets, from A.dll, B.exe and C.bpl.
        inList = line.endsWith(QLatin1Char('\\'));
        if (inList)
            line.chop(1);
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        for (QStringView target : line.split(blanks, Qt::SkipEmptyParts)) {
            const QString name = JVeryPureFileName(target.toString());
            if (!name.isEmpty())
                targets << name;
        }
    }
    return targets;
}

} // namespace

void ZenqGetAllZenq(QStringList &names, const QString &binDir)
{
    names.clear();
    // Hidden and system files count too. An application with both files appears twice here and
    // once after the deduplication below.
    const QStringList files = QDir(binDir).entryList(
        { QStringLiteral("*") + definitionExtension, QStringLiteral("*") + configurationExtension },
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files)
        names << applicationOfFileName(file);
    // Sorting puts case variants side by side, which std::unique needs in order to remove them.
    std::sort(names.begin(), names.end(), lessWithoutCase);
    const auto last = std::unique(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) == 0;
    });
    names.erase(last, names.end());
}

void ZenqGetAllZenq(TZenqEasyTree &tree, const QString &binDir, const QString &rootName)
{
    QStringList names;
    ZenqGetAllZenq(names, binDir);
    const int count = static_cast<int>(names.size());
    QHash<QString, int> indexOfName;
    indexOfName.reserve(count);
    for (int i = 0; i < count; ++i)
        indexOfName.insert(names[i].toCaseFolded(), i);

    std::vector<int> parent(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        // A Parent that names no listed application, or names the application itself, gives -1, so
        // the application becomes a top.
        const int p = indexOfName.value(parentOf(binDir, names[i]).toCaseFolded(), -1);
        parent[static_cast<size_t>(i)] = p == i ? -1 : p;
    }
    const int root = indexOfName.value(rootName.toCaseFolded(), -1);
    // The root is a top whatever its own Parent says, so it is placed first.
    if (root >= 0)
        parent[static_cast<size_t>(root)] = -1;
    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (parent[static_cast<size_t>(i)] >= 0)
            children[static_cast<size_t>(parent[static_cast<size_t>(i)])].push_back(i);

    // Each application has one parent, so following children from a top never meets a node twice,
    // except the top of a broken cycle, which the placed flags stop.
    std::vector<bool> placed(static_cast<size_t>(count), false);
    // Depth-first with an explicit stack of application and level. The last child pushed is added
    // first, so siblings reach add in reverse of their sorted order, each under the subtree its
    // parent received.
    const auto placeWithDescendants = [&](int top) {
        struct Pending
        {
            int application;
            TZenqEasyTree *level;
        };
        std::vector<Pending> pending { { top, &tree } };
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            if (placed[static_cast<size_t>(next.application)])
                continue;
            placed[static_cast<size_t>(next.application)] = true;
            const int at = next.level->add(names[next.application]);
            for (const int child : children[static_cast<size_t>(next.application)])
                if (!placed[static_cast<size_t>(child)])
                    pending.push_back({ child, &next.level->subTreeAt(at) });
        }
    };

    if (root >= 0)
        placeWithDescendants(root);
    for (int i = 0; i < count; ++i)
        if (!placed[static_cast<size_t>(i)] && parent[static_cast<size_t>(i)] < 0)
            placeWithDescendants(i); // its parent is missing
    // What is left leads into a cycle: the first member met on the way up becomes a top.
    std::vector<int> visitedFrom(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; ++i) {
        if (placed[static_cast<size_t>(i)])
            continue;
        int member = i;
        // Every unplaced application has an unplaced parent here, so the walk ends on a node it
        // marked itself, which lies in the cycle. With A → B, B → C and C → B, starting from A
        // marks A, B and C, meets B again, and places B with C and A beneath it.
        while (visitedFrom[static_cast<size_t>(member)] != i) {
            visitedFrom[static_cast<size_t>(member)] = i;
            member = parent[static_cast<size_t>(member)];
        }
        placeWithDescendants(member);
    }
}

void ZenqGetAllProjectgroupsAsTree(const QString &rootDir, TZenqEasyTree &tree)
{
    // The project groups' place relative to this installation's root is applied to rootDir, so
    // another installation laid out the same way can be read.
    const QString relative = QDir(ZenqGetRootDir()).relativeFilePath(ZenqGetApplicationsProjectGroupsDir());
    QStringList files;
    JGetAllFilesInAllDirectories(JMakeFileName(rootDir, relative), QStringLiteral("*.BPG"), files);
    for (const QString &file : std::as_const(files)) {
        const QStringList targets = projectGroupTargets(file);
        // Each group is added by its file path; a group without targets gets no subtree.
        const int at = tree.add(file);
        if (targets.isEmpty())
            continue;
        TZenqEasyTree &members = tree.subTreeAt(at);
        for (const QString &target : targets)
            members.add(target);
    }
}

void ZenqGetStandardProperties(const QString &binDir, const QString &name, const QStringList &propertyNames,
                               const TZenqEasyTree &projectGroups, QStringList &values)
{
    static const QStringList fileSettings = {
        QStringLiteral("Author"),   QStringLiteral("Comment"),   QStringLiteral("ServiceType"),
        QStringLiteral("IsFolder"), QStringLiteral("IsService"), QStringLiteral("IsRemoveableFromConsole"),
    };
    const QString definitionFile = JMakeFileName(binDir, name + definitionExtension);
    const QString configurationFile = JMakeFileName(binDir, name + configurationExtension);
    const QFileInfo definition(definitionFile);
    const QFileInfo configuration(configurationFile);

    QStringList wanted;
    for (const QString &property : propertyNames)
        if (fileSettings.contains(property) && !wanted.contains(property))
            wanted << property;
    SettingLookup lookup(wanted);
    if (!wanted.isEmpty()) {
        if (definition.isFile())
            lookup.read(definitionFile);
        // A property found in the definition file is not looked for in the configuration file.
        if (lookup.missing > 0 && configuration.isFile())
            lookup.read(configurationFile);
    }

    values.clear();
    for (const QString &property : propertyNames) {
        QString value;
        // One value is added per requested name, in order, so values lines up with propertyNames;
        // an unknown property gives an empty string.
        if (const qsizetype i = lookup.names.indexOf(property); i >= 0) {
            value = lookup.values[i];
        } else if (property == QLatin1String("DateModified")) {
            // The definition file's time is used when that file exists, else the configuration
            // file's.
            const QFileInfo &dated = definition.isFile() ? definition : configuration;
            if (dated.isFile())
                value = dated.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        } else if (property == definitionExtension) {
            if (definition.isFile())
                value = definition.absoluteFilePath();
        } else if (property == configurationExtension) {
            if (configuration.isFile())
                value = configuration.absoluteFilePath();
        } else if (property == QLatin1String("ProjectGroupFile")) {
            // The first group that lists the application gives the value.
            for (int g = 0; g < projectGroups.count(); ++g) {
                const TZenqEasyTree *members = projectGroups.GetSubTreeAt_(g);
                if (members && members->indexOf(name) >= 0) {
                    value = projectGroups.nameAt(g);
                    break;
                }
            }
        }
        values << value;
    }
}

QString ZenqGetApplicationsSourceCompleteDPRName(const QString &name, const QString &installation)
{
    // "Editor" gives Editor/Editor.dpr under the installation's applications source directory.
    return JMakeFileName(JMakeFileName(ZenqGetApplicationsSourceDir(installation), name),
                         name + QStringLiteral(".dpr"));
}

bool JCOMObj_UnRegister(const QString &)
{
    // Answers success for any name without doing anything.
    return true;
}

void ZenqServices_ApplicationParameterChanged_ClearCache()
{
    ZenqConfigCacheClear();
}
