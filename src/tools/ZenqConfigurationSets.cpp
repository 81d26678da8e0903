#include "ZenqConfigurationSets.h"

#include "ZenqConfigurationSetWriter.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqInstallationChange.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqUserInterface.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

const QString frameworkSubdirectory = QStringLiteral("Framework");

// Holds the compiling flag for the whole command, released on every path.
class CompilingScope
{
public:
    explicit CompilingScope(const std::function<void(bool)> &set) : m_set(set)
    {
        if (m_set)
            m_set(true);
    }
    ~CompilingScope()
    {
        if (m_set)
            m_set(false);
    }
    CompilingScope(const CompilingScope &) = delete;
    CompilingScope &operator=(const CompilingScope &) = delete;

private:
    const std::function<void(bool)> &m_set;
};

// The set's *.Zenq and *.Zenqc files directly in `source`, planned as writes of the files in `target`.
[[nodiscard]] bool planSetFiles(ZenqInstallationChange &change, QList<std::pair<QString, QString>> &copies,
                                const QString &source, const QString &target, QString *error)
{
    QStringList names;
    JGetAllFilesPure(source, QStringLiteral("*.Zenq"), names);
    JGetAllFilesPure(source, QStringLiteral("*.Zenqc"), names);
    for (const QString &name : std::as_const(names)) {
        const QString from = JMakeFileName(source, name);
        const QString to = JMakeFileName(target, name);
        copies.append({ from, to });
        QByteArray bytes;
        if (!change.plannedBytes(from, bytes, error))
            return false;
        change.write(to, bytes);
    }
    return true;
}

// The *.Zenq and *.Zenqc files directly in `directory`.
QStringList configurationFiles(const QString &directory)
{
    QStringList names;
    JGetAllFilesPure(directory, QStringLiteral("*.Zenq"), names);
    JGetAllFilesPure(directory, QStringLiteral("*.Zenqc"), names);
    return names;
}

// At most `shown` names, then how many more.
QString someNames(const QStringList &names, qsizetype shown = 10)
{
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" and %L1 more").arg(names.size() - shown);
    return text;
}

bool refusedName(const QString &name)
{
    const QString problem = ZenqConfigurationSets::nameProblem(name);
    if (problem.isEmpty())
        return false;
    JUserMessage(problem, static_cast<int>(JMessageFlag::IconError));
    return true;
}

} // namespace

ZenqConfigurationSets::ZenqConfigurationSets(QString baseCaption, Host host)
    : m_baseCaption(std::move(baseCaption)), m_host(std::move(host))
{}

QString ZenqConfigurationSets::setDirectory(const QString &name)
{
    return JMakeFileName(ZenqGetFrameworkConfigsDir(), name);
}

QStringList ZenqConfigurationSets::storedSets()
{
    QStringList sets =
        QDir(ZenqGetFrameworkConfigsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // A set name is one line of a listing and one entry of the name list; anything else was made by hand.
    sets.removeIf([](const QString &set) { return !nameProblem(set).isEmpty(); });
    return sets;
}

QString ZenqConfigurationSets::nameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("A configuration needs a name.");
    const auto quoted = [&name](const char *problem) {
        return QStringLiteral("'%1' is not a name for a configuration: %2.").arg(name, QLatin1String(problem));
    };
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return quoted("it holds a line break or another control character");
    // A name is one directory below the configurations directory, never a path out of it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return quoted("it is a path");
    // Listings leave out dot names, and the sets' temporary entries are dot names.
    if (name.startsWith(QLatin1Char('.')))
        return quoted("it starts with a dot, which would hide it");
    constexpr qsizetype fileNameLimit = 255;
    if (QFile::encodeName(name).size() > fileNameLimit)
        return quoted("it is longer than the file system allows");
    return {};
}

QString ZenqConfigurationSets::openQuestion(const QString &name)
{
    const QString directory = setDirectory(name);
    const std::pair<QString, QString> parts[] = { { directory, ZenqGetApplicationsBinDir() },
                                                  { JMakeFileName(directory, frameworkSubdirectory),
                                                    ZenqGetFrameworkBinDir() } };
    qsizetype files = 0;
    QStringList comeBack;
    QStringList stay;
    for (const auto &[source, live] : parts) {
        const QStringList stored = configurationFiles(source);
        const QStringList current = configurationFiles(live);
        files += stored.size();
        for (const QString &file : stored)
            if (!current.contains(file))
                comeBack << file;
        for (const QString &file : current)
            if (!stored.contains(file))
                stay << file;
    }
    QString text = QStringLiteral("Open the configuration '%1'?\n\n").arg(name);
    text += files == 0
        ? QStringLiteral("The set holds no files: no live file is replaced")
        : QStringLiteral("Its %L1 %2 the live definition and configuration files in %3 and %4, so changes "
                         "made since the set was saved are lost")
              .arg(files)
              .arg(files == 1 ? QStringLiteral("file replaces") : QStringLiteral("files replace"),
                   ZenqGetApplicationsBinDir(), ZenqGetFrameworkBinDir());
    text += QStringLiteral("; then every framework program is told.");
    if (!comeBack.isEmpty())
        text += QStringLiteral("\n\nBack from the set, not in the installation now: ") + someNames(comeBack);
    if (!stay.isEmpty())
        text += QStringLiteral("\n\nKept, as the set does not hold them: ") + someNames(stay);
    return text;
}

