/*
 * Answers the framework engine's registered window messages on the message bus and creates new
 * applications from the templates of their kind. open registers the message names and opens a
 * ZenqWindow whose callback turns each message's lParam atom into text and passes it to handle,
 * which dispatches by message name to newApplication, to compileAndRegister or to a reply that is
 * only traced. New applications go through ZenqChooseNewApplicationName and then
 * ZenqCreateApplicationFromTemplates, which gathers the Bin configuration files and the source
 * directory into one ZenqInstallationChange before running it. Compile requests only trace what
 * they would compile; compiling notices to the consoles bracket them, and the m_compiling flag
 * guards them.
 */
#include "ZenqEngineStandIn.h"

#include "framework/ZenqConfig.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqWindowClasses.h"
#include "framework/ZenqXmlFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The names of the registered messages; messageNames lists all of them except isCompilingMessage,
// which is only sent to consoles.
const QString installedMessage = QStringLiteral("WM_ZenqFrameworkInstalled");
const QString newApplicationMessage = QStringLiteral("WM_ZenqFrameworkNewApplication");
const QString loadApplicationMessage = QStringLiteral("WM_ZenqFrameworkLoadApplication");
const QString compileMessage = QStringLiteral("WM_ZenqApplicationCompileAndRegister");
const QString renameMessage = QStringLiteral("WM_ZenqApplicationToRename");
const QString deleteMessage = QStringLiteral("WM_ZenqApplicationToDelete");
const QString isCompilingMessage = QStringLiteral("WM_ZenqIsCompiling");

// Extensions of an application's two files in the Bin directory: N.Zenq is written plain and
// N.Zenqc encrypted.
const QString definitionExtension = QStringLiteral(".Zenq");
const QString configurationExtension = QStringLiteral(".Zenqc");
// Stands for the application's name in template texts and in template file names, so
// "@application@.dpr" becomes "MyApp.dpr".
const QString applicationPlaceholder = QStringLiteral("@application@");
// Appended to a traced path when that file does not exist.
const QString notThere = QStringLiteral(" (not there)");

// indentationFlag goes straight to ZenqDS; compileAndRegister passes 1 to indent the lines after
// its heading and -1 with its closing line.
void trace(const QString &text, int indentationFlag = 0)
{
    ZenqDS(QStringLiteral("Framework engine (stand-in): ") + text, indentationFlag);
}

// The console colours a line by the marker at its very start.
void traceError(const QString &text)
{
    ZenqDS(ZenqTraceSpecialMarkers[0] + QStringLiteral("Framework engine (stand-in): ") + text);
}

void traceWarning(const QString &text)
{
    ZenqDS(ZenqTraceSpecialMarkers[1] + QStringLiteral("Framework engine (stand-in): ") + text);
}

// Path of the name plus extension in the applications Bin directory, e.g. "MyApp" and ".Zenq" give
// Bin/MyApp.Zenq.
QString binFile(const QString &name, const QString &extension)
{
    return JMakeFileName(ZenqGetApplicationsBinDir(), name + extension);
}

QString sourceDirOf(const QString &name)
{
    return JMakeFileName(ZenqGetApplicationsSourceDir(), name);
}

// The project file Source/N/N.dpr, which the .dpr template becomes when the sources are written.
QString projectSourceOf(const QString &name)
{
    return JMakeFileName(sourceDirOf(name), name + QStringLiteral(".dpr"));
}

// Either Bin file alone counts, so a name whose N.Zenqc remains without its N.Zenq is still taken.
bool applicationExists(const QString &name)
{
    return JFileExists(binFile(name, definitionExtension)) || JFileExists(binFile(name, configurationExtension));
}

// Always false, so a check can report and return in one statement; the reason is dropped when
// error is null.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Only the two configuration templates match, and only by exact name; they go to Bin by their own
// step, while the .dpr template and every other file go to the source directory.
bool isBinTemplate(const QString &fileName)
{
    return fileName == applicationPlaceholder + definitionExtension
        || fileName == applicationPlaceholder + configurationExtension;
}

} // namespace

QString ZenqNewApplicationBaseName(ZenqNewApplicationKind kind)
{
    return kind == ZenqNewApplicationKind::WindowsProgram ? QStringLiteral("New Zenq-Program")
                                                          : QStringLiteral("New Zenq-Application");
}

