#pragma once
// The command-line conventions both programs share, on top of QCommandLineParser: each program or command
// declares its options and arguments once; parsing, the checks of fixed choices, the help text for an
// 80-column terminal and the wording of usage errors come from here.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zenqcli {

constexpr int helpWidth = 80;

struct Option
{
    QString name {};        // long name without the dashes
    QString shortName {};   // one letter, or empty
    QString valueName {};   // empty: a switch
    QString meaning {};     // one sentence or two, wrapped by the help
    QString defaultText {}; // shown as "Default: ..."; empty: none
    QStringList choices {}; // the only values accepted (and completed); empty: any
    bool hidden = false;    // accepted, but neither in the help nor completed
};

// A program (name empty) or one command of a program.
struct Interface
{
    QString program {};     // "zenq", "zenq-console"
    QString name {};        // the command; empty for the program itself
    QString synopsis {};    // the arguments after the options: "list SERVICE | run SERVICE TEST"
    QString summary {};     // one line for the list of commands
    QString description {}; // paragraphs separated by "\n\n", wrapped by the help
    QList<Option> options {};
    QString example {};  // one command line
    bool hidden = false; // a command for the completion script, not for people

    // "zenq trace", "zenq-console": what usage errors and the help name.
    QString caller() const { return name.isEmpty() ? program : program + QLatin1Char(' ') + name; }
    const Option *option(const QString &longName) const;
};

class ParsedCommandLine
{
public:
    bool helpRequested() const { return m_help; }
    bool versionRequested() const { return m_version; }
    bool isSet(const QString &name) const { return m_values.contains(name); }
    // The last value given, else `fallback`.
    QString value(const QString &name, const QString &fallback = {}) const;
    const QStringList &positional() const { return m_positional; }

private:
    friend std::optional<ParsedCommandLine> parseCommandLine(const Interface &, const QStringList &, bool, QString *);
    bool m_help = false;
    bool m_version = false;
    QHash<QString, QString> m_values;
    QStringList m_positional;
};

// Parses the arguments after the program (and command) name: `--name value`, `--name=value`, `-n value`,
// `--` ending the options, -h/--help and, where `withVersion`, --version. Nothing on a usage error, with
// its one-line message in `error`.
[[nodiscard]] std::optional<ParsedCommandLine>
parseCommandLine(const Interface &interface, const QStringList &arguments, bool withVersion, QString *error);

// "CALLER: message" and "Try 'CALLER --help'." on standard error; returns 2, the exit code of wrong usage.
int reportUsageError(const Interface &interface, const QString &message);
// "CALLER: message" on standard error; returns 1, the exit code of a failure.
int reportFailure(const Interface &interface, const QString &message);

// The help of one program or command: usage, description, every visible option with its argument,
// meaning and default, and the example. `extra` (already wrapped) goes before the example.
QString helpText(const Interface &interface, bool withVersion, const QString &extra = {});
// `text` wrapped at word boundaries to `width` columns: the first line starts at column `firstIndent`
// (the caller has already written that much), the following ones are indented by `indent` spaces.
// Line breaks in the text are kept; a word longer than a line stands alone on its line.
QString wrapText(const QString &text, int indent, int firstIndent = -1, int width = helpWidth);
// Rows of a two-column list ("  term  meaning"): terms padded to a common width (at most `maxTerm`;
// a longer term puts its meaning on the next line), meanings wrapped under each other.
QString termList(const QList<QPair<QString, QString>> &rows, int maxTerm = 26);

} // namespace zenqcli
