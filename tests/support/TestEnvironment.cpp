/*
 * Builds a private installation under a temporary directory and points five environment variables
 * at it, remembering each variable's earlier state so the destructor puts it back; it also holds
 * the table through which an executable started with --child finds the function for a role.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <string>

namespace zenqtest {

TestEnvironment::TestEnvironment()
{
    const QString base = m_dir.path();
    for (const char *sub : { "root", "runtime", "systemdrive", "config", "state" })
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // A runtime directory others could write to is refused, whatever the umask made of it.
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("ZENQ_ROOT", base + QStringLiteral("/root"));
    set("ZENQ_RUNTIME_DIR", base + QStringLiteral("/runtime"));
    set("ZENQ_SYSTEM_DRIVE", base + QStringLiteral("/systemdrive"));
    set("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    set("XDG_STATE_HOME", base + QStringLiteral("/state"));
}

TestEnvironment::~TestEnvironment()
{
    for (const auto &[name, saved] : m_saved) {
        if (saved.first)
            qputenv(name.constData(), saved.second);
        else
            qunsetenv(name.constData());
    }
}

void TestEnvironment::set(const char *name, const QString &value)
{
    // Only the first set of a name records its state, so destruction restores what was there
    // before this object; the flag tells an empty variable from an unset one.
    if (!m_saved.count(name))
        m_saved[name] = { qEnvironmentVariableIsSet(name), qgetenv(name) };
    qputenv(name, value.toLocal8Bit());
}

QString zenqToolPath()
{
    return QStringLiteral(ZENQ_TOOL_PATH);
}

QString zenqConsolePath()
{
    return QStringLiteral(ZENQ_CONSOLE_PATH);
}

namespace {
std::map<std::string, ChildRole> &roles()
{
    // A function-local static is built on first use, so registrations from static initializers in
    // other files work whatever their initialization order.
    static std::map<std::string, ChildRole> table;
    return table;
}
} // namespace

int registerChildRole(const char *role, ChildRole function)
{
    // A second registration under the same name replaces the first; the int result lets the macro
    // initialize a static with this call.
    roles()[role] = function;
    return 0;
}

int runChildRole(int argc, char **argv)
{
    // argv[2] is the role; main calls this only when argc is at least 3.
    const auto found = roles().find(argv[2]);
    if (found == roles().end()) {
        std::fprintf(stderr, "unknown child role %s\n", argv[2]);
        return 2;
    }
    return found->second(argc, argv);
}

} // namespace zenqtest