void ZenqConfigurationSets::SetConfiguration(const QString &name)
{
    m_inUse = name;
    const QString caption =
        name.isEmpty() ? m_baseCaption : m_baseCaption + QStringLiteral(" (") + name + QLatin1Char(')');
    const bool openEnabled = JDirExists(ZenqGetFrameworkConfigsDir()) && !storedSets().isEmpty();
    if (m_host.showConfiguration)
        m_host.showConfiguration(caption, openEnabled, !name.isEmpty());
}

bool ZenqConfigurationSets::CopyConfigFiles(const QString &source, const QString &target, bool report,
                                            const std::function<void()> &copied)
{
    if (source.isEmpty() || target.isEmpty())
        return true;
    JWaitCursorScope wait;
    QStringList names;
    JGetAllFilesPure(source, QStringLiteral("*.Zenq"), names);
    JGetAllFilesPure(source, QStringLiteral("*.Zenqc"), names);
    for (const QString &name : std::as_const(names)) {
        const QString from = JMakeFileName(source, name);
        const QString to = JMakeFileName(target, name);
        if (JCopyFile(from, to)) { // true means the copy failed
            if (report)
                JUserMessage(QStringLiteral("Error while copying '") + from + QStringLiteral("' to '") + to
                                 + QStringLiteral("'. Abort"),
                             static_cast<int>(JMessageFlag::IconError));
            return false;
        }
        if (copied)
            copied();
    }
    return true;
}

bool ZenqConfigurationSets::OpenConfiguration()
{
    CompilingScope compiling(m_host.setCompiling);
    QString name = m_inUse;
    if (!ZenqUI().inputQueryWithPreviousValues(QStringLiteral("Configuration"), QStringLiteral("Open configuration:"),
                                               name, storedSets()))
        return false;
    // An empty answer is taken as a change of mind, like Cancel.
    if (name.isEmpty())
        return false;
    if (refusedName(name))
        return false;
    const QString directory = setDirectory(name);
    if (!JDirExists(directory)) {
        JUserMessage(QStringLiteral("There is no configuration named '%1'.").arg(name),
                     static_cast<int>(JMessageFlag::IconError));
        return false;
    }
    if (m_host.confirmOpen && !m_host.confirmOpen(openQuestion(name)))
        return false;
    // Every file of the set replaces the live one as one change: a kill or a full disk leaves the files
    // in use or the set's, never a mix.
    ZenqInstallationChange change(QStringLiteral("opening of the configuration '%1'").arg(name));
    QList<std::pair<QString, QString>> copies;
    QString error;
    bool opened = true;
    {
        JWaitCursorScope wait;
        opened = planSetFiles(change, copies, directory, ZenqGetApplicationsBinDir(), &error)
            && planSetFiles(change, copies, JMakeFileName(directory, frameworkSubdirectory), ZenqGetFrameworkBinDir(),
                            &error)
            && change.run({}, {}, &error);
    }
    if (!opened) {
        // The message names the file the reason is about; the reason itself goes to the trace.
        std::pair<QString, QString> failed { directory, ZenqGetApplicationsBinDir() };
        for (const auto &copy : std::as_const(copies))
            if (error.contains(copy.first) || error.contains(copy.second)) {
                failed = copy;
                break;
            }
        ZenqDS(error, 0);
        JUserMessage(QStringLiteral("Error while copying '") + failed.first + QStringLiteral("' to '") + failed.second
                         + QStringLiteral("'. Abort"),
                     static_cast<int>(JMessageFlag::IconError));
        return false;
    }
    SetConfiguration(name);
    if (m_host.fullNotify)
        m_host.fullNotify(QStringLiteral("WM_ZenqApplicationParameterChanged"));
    return true;
}

bool ZenqConfigurationSets::SaveConfiguration()
{
    if (m_inUse.isEmpty() || refusedName(m_inUse))
        return false;
    return ZenqWriteConfigurationSet(m_inUse);
}

bool ZenqConfigurationSets::SaveConfigurationAs()
{
    QString name = m_inUse;
    if (!JUserInputQuery(QStringLiteral("Configuration"), QStringLiteral("Save configuration as:"), name))
        return false;
    if (refusedName(name))
        return false;
    if (JDirExists(setDirectory(name))
        && JUserMessage(QStringLiteral("The configuration already exists. Do you want to overwrite it?"),
                        static_cast<int>(JMessageFlag::YesNo) | static_cast<int>(JMessageFlag::IconQuestion))
            != JMessageResult::Yes)
        return false;
    if (!ZenqWriteConfigurationSet(name))
        return false;
    SetConfiguration(name);
    return true;
}
