// zenq soap call: XML_Execute of the framework's SOAP server from a shell, with the reason when it fails.
#include "Command.h"

#include "console/TerminalText.h"
#include "intercom/IZenqSoapServerUnit.h"

namespace {

// Exactly three words, "call ADDRESS TEXT"; anything else is wrong usage.
int soapCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    if (arguments.size() != 3 || arguments.first() != QLatin1String("call"))
        return zenqtool::usageError("soap", QStringLiteral("expected: call ADDRESS TEXT"));
    QString answer, error;
    // Failure is judged by whether DeliverToSOAPServer filled the error text, not by a return
    // value. Note that TEXT (the third word) comes before ADDRESS in this call.
    DeliverToSOAPServer(arguments.at(2), arguments.at(1), {}, answer, &error);
    if (!error.isEmpty())
        return zenqtool::failure("soap", error);
    // The answer keeps its line breaks; other control characters are made terminal-safe.
    zenqtool::out() << TerminalSafeLines(answer) << '\n';
    zenqtool::out().flush();
    return 0;
}

} // namespace

ZENQ_COMMAND(soapCommand,
             { .name = "soap",
               .synopsis = "call ADDRESS TEXT",
               .summary = "Call the framework's SOAP server and print its answer.",
               .description = "Call XML_Execute of the SOAP server at ADDRESS (a WSDL address is turned into the "
                              "endpoint) with TEXT and print the answer. The whole call ends after 30 s; an answer "
                              "over 64 MiB is refused.",
               .example = "zenq soap call http://127.0.0.1:8080/soap '<Request/>'" });