// Each try starts from base again rather than from the previous name: with "New Zenq-Program" and
// "New Zenq-Program(2)" taken, counter 3 yields "New Zenq-Program(3)". A leftover source directory
// on its own also makes a name taken.
QString ZenqChooseNewApplicationName(const QString &base)
{
    QString name = base;
    for (int counter = 2; applicationExists(name) || QFileInfo::exists(sourceDirOf(name)); ++counter)
        name = base + QStringLiteral("(%1)").arg(counter);
    return name;
}

QString ZenqApplicationTemplatesDir(ZenqNewApplicationKind kind)
{
    return JMakeFileName(ZenqGetFrameworkTemplatesDir(QStringLiteral("ZenqApplication")),
                         kind == ZenqNewApplicationKind::WindowsProgram ? QStringLiteral("program")
                                                                        : QStringLiteral("service"));
}

// The replacements run in sequence over the whole text, so a value that itself contains a later
// placeholder, such as an application name holding "@author@", has that part replaced as well.
QString ZenqFillApplicationTemplate(QString text, const ZenqTemplateValues &values)
{
    return text.replace(applicationPlaceholder, values.application)
        .replace(QStringLiteral("@zenqparent@"), values.parent)
        .replace(QStringLiteral("@comment@"), values.comment)
        .replace(QStringLiteral("@author@"), values.author);
}

bool ZenqCreateApplicationFromTemplates(ZenqNewApplicationKind kind, const QString &name, const QString &parentName,
                                        QString *error)
{
    if (name.isEmpty())
        return fail(error, QStringLiteral("no name for the new application"));
    if (applicationExists(name) || QFileInfo::exists(sourceDirOf(name)))
        return fail(error, QStringLiteral("the name \"%1\" is in use").arg(name));
    // The parent may be an application with N.Zenq or a folder with only N.Zenqc; an empty parent
    // name fails the next check, with an empty name in the message.
    const bool parentHasDefinition = !parentName.isEmpty() && JFileExists(binFile(parentName, definitionExtension));
    if (!parentHasDefinition && (parentName.isEmpty() || !JFileExists(binFile(parentName, configurationExtension))))
        return fail(
            error,
            QStringLiteral("there is no parent application \"%1\" in %2").arg(parentName, ZenqGetApplicationsBinDir()));
    // All three templates are checked before anything is created, so a missing one stops the
    // creation before the source directory is made.
    const QString templates = ZenqApplicationTemplatesDir(kind);
    for (const QString &extension : { definitionExtension, configurationExtension, QStringLiteral(".dpr") }) {
        const QString file = JMakeFileName(templates, applicationPlaceholder + extension);
        if (!JFileExists(file))
            return fail(error, QStringLiteral("the template %1 is missing").arg(file));
    }

    // The directory of all sources may be missing in a new installation; made empty, it changes nothing.
    const QString allSources = ZenqGetApplicationsSourceDir();
    if (!QDir().mkpath(allSources) || !QFileInfo(allSources).isDir())
        return fail(error, QStringLiteral("cannot create the directory %1").arg(allSources));

    // A parent that is only a configuration file is named by it in both files, as a new folder's is.
    const QString parentConfiguration = parentName + configurationExtension;
    // With a parent "Tools" that has no Tools.Zenq, both new files name "Tools.Zenqc".
    const QString parentDefinition = parentHasDefinition ? parentName + definitionExtension : parentConfiguration;
    // One change of the installation: a kill or a full disk leaves the whole application or nothing of it.
    ZenqInstallationChange change(QStringLiteral("creation of the application \"%1\"").arg(name));
    // Loads one Bin template through the XML loader with the standard key and security level,
    // fills it with escaped values and hands the result to the change encoded as fileType; false,
    // with error set by the loader, when the template cannot be read.
    const auto planConfiguration = [&](const QString &extension, const QString &parent, int fileType) {
        QString text;
        const QString templateFile = JMakeFileName(templates, applicationPlaceholder + extension);
        if (!JLoadFromXMLFile(templateFile, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), text, nullptr, error))
            return false;
        // Values land in XML attributes; a parent named "R&D" must not break the file.
        const ZenqTemplateValues values { ZenqXmlEscapeAttribute(name), ZenqXmlEscapeAttribute(parent), {}, {} };
        change.write(binFile(name, extension),
                     ZenqXMLBytesFromText(ZenqFillApplicationTemplate(text, values), ZenqStandardCryptKey(),
                                          ZenqStandardSecurityLevel(), fileType));
        return true;
    };
    // The definition names the parent's definition file and the configuration its configuration
    // file; a failure in either returns before change.run is reached.
    if (!planConfiguration(definitionExtension, parentDefinition, ZenqXMLFilePlain)
        || !planConfiguration(configurationExtension, parentConfiguration, ZenqXMLFileEncrypted))
        return false;

    QStringList sources;
    // Every template file is a source candidate, including @application@.dpr, which becomes the
    // project that load and compile requests look for.
    JGetAllFilesPure(templates, QStringLiteral("*.*"), sources);
    // Unlike the Bin files, source texts get the raw name and parent, without XML escaping, and an
    // empty comment and author.
    const ZenqTemplateValues values { name, parentDefinition, {}, {} };
    QMap<QString, QByteArray> sourceFiles;
    for (const QString &fileName : std::as_const(sources)) {
        if (isBinTemplate(fileName))
            continue;
        QString text;
        // ZenqEncodingAnsi is only the starting value; with ZenqLoadHonourBom the loader sets the
        // encoding it read.
        int encoding = ZenqEncodingAnsi;
        if (!JLoadFromFileEx(JMakeFileName(templates, fileName), ZenqLoadHonourBom, text, encoding, error))
            return false;
        // Sources keep the template's encoding: only a template with a byte-order mark gets one.
        const bool withMark = encoding == ZenqEncodingUtf16LE || encoding == ZenqEncodingUtf8;
        sourceFiles.insert(QString(fileName).replace(applicationPlaceholder, name),
                           (withMark ? ZenqByteOrderMark(encoding) : QByteArray())
                               + ZenqEncodeText(ZenqFillApplicationTemplate(text, values), encoding));
    }
    change.writeDirectory(sourceDirOf(name), sourceFiles);
    // The collected writes are carried out only here; run's result is the function's result, with
    // its reason in error.
    return change.run({}, {}, error);
}

