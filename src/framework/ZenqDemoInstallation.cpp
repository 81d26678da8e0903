#include "ZenqDemoInstallation.h"

#include "ZenqCrypt.h"
#include "ZenqDocAndTest.h"
#include "ZenqFiles.h"
#include "ZenqPasswords.h"
#include "ZenqPaths.h"
#include "ZenqTextEncoding.h"
#include "ZenqXmlDepth.h"
#include "ZenqXmlFile.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

namespace {

// ---------------------------------------------------------------------------------------------------
// Content

struct Setting
{
    QString name;
    QString value;
    QString consoleMenu = {}; // "(ZenqConsole[;options]) caption"; empty when the console does not offer it
    QString values = {};      // allowed values separated by ";"
};

enum class Binary { None, Library, Program };

struct Application
{
    QString name;
    QString parent; // empty only for the top
    QString author;
    QString comment;
    QString serviceType;
    bool isFolder = false;
    bool isService = false;
    bool removable = true;
    Binary binary = Binary::None;
    bool encryptedConfiguration = false;
    QDateTime modified;
    QList<Setting> configuration; // the .Zenqc's settings after Parent
};

const QString top = QStringLiteral("ZenqApplications");
const QString demoMark = QStringLiteral("DemoInstallation");

// A JSON document of the demo, compiled in from resources/demo; null when missing or malformed.
QJsonDocument demoJson(const QString &path)
{
    QFile file(QStringLiteral(":/demo/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

// One list of resources/demo/applications.json ("framework", "users", "applications").
QJsonArray installationList(const QString &key)
{
    return demoJson(QStringLiteral("applications.json")).object().value(key).toArray();
}

QString field(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString();
}

// A setting offered in the console's menu has a caption; "options" go between "ZenqConsole" and the
// closing bracket (";Separator", ";OS=W2K3", ...).
QList<Setting> settingsOf(const QJsonArray &array)
{
    QList<Setting> settings;
    for (const QJsonValue value : array) {
        const QJsonObject object = value.toObject();
        Setting setting { field(object, QStringLiteral("name")), field(object, QStringLiteral("value")) };
        if (object.contains(QStringLiteral("caption"))) {
            setting.consoleMenu =
                QStringLiteral("(ZenqConsole%1) %2")
                    .arg(field(object, QStringLiteral("options")), field(object, QStringLiteral("caption")));
            setting.values = field(object, QStringLiteral("values"));
        }
        settings << setting;
    }
    return settings;
}

// resources/demo/applications.json, the top first; empty when the resource is unreadable.
QList<Application> demoApplications()
{
    QList<Application> list;
    for (const QJsonValue value : installationList(QStringLiteral("applications"))) {
        const QJsonObject object = value.toObject();
        const QString binary = field(object, QStringLiteral("binary"));
        Application application;
        application.name = field(object, QStringLiteral("name"));
        application.parent = field(object, QStringLiteral("parent"));
        application.author = field(object, QStringLiteral("author"));
        application.comment = field(object, QStringLiteral("comment"));
        application.serviceType = field(object, QStringLiteral("serviceType"));
        application.isFolder = object.value(QStringLiteral("folder")).toBool();
        application.isService = object.value(QStringLiteral("service")).toBool();
        application.removable = object.value(QStringLiteral("removable")).toBool(true);
        application.binary = binary == QLatin1String("library") ? Binary::Library
            : binary == QLatin1String("program")                ? Binary::Program
                                                                : Binary::None;
        application.encryptedConfiguration = object.value(QStringLiteral("encryptedConfiguration")).toBool();
        application.modified = QDateTime::fromString(field(object, QStringLiteral("modified")), Qt::ISODate);
        application.configuration = settingsOf(object.value(QStringLiteral("configuration")).toArray());
        list << application;
    }
    return list;
}

QList<Setting> frameworkSettings()
{
    return settingsOf(installationList(QStringLiteral("framework")));
}

struct Sample
{
    QString application;
    QString name;
    QString comment;
    QString input;
    QString output;
};

struct Test
{
    QString application;
    QString name;
    QString comment;
    QString script;
};

QString crlf(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// A fixed file of the demo, compiled in from resources/demo; stored with plain line feeds, in UTF-8.
QString demoFile(const QString &path)
{
    QFile file(QStringLiteral(":/demo/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A text of resources/demo/templates with every %KEY% of `values` replaced, in one pass: a value that
// holds a placeholder stays as it is. Empty when the template is missing.
QString filled(const QString &name, const QHash<QString, QString> &values)
{
    const QString text = demoFile(QStringLiteral("templates/") + name);
    static const QRegularExpression placeholder(QStringLiteral("%([A-Z_]+)%"));
    QString result;
    qsizetype done = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd())
            continue;
        result += QStringView(text).mid(done, match.capturedStart() - done);
        result += *value;
        done = match.capturedEnd();
    }
    result += QStringView(text).mid(done);
    return result;
}

// One entry of a resource index (samples/index.json, tests/index.json). The texts are stored with plain
// line feeds; the database holds them with CR LF, as the console writes them.
QString indexText(const QJsonObject &entry, const QString &key)
{
    return crlf(field(entry, key));
}

// resources/demo/samples: index.json names each sample and the base of its two files, BASE.request.xml
// and BASE.response.xml, whose final line end is not part of the sample. False when a file is missing.
bool demoSamples(QList<Sample> &samples, QString &missing)
{
    const QJsonArray index = demoJson(QStringLiteral("samples/index.json")).array();
    if (index.isEmpty()) {
        missing = QStringLiteral("samples/index.json");
        return false;
    }
    for (const QJsonValue value : index) {
        const QJsonObject entry = value.toObject();
        const QString base = QStringLiteral("samples/") + field(entry, QStringLiteral("files"));
        QString xml[2];
        const QString suffixes[2] = { QStringLiteral(".request.xml"), QStringLiteral(".response.xml") };
        for (int i = 0; i < 2; ++i) {
            xml[i] = demoFile(base + suffixes[i]);
            if (!xml[i].endsWith(QLatin1Char('\n'))) { // also a missing file
                missing = base + suffixes[i];
                return false;
            }
            xml[i].chop(1);
        }
        samples << Sample { field(entry, QStringLiteral("application")), field(entry, QStringLiteral("name")),
                            indexText(entry, QStringLiteral("comment")), crlf(xml[0]), crlf(xml[1]) };
    }
    return true;
}

// resources/demo/tests: index.json names each test and its script file, taken as it is.
bool demoTests(QList<Test> &tests, QString &missing)
{
    const QJsonArray index = demoJson(QStringLiteral("tests/index.json")).array();
    if (index.isEmpty()) {
        missing = QStringLiteral("tests/index.json");
        return false;
    }
    for (const QJsonValue value : index) {
        const QJsonObject entry = value.toObject();
        const QString file = QStringLiteral("tests/") + field(entry, QStringLiteral("script"));
        const QString script = demoFile(file);
        if (script.isEmpty()) {
            missing = file;
            return false;
        }
        tests << Test { field(entry, QStringLiteral("application")), field(entry, QStringLiteral("name")),
                        indexText(entry, QStringLiteral("comment")), crlf(script) };
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Layout and writing

// The installation's directories under another root than the one the path operations report: each
// keeps its position relative to the root, so the layout is defined in one place only.
struct Layout
{
    explicit Layout(const QString &rootDir) : root(QDir::cleanPath(QDir(rootDir).absolutePath()))
    {
        const QDir standardRoot(ZenqGetRootDir());
        const auto under = [&](const QString &directory) {
            return QDir::cleanPath(JMakeFileName(root, standardRoot.relativeFilePath(directory)));
        };
        bin = under(ZenqGetApplicationsBinDir());
        source = under(ZenqGetApplicationsSourceDir());
        sxt = under(ZenqGetApplicationsSXTDir());
        projectGroups = under(ZenqGetApplicationsProjectGroupsDir());
        docAndTest = under(ZenqGetApplicationsDocAndTestDir());
        externalBin = under(ZenqGetApplicationsExternalBinDir());
        wwwData = under(ZenqGetApplicationsWWW_DataDir());
        css = under(ZenqGetApplicationsCSSDir());
        javaScript = under(ZenqGetApplicationsJavaScriptDir());
        frameworkBin = under(ZenqGetFrameworkBinDir());
        configs = under(ZenqGetFrameworkConfigsDir());
        applicationTemplates = under(ZenqGetFrameworkTemplatesDir(QStringLiteral("ZenqApplication")));
        folderTemplates = JMakeFileName(applicationTemplates, QStringLiteral("folders"));
        traceFramework = under(ZenqGetTraceDir(true));
        traceApplications = under(ZenqGetTraceDir(false));
    }

    QString root, bin, source, sxt, projectGroups, docAndTest, externalBin, wwwData, css, javaScript, frameworkBin,
        configs, applicationTemplates, folderTemplates, traceFramework, traceApplications;
};

// Writes files until the first failure; later calls do nothing, so the steps read as a plain list.
class Writer
{
public:
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    void directory(const QString &path)
    {
        if (ok() && !JMakeDir(path))
            m_error = QStringLiteral("Cannot create the directory %1.").arg(path);
    }
    void configuration(const QString &file, const QString &text, int fileType)
    {
        if (ok()
            && !JSaveToXMLFile(file, text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), fileType, &m_error))
            written(file);
    }
    // Every text of the demo has content: an empty one is a template missing from the program.
    void text(const QString &file, const QString &text, int encoding = ZenqEncodingUtf8)
    {
        if (text.isEmpty())
            fail(QStringLiteral("The demo has no text for %1 in the program.").arg(file));
        if (ok() && !JSaveToFileS(file, text, encoding, false, &m_error))
            written(file);
    }
    // A fixed file of the demo (see demoFile), written with CR LF line ends.
    void fixedText(const QString &file, const QString &resource)
    {
        const QString content = demoFile(resource);
        if (content.isEmpty())
            fail(QStringLiteral("The demo's file %1 is missing from the program.").arg(resource));
        text(file, crlf(content));
    }
    void bytes(const QString &file, const QByteArray &bytes)
    {
        if (ok() && !JSaveBytesAtomically(file, bytes, &m_error))
            written(file);
    }
    void program(const QString &file, const QString &script)
    {
        text(file, script);
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        if (ok() && !QFile::setPermissions(file, mode))
            m_error = QStringLiteral("Cannot make %1 executable.").arg(file);
    }
    void modified(const QString &file, const QDateTime &time)
    {
        if (!ok())
            return;
        QFile handle(file);
        if (!handle.open(QIODevice::ReadOnly) || !handle.setFileTime(time, QFileDevice::FileModificationTime))
            m_error = QStringLiteral("Cannot set the time of %1: %2").arg(file, handle.errorString());
    }
    void fail(const QString &error)
    {
        if (ok())
            m_error = error;
    }
    // After a failed write: a writer that gave no reason still stops the installation.
    void written(const QString &file) { fail(QStringLiteral("Cannot write %1.").arg(file)); }

private:
    QString m_error;
};

QString zenqDocument(const QList<Setting> &settings, const QString &comment = {})
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Zenq>\n");
    if (!comment.isEmpty())
        text += QStringLiteral("   <!-- %1 -->\n").arg(comment);
    for (const Setting &setting : settings) {
        text += QStringLiteral("   <%1 Value=\"%2\"").arg(setting.name, ZenqXmlEscapeAttribute(setting.value));
        if (!setting.consoleMenu.isEmpty())
            text += QStringLiteral(" ConsoleMenu=\"%1\" Values=\"%2\"")
                        .arg(ZenqXmlEscapeAttribute(setting.consoleMenu), ZenqXmlEscapeAttribute(setting.values));
        text += QStringLiteral("/>\n");
    }
    text += QStringLiteral("</Zenq>\n");
    return crlf(text);
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void writeApplicationFiles(Writer &writer, const Layout &layout, const Application &application)
{
    QList<Setting> definition;
    if (!application.parent.isEmpty())
        definition << Setting { QStringLiteral("Parent"), application.parent + QStringLiteral(".Zenq") };
    definition << Setting { QStringLiteral("Author"), application.author }
               << Setting { QStringLiteral("Comment"), application.comment }
               << Setting { QStringLiteral("ServiceType"), application.serviceType }
               << Setting { QStringLiteral("IsFolder"), flag(application.isFolder) }
               << Setting { QStringLiteral("IsService"), flag(application.isService) }
               << Setting { QStringLiteral("IsRemoveableFromConsole"), flag(application.removable) };
    QList<Setting> configuration;
    if (!application.parent.isEmpty())
        configuration << Setting { QStringLiteral("Parent"), application.parent + QStringLiteral(".Zenqc") };
    configuration << application.configuration;

    const QString definitionFile = JMakeFileName(layout.bin, application.name + QStringLiteral(".Zenq"));
    const QString configurationFile = JMakeFileName(layout.bin, application.name + QStringLiteral(".Zenqc"));
    writer.configuration(definitionFile, zenqDocument(definition), ZenqXMLFilePlain);
    writer.configuration(configurationFile, zenqDocument(configuration),
                         application.encryptedConfiguration ? ZenqXMLFileEncrypted : ZenqXMLFilePlain);
    // The console shows the definition file's time as the application's modification date.
    writer.modified(definitionFile, application.modified);
    writer.modified(configurationFile, application.modified);
}

QString sourceUnitName(const Application &application)
{
    return application.name + QStringLiteral("Main");
}

QString projectSource(const Application &application)
{
    // The templates leave the comment out: a new application has none yet.
    const QString header = application.comment.isEmpty()
        ? QStringLiteral("{ %1 }").arg(application.name)
        : QStringLiteral("{ %1: %2. }").arg(application.name, application.comment);
    return crlf(
        filled(application.binary == Binary::Program ? QStringLiteral("program.dpr") : QStringLiteral("library.dpr"),
               { { QStringLiteral("NAME"), application.name },
                 { QStringLiteral("HEADER"), header },
                 { QStringLiteral("UNIT"), sourceUnitName(application) } }));
}

QString unitSource(const Application &application)
{
    return crlf(filled(
        application.binary == Binary::Program ? QStringLiteral("program.pas") : QStringLiteral("library.pas"),
        { { QStringLiteral("NAME"), application.name }, { QStringLiteral("UNIT"), sourceUnitName(application) } }));
}

// A compiled resource file as the Delphi compiler links it: the empty leading entry, then one RCDATA
// entry that holds the application's name in UTF-16. Binary, so the renames must leave it alone.
QByteArray resourceFile(const QString &name)
{
    const auto dword = [](QByteArray &out, quint32 value) {
        for (int i = 0; i < 4; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto word = [](QByteArray &out, quint16 value) {
        out.append(static_cast<char>(value & 0xFF));
        out.append(static_cast<char>(value >> 8));
    };
    QByteArray data;
    for (const QChar c : name)
        word(data, c.unicode());
    QByteArray out;
    dword(out, 0);
    dword(out, 32);
    word(out, 0xFFFF);
    word(out, 0);
    word(out, 0xFFFF);
    word(out, 0);
    out.append(QByteArray(16, '\0'));
    dword(out, static_cast<quint32>(data.size()));
    dword(out, 32);
    word(out, 0xFFFF);
    word(out, 10); // RT_RCDATA
    word(out, 0xFFFF);
    word(out, 1);
    dword(out, 0);     // data version
    word(out, 0x0030); // memory flags: moveable, pure
    word(out, 0x0409); // language: English (United States)
    dword(out, 0);     // version
    dword(out, 0);     // characteristics
    out.append(data);
    while (out.size() % 4 != 0)
        out.append('\0');
    return out;
}

QString sxtFile(const Application &application)
{
    return crlf(filled(QStringLiteral("application.sxt"), { { QStringLiteral("NAME"), application.name } }));
}

QString manifest(const QString &name)
{
    return crlf(filled(QStringLiteral("program.manifest"), { { QStringLiteral("NAME"), name } }));
}

// ---------------------------------------------------------------------------------------------------
// Services
//
// On this platform a service's library N.DLL is a program that answers one call per start: the request
// document on standard input, the answer on standard output, exit status 0 when it answered. The demo's
// services are /bin/sh scripts with sed and coreutils only, each with a small table of data; a request
// they do not know gets an Error answer, which is still an answer. The scripts are resources/demo/services.

QString serviceScript(const QString &name)
{
    // Every service starts with the same part: the request cut into one element per line, and readers for it.
    const QString body = demoFile(QStringLiteral("services/%1.sh").arg(name));
    if (body.isEmpty())
        return {};
    return filled(QStringLiteral("service-header.sh"), { { QStringLiteral("NAME"), name } })
        + demoFile(QStringLiteral("service-common.sh")) + body;
}

void writeApplicationContent(Writer &writer, const Layout &layout, const Application &application)
{
    if (application.isFolder)
        return; // a folder is its two files and nothing else
    const QString &name = application.name;
    if (application.binary == Binary::Library) {
        const QString script = serviceScript(name);
        if (script.isEmpty())
            writer.fail(QStringLiteral("The demo has no service program for %1.").arg(name));
        writer.program(JMakeFileName(layout.bin, name + QStringLiteral(".DLL")), script);
    }

    const QString sourceDir = JMakeFileName(layout.source, name);
    writer.directory(sourceDir);
    writer.text(JMakeFileName(sourceDir, name + QStringLiteral(".dpr")), projectSource(application), ZenqEncodingAnsi);
    writer.text(JMakeFileName(sourceDir, sourceUnitName(application) + QStringLiteral(".pas")), unitSource(application),
                ZenqEncodingAnsi);
    writer.bytes(JMakeFileName(sourceDir, name + QStringLiteral(".RES")), resourceFile(name));

    const QString sxtDir = JMakeFileName(layout.sxt, name);
    writer.directory(sxtDir);
    writer.text(JMakeFileName(sxtDir, name + QStringLiteral(".sxt")), sxtFile(application));
}

// A make file in the form of the classic Delphi project group. `toSource` leads from the file's
// directory to the source directory, with backslashes as the make tool expects.
QString projectGroup(const QList<Application> &members, const QString &toSource)
{
    const auto target = [](const Application &application) {
        return application.name
            + (application.binary == Binary::Program ? QStringLiteral(".exe") : QStringLiteral(".dll"));
    };
    QString projects;
    QString line = QStringLiteral("PROJECTS =");
    for (const Application &application : members) {
        const QString next = target(application);
        if (line.size() + 1 + next.size() > 70) {
            projects += line + QStringLiteral(" \\\n");
            line = QStringLiteral(" ");
        }
        line += QLatin1Char(' ') + next;
    }
    projects += line;
    QStringList rules;
    for (const Application &application : members)
        rules << QStringLiteral("%1: %2\\%3\\%3.dpr\n  $(DCC)\n").arg(target(application), toSource, application.name);
    return crlf(filled(
        QStringLiteral("project-group.bpg"),
        { { QStringLiteral("PROJECTS"), projects }, { QStringLiteral("RULES"), rules.join(QLatin1Char('\n')) } }));
}

void writeProjectGroups(Writer &writer, const Layout &layout, const QList<Application> &applications)
{
    QList<Application> all, sales, system;
    for (const Application &application : applications) {
        if (application.isFolder)
            continue;
        all << application;
        if (application.parent == QLatin1String("Sales"))
            sales << application;
        if (application.parent == QLatin1String("ZenqSystem"))
            system << application;
    }
    const QString toSource = QStringLiteral("..\\Source");
    writer.text(JMakeFileName(layout.projectGroups, QStringLiteral("ZenqDemo.BPG")), projectGroup(all, toSource),
                ZenqEncodingAnsi);
    writer.text(JMakeFileName(layout.projectGroups, QStringLiteral("Sales.BPG")), projectGroup(sales, toSource),
                ZenqEncodingAnsi);
    const QString systemDir = JMakeFileName(layout.projectGroups, QStringLiteral("System"));
    writer.directory(systemDir);
    writer.text(JMakeFileName(systemDir, QStringLiteral("ZenqSystem.BPG")),
                projectGroup(system, QStringLiteral("..\\..\\Source")), ZenqEncodingAnsi);
}

// The users a caller logs in with; the password hash is the one the framework checks.
QString frameworkUsers()
{
    QString text = QStringLiteral("   <!-- Callers of services: PasswordHash is an Argon2id hash of the password "
                                  "(zenq password) -->\n"
                                  "   <Users>\n");
    for (const QJsonValue value : installationList(QStringLiteral("users"))) {
        const QJsonObject user = value.toObject();
        text += QStringLiteral("      <User Name=\"%1\" PasswordHash=\"%2\" ProfileIDs=\"%3\" Language=\"%4\"/>\n")
                    .arg(ZenqXmlEscapeAttribute(field(user, QStringLiteral("name"))),
                         ZenqXmlEscapeAttribute(ZenqUserPasswordHash(field(user, QStringLiteral("password")))),
                         ZenqXmlEscapeAttribute(field(user, QStringLiteral("profileIds"))),
                         ZenqXmlEscapeAttribute(field(user, QStringLiteral("language"))));
    }
    text += QStringLiteral("   </Users>\n");
    return crlf(text);
}

void writeFrameworkConfiguration(Writer &writer, const Layout &layout)
{
    QString framework = zenqDocument(frameworkSettings());
    framework.insert(framework.lastIndexOf(QStringLiteral("</Zenq>")), frameworkUsers());
    writer.configuration(JMakeFileName(layout.configs, QStringLiteral("ZenqFramework.Zenqc")), framework,
                         ZenqXMLFilePlain);
    writer.configuration(JMakeFileName(layout.configs, QStringLiteral("ZenqConsole.Zenqc")),
                         zenqDocument({ { QStringLiteral("DocAndTestConnection"), {} } },
                                      QStringLiteral("Empty: the SQLite file in the DocAndTest directory; or "
                                                     "postgresql://user:password@host:port/dbname")),
                         ZenqXMLFilePlain);
}

void writeFolderTemplates(Writer &writer, const Layout &layout)
{
    writer.directory(layout.folderTemplates);
    writer.fixedText(JMakeFileName(layout.folderTemplates, QStringLiteral("@application@.Zenq")),
                     QStringLiteral("templates/folder.Zenq"));
    writer.fixedText(JMakeFileName(layout.folderTemplates, QStringLiteral("@application@.Zenqc")),
                     QStringLiteral("templates/folder.Zenqc"));
}

// The framework engine makes a new application or Windows program from these: the two files go to Bin,
// every other file, with "@application@" in its name replaced, to Source/N. The sources have the form of
// the demo's own.
void writeNewApplicationTemplates(Writer &writer, const Layout &layout)
{
    for (const Binary binary : { Binary::Library, Binary::Program }) {
        const QString kind = binary == Binary::Program ? QStringLiteral("program") : QStringLiteral("service");
        const QString directory = JMakeFileName(layout.applicationTemplates, kind);
        writer.directory(directory);
        for (const QString &suffix : { QStringLiteral(".Zenq"), QStringLiteral(".Zenqc") })
            writer.fixedText(JMakeFileName(directory, QStringLiteral("@application@") + suffix),
                             QStringLiteral("templates/") + kind + suffix);

        Application application;
        application.name = QStringLiteral("@application@");
        application.binary = binary;
        writer.text(JMakeFileName(directory, QStringLiteral("@application@.dpr")), projectSource(application),
                    ZenqEncodingAnsi);
        writer.text(JMakeFileName(directory, sourceUnitName(application) + QStringLiteral(".pas")),
                    unitSource(application), ZenqEncodingAnsi);
    }
}

void writeWebFiles(Writer &writer, const Layout &layout)
{
    writer.directory(layout.css);
    writer.directory(layout.javaScript);
    writer.fixedText(JMakeFileName(layout.css, QStringLiteral("vantrel.css")), QStringLiteral("web/vantrel.css"));
    writer.fixedText(JMakeFileName(layout.javaScript, QStringLiteral("ZenqDocumentation.js")),
                     QStringLiteral("web/ZenqDocumentation.js"));
}

QString shellQuoted(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A stand-in tool: a shell script that only reports that it ran, through the zenq tool when it can
// (so the line shows in the console) and else on standard output. The root is found from the script's
// own place, so a moved installation keeps working.
QString toolScript(const QString &title, const QString &message, const QString &toolDir, const QString &root,
                   const QString &zenqToolPath)
{
    return filled(QStringLiteral("tool.sh"),
                  { { QStringLiteral("TITLE"), title },
                    { QStringLiteral("ZENQ"), shellQuoted(zenqToolPath) },
                    { QStringLiteral("MESSAGE"), shellQuoted(message) },
                    { QStringLiteral("TO_ROOT"), shellQuoted(QDir(toolDir).relativeFilePath(root)) } });
}

void writeTools(Writer &writer, const Layout &layout, const QString &zenqToolPath)
{
    const QHash<QString, QString> directories { { QStringLiteral("bin"), layout.bin },
                                                { QStringLiteral("externalBin"), layout.externalBin },
                                                { QStringLiteral("frameworkBin"), layout.frameworkBin } };
    const QJsonArray tools = demoJson(QStringLiteral("tools.json")).array();
    if (tools.isEmpty())
        writer.fail(QStringLiteral("The demo's file tools.json is missing from the program."));
    for (const QJsonValue value : tools) {
        const QJsonObject tool = value.toObject();
        const QString directory = directories.value(field(tool, QStringLiteral("directory")));
        const QString file = field(tool, QStringLiteral("file"));
        if (directory.isEmpty() || file.isEmpty())
            writer.fail(QStringLiteral("The demo's file tools.json names no directory or file for a tool."));
        writer.directory(directory);
        writer.program(JMakeFileName(directory, file),
                       toolScript(file, field(tool, QStringLiteral("message")), directory, layout.root, zenqToolPath));
    }
    writer.text(JMakeFileName(layout.bin, QStringLiteral("StockViewer.EXE.manifest")),
                manifest(QStringLiteral("StockViewer")));
    for (const QString &file : { QStringLiteral("CleanTempFiles.vbs"), QStringLiteral("ReadMe") })
        writer.fixedText(JMakeFileName(layout.externalBin, file), QStringLiteral("tools/") + file);
}

// ---------------------------------------------------------------------------------------------------
// Database

bool fillRows(QSqlDatabase &database, QString &failure)
{
    // Delete before insert: installing over an earlier demo puts its rows back as they were.
    QSqlQuery removeSample(database), insertSample(database), removeTest(database), insertTest(database);
    const auto prepare = [&](QSqlQuery &query, const QString &statement) {
        if (!failure.isEmpty())
            return;
        if (!query.prepare(statement))
            failure = ZenqSqlErrorText(database, query.lastError());
    };
    const auto run = [&](QSqlQuery &query, const QVariantList &values) {
        if (!failure.isEmpty())
            return;
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec())
            failure = ZenqSqlErrorText(database, query.lastError());
    };
    prepare(removeSample, QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?"));
    prepare(insertSample,
            QStringLiteral("INSERT INTO D_XMLBEHAVIOUR (APPNAME_, SAMPLENAME_, COMMENT_, INPUTTEMPLATE_, "
                           "OUTPUTTEMPLATE_, INPUTSAMPLE_, OUTPUTSAMPLE_) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    prepare(removeTest, QStringLiteral("DELETE FROM D_TESTS WHERE APPNAME_ = ? AND TESTNAME_ = ?"));
    prepare(insertTest,
            QStringLiteral("INSERT INTO D_TESTS (APPNAME_, TESTNAME_, COMMENT_, TESTSCRIPT_) "
                           "VALUES (?, ?, ?, ?)"));
    QList<Sample> samples;
    QList<Test> tests;
    QString missing;
    if (failure.isEmpty() && (!demoSamples(samples, missing) || !demoTests(tests, missing)))
        failure = QStringLiteral("The demo's file %1 is missing from the program.").arg(missing);
    const QVariant noTemplate { QMetaType::fromType<QString>() }; // NULL: the services record no templates
    for (const Sample &sample : samples) {
        run(removeSample, { sample.application, sample.name });
        run(insertSample,
            { sample.application, sample.name, sample.comment, noTemplate, noTemplate, sample.input, sample.output });
    }
    for (const Test &test : tests) {
        run(removeTest, { test.application, test.name });
        run(insertTest, { test.application, test.name, test.comment, test.script });
    }
    return failure.isEmpty();
}

[[nodiscard]] bool fillDatabase(const Layout &layout, QString *error)
{
    ZenqDocAndTestConnection connection;
    connection.sqliteFile = JMakeFileName(layout.docAndTest, ZenqDocAndTestSQLiteFileName());
    static QAtomicInt serial;
    const QString name = QStringLiteral("ZenqDemoInstallation-%1").arg(serial.fetchAndAddRelaxed(1));
    QString failure;
    bool tablesCreated = false;
    {
        QSqlDatabase database = ZenqOpenDocAndTestDatabase(connection, name, error);
        if (!database.isValid())
            return false;
        tablesCreated = ZenqCreateDocAndTestTables(database, error);
        if (tablesCreated) {
            if (!database.transaction())
                failure = ZenqSqlErrorText(database, database.lastError());
            else if (!fillRows(database, failure))
                database.rollback();
            else if (!database.commit())
                failure = ZenqSqlErrorText(database, database.lastError());
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!tablesCreated)
        return false;
    if (!failure.isEmpty() && error)
        *error = QStringLiteral("Cannot fill the documentation-and-test database %1: %2")
                     .arg(connection.sqliteFile, failure);
    return failure.isEmpty();
}

// ---------------------------------------------------------------------------------------------------
// Target check

QString settingOfFile(const QString &file, const QString &setting)
{
    QString text;
    if (!JLoadFromXMLFile(file, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text))
        return {};
    ZenqXmlReader reader(text);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == setting)
            return reader.attributes().value(QStringLiteral("Value")).toString();
    }
    return {};
}

[[nodiscard]] bool checkTarget(const Layout &layout, QString *error)
{
    const QFileInfo info(layout.root);
    const auto refuse = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (info.exists() && !info.isDir())
        return refuse(QStringLiteral("%1 is a file, not a directory.").arg(layout.root));
    const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    if (!info.exists() || QDir(layout.root).isEmpty(everything))
        return true;
    if (ZenqIsDemoInstallation(layout.root))
        return true;
    const bool zenqInstallation = JFileExists(JMakeFileName(layout.bin, top + QStringLiteral(".Zenq")))
        || JFileExists(JMakeFileName(layout.bin, top + QStringLiteral(".Zenqc")))
        || JFileExists(JMakeFileName(layout.configs, QStringLiteral("ZenqFramework.Zenqc")));
    if (zenqInstallation)
        return refuse(QStringLiteral("%1 holds a Zenq installation that is not the demo; the demo goes only into an "
                                     "empty directory or over an earlier demo.")
                          .arg(layout.root));
    return refuse(QStringLiteral("%1 is not empty and holds no Zenq installation; choose a new or empty directory.")
                      .arg(layout.root));
}

} // namespace

bool ZenqIsDemoInstallation(const QString &rootDir)
{
    const Layout layout(rootDir);
    return settingOfFile(JMakeFileName(layout.configs, QStringLiteral("ZenqFramework.Zenqc")), demoMark)
        == QLatin1String("1");
}

QStringList ZenqDemoApplicationNames()
{
    QStringList names;
    for (const Application &application : demoApplications())
        names << application.name;
    return names;
}

bool ZenqInstallDemo(const QString &rootDir, QString *error, const QString &zenqToolPath)
{
    if (rootDir.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("No directory given for the demo installation.");
        return false;
    }
    const Layout layout(rootDir);
    if (!checkTarget(layout, error))
        return false;

    // A first installation that fails is removed again; over an earlier demo, what was written stays
    // (it is still the demo, and installing again completes it).
    const auto everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    const bool rootExisted = QFileInfo(layout.root).isDir();
    const bool fresh = !rootExisted || QDir(layout.root).isEmpty(everything);
    const auto failed = [&](const QString &reason) {
        QString text = reason;
        if (fresh) {
            bool removed = true;
            if (!rootExisted) {
                removed = JRemoveDir(layout.root, true);
            } else {
                const QDir root(layout.root);
                for (const QFileInfo &entry : root.entryInfoList(everything))
                    removed = (entry.isDir() && !entry.isSymLink() ? JRemoveDir(entry.filePath(), true)
                                                                   : QFile::remove(entry.filePath()))
                        && removed;
            }
            text += removed
                ? QStringLiteral("\nThe partial installation was removed.")
                : QStringLiteral("\nThe partial installation in %1 could not be removed completely.").arg(layout.root);
        }
        if (error)
            *error = text;
        return false;
    };

    Writer writer;
    const QList<Application> applications = demoApplications();
    for (const Application &application : applications) {
        if (application.name.isEmpty() || !application.modified.isValid())
            writer.fail(QStringLiteral("The demo's list of applications in the program is damaged."));
    }
    if (applications.isEmpty())
        writer.fail(QStringLiteral("The demo's list of applications is missing from the program."));
    for (const QString &directory : { layout.root, layout.bin, layout.source, layout.sxt, layout.projectGroups,
                                      layout.docAndTest, layout.externalBin, layout.wwwData, layout.frameworkBin,
                                      layout.configs, layout.traceFramework, layout.traceApplications })
        writer.directory(directory);
    // The framework configuration carries the demo mark: written first, a failed install is
    // recognised as the demo and can be completed by installing again.
    writeFrameworkConfiguration(writer, layout);

    for (const Application &application : applications) {
        writeApplicationFiles(writer, layout, application);
        writeApplicationContent(writer, layout, application);
    }
    writeProjectGroups(writer, layout, applications);
    writeFolderTemplates(writer, layout);
    writeNewApplicationTemplates(writer, layout);
    writeWebFiles(writer, layout);
    writeTools(writer, layout, zenqToolPath);
    if (!writer.ok())
        return failed(writer.error());
    QString databaseError;
    if (!fillDatabase(layout, &databaseError))
        return failed(databaseError);
    return true;
}
