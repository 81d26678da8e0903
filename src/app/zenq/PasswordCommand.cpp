// zenq password: the PasswordHash of a framework user, for the users of ZenqFramework.Zenqc.
#include "Command.h"

#include "framework/ZenqPasswords.h"

#include <QFile>

#include <cstdio>

namespace {

constexpr const char *name = "password";

int passwordCommand(const zenqtool::CommandLine &commandLine)
{
    // Not an argument: a password on the command line is seen by every user in the process list.
    if (!commandLine.positional().isEmpty())
        return zenqtool::usageError(name, QStringLiteral("takes no arguments; the password comes on standard input"));
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    QByteArray line = input.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return zenqtool::failure(name, QStringLiteral("no password on standard input"));
    zenqtool::out() << ZenqUserPasswordHash(QString::fromUtf8(line)) << '\n';
    return 0;
}

} // namespace

ZENQ_COMMAND(passwordCommand,
             { .name = "password",
               .synopsis = "< PASSWORD",
               .summary = "Print a framework user's password hash (password on standard input).",
               .description = "Print the PasswordHash (Argon2id, salted) of the password on the first line of "
                              "standard input, for the users of ZenqFramework.Zenqc.",
               .example = "zenq password < secret.txt" });