// ---------------------------------------------------------------------------------------------------

ZenqEngineStandIn::ZenqEngineStandIn() = default;

ZenqEngineStandIn::~ZenqEngineStandIn() = default;

// The order matches the header's list of requests; isCompilingMessage is left out because this
// class only sends it.
QStringList ZenqEngineStandIn::messageNames()
{
    return { installedMessage, newApplicationMessage, loadApplicationMessage,
             compileMessage,   renameMessage,         deleteMessage };
}

bool ZenqEngineStandIn::open(QString *error)
{
    // Registering every name first gives each request its message number, which handle maps back
    // to the name with ZenqRegisteredMessageName.
    for (const QString &name : messageNames())
        RegisterWindowMessage(name);
    // The callback narrows lParam to a 16-bit atom and reads it with JGlobalGetAtomAndDelete for
    // every message, recognised or not, before handle sees the text.
    m_window = std::make_unique<ZenqWindow>(
        ZenqWindowClass::FrameworkEngine, [this](quint32 message, quintptr wParam, qintptr lParam) {
            return handle(message, wParam, JGlobalGetAtomAndDelete(static_cast<quint16>(lParam)));
        });
    if (m_window->open(error))
        return true;
    // Dropping the window that failed to open leaves the object as after close, so endpointPath
    // answers empty and open can be tried again.
    m_window.reset();
    return false;
}

void ZenqEngineStandIn::close()
{
    m_window.reset();
}

QString ZenqEngineStandIn::endpointPath() const
{
    return m_window ? m_window->endpointPath() : QString();
}

// Dispatch is by registered name, not by number; an unknown name answers 0. Load, rename and
// delete only trace and answer 1, except a load without a name, which answers 0.
ZenqMessageAnswer ZenqEngineStandIn::handle(quint32 message, quintptr wParam, const QString &text)
{
    const QString name = ZenqRegisteredMessageName(message);
    if (name == installedMessage) {
        trace(QStringLiteral("confirmed the installed framework"));
        return 1;
    }
    if (name == newApplicationMessage)
        return newApplication(wParam, text);
    if (name == loadApplicationMessage) {
        if (text.isEmpty()) {
            traceWarning(QStringLiteral("load request without an application name"));
            return 0;
        }
        const QString project = projectSourceOf(text);
        trace(QStringLiteral("would load the project %1%2").arg(project, JFileExists(project) ? QString() : notThere));
        return 1;
    }
    if (name == compileMessage)
        return compileAndRegister(wParam, text);
    if (name == renameMessage) {
        trace(QStringLiteral("would close the project %1, which is to be renamed").arg(text));
        return 1;
    }
    if (name == deleteMessage) {
        trace(QStringLiteral("would close the project %1, which is to be deleted").arg(text));
        return 1;
    }
    return 0;
}

ZenqMessageAnswer ZenqEngineStandIn::newApplication(quintptr kind, const QString &parentName)
{
    // Only the enum's values 1 (Service) and 2 (WindowsProgram) pass, which keeps the cast below
    // within the enum.
    if (kind != 1 && kind != 2) {
        traceError(QStringLiteral("new application of unknown kind %1 refused").arg(kind));
        return 0;
    }
    const auto applicationKind = static_cast<ZenqNewApplicationKind>(kind);
    // The name is chosen here, not by the requester; the request's text is the parent's name.
    const QString name = ZenqChooseNewApplicationName(ZenqNewApplicationBaseName(applicationKind));
    QString error;
    if (!ZenqCreateApplicationFromTemplates(applicationKind, name, parentName, &error)) {
        traceError(QStringLiteral("cannot create \"%1\" under \"%2\": %3").arg(name, parentName, error));
        return 0;
    }
    trace(QStringLiteral("created the %1 \"%2\" under \"%3\" (sources in %4)")
              .arg(applicationKind == ZenqNewApplicationKind::WindowsProgram ? QStringLiteral("Windows program")
                                                                             : QStringLiteral("application"),
                   name, parentName, sourceDirOf(name)));
    // The chosen name goes back as a global atom, which the requester reads as the text answer.
    return ZenqMessageAnswer::fromAtom(JGlobalAddAtom(name));
}

ZenqMessageAnswer ZenqEngineStandIn::compileAndRegister(quintptr kind, const QString &name)
{
    // wParam 1 compile all, 2 build all, 3 compile one, 4 build one: kind 3 gives all false and
    // verb "compile", kind 2 gives all true and verb "build".
    if (kind < 1 || kind > 4) {
        traceError(QStringLiteral("compile request of unknown kind %1 refused").arg(kind));
        return 0;
    }
    const bool all = kind <= 2;
    const QString verb = kind % 2 == 1 ? QStringLiteral("compile") : QStringLiteral("build");
    if (!all && name.isEmpty()) {
        traceError(QStringLiteral("%1 request without an application name refused").arg(verb));
        return 0;
    }
    // Telling the console posts over the bus, which runs the event loop: a second request may arrive
    // meanwhile and must not end the first one's compiling state early.
    if (m_compiling) {
        traceWarning(QStringLiteral("%1 request refused: a compile is running").arg(verb));
        return 0;
    }
    // Set before the consoles are told, so a request arriving during tellConsoles is refused;
    // every path from here reaches the end, which clears the flag and answers 1.
    m_compiling = true;
    const auto tellConsoles = [](bool compiling) {
        // Sends isCompilingMessage with wParam 1 before the work and 0 after it, and no text, to
        // the windows of the Console class.
        ZenqInterCommunicateWith_AllWindowsOfAWindowClass(isCompilingMessage, ZenqWindowClass::Console, {}, true,
                                                          compiling ? 1 : 0, QString());
    };
    tellConsoles(true);

    QStringList names;
    if (all) {
        // Only applications with an N.Zenq are listed, and the chop removes the five characters of
        // ".Zenq", so "MyApp.Zenq" becomes "MyApp"; a name given with kind 3 or 4 is used without
        // a check that it exists.
        JGetAllFilesPure(ZenqGetApplicationsBinDir(), QStringLiteral("*") + definitionExtension, names);
        for (QString &fileName : names)
            fileName.chop(definitionExtension.size());
    } else {
        names << name;
    }
    trace(all ? QStringLiteral("%1 all: %2 applications").arg(verb).arg(names.size())
              : QStringLiteral("%1 \"%2\"").arg(verb, name),
          1);
    for (const QString &application : std::as_const(names)) {
        const QString project = projectSourceOf(application);
        // A folder has no project to compile, so it is reported and passed over instead of traced
        // as a project.
        if (ZenqFile_ReadSimpleBoolean(application, QStringLiteral("IsFolder")))
            trace(QStringLiteral("skips the folder %1, which has no project").arg(application));
        else
            trace(QStringLiteral("would %1 %2%3").arg(verb, project, JFileExists(project) ? QString() : notThere));
    }
    // -1 closes the indentation that the heading trace opened.
    trace(QStringLiteral("%1 done").arg(verb), -1);

    tellConsoles(false);
    m_compiling = false;
    return 1;
}

// True when the installed message reaches at least one window of the FrameworkEngine class, as
// counted in the delivery report.
bool ZenqFrameworkEngineIsRunning()
{
    ZenqDeliveryReport report;
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(installedMessage, ZenqWindowClass::FrameworkEngine, {}, false, 0,
                                                      QString(), &report);
    return report.reached > 0;
}
