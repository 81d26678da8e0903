/*
 * Turns an Interface's option declarations into a QCommandLineParser run and lays out the help
 * text for helpWidth columns. parseCommandLine registers one QCommandLineOption per Option, plus
 * -h/--help and, when asked, --version. It then checks for a value option left without its value,
 * parses, checks fixed choices and fills ParsedCommandLine keyed by long name. helpText builds on
 * termList, which pads the terms and hands each meaning to wrapText. reportUsageError and
 * reportFailure write "CALLER: message" to standard error and return the exit codes 2 and 1.
 */
#include "CommandLine.h"

#include "console/TerminalText.h"

#include <QCommandLineParser>
#include <QHash>

#include <cstdio>

namespace zenqcli {

namespace {

// One-letter names get one dash and longer names two: "l" gives "-l", "grep" gives "--grep".
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// {"a","b","c"} gives "a, b or c"; a single choice is returned as it stands, and an empty list
// gives an empty string through value(0).
QString spelledChoices(const QStringList &choices)
{
    if (choices.size() < 2)
        return choices.value(0);
    return choices.mid(0, choices.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + choices.last();
}

// QCommandLineParser words its errors as sentences; ours are one lower-case clause like the rest.
QString asClause(QString text)
{
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // The guard keeps text[0] from indexing an empty string when the parser's message was only a
    // period.
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// The option named by an argument that stands alone ("--grep", "-l"), if it takes a value.
const Option *valueOptionNamed(const Interface &interface, const QString &argument)
{
    // Switches are skipped: only an option that takes a value can be missing one.
    for (const Option &option : interface.options) {
        if (option.valueName.isEmpty())
            continue;
        // Only the exact standalone spelling matches, so "--grep=x" or "-gx" carry their value and
        // are left to the parser.
        if (argument == QStringLiteral("--") + option.name
            || (!option.shortName.isEmpty() && argument == QStringLiteral("-") + option.shortName))
            return &option;
    }
    return nullptr;
}

// Messages name what the user typed and what the installation holds (service names, file names, a
// peer's reasons): control characters in them are shown in caret notation, never sent to the terminal.
void writeError(const QString &text)
{
    // Converted to the local 8-bit encoding after the control characters are made visible, then
    // flushed so the message is not held back behind later output.
    const QByteArray bytes = TerminalSafeLines(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString optionTerm(const Option &option)
{
    // Four spaces stand in for "-x, " when there is no short name, so every long name starts in
    // the same column: "-g, --grep PATTERN" above "    --version".
    QString term = option.shortName.isEmpty() ? QStringLiteral("    ") : QStringLiteral("-%1, ").arg(option.shortName);
    term += QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        term += QLatin1Char(' ') + option.valueName;
    return term;
}

QString optionMeaning(const Option &option)
{
    QString meaning = option.meaning;
    // The default becomes a last sentence of the meaning, e.g. "Default: auto.".
    if (!option.defaultText.isEmpty())
        meaning += QStringLiteral(" Default: %1.").arg(option.defaultText);
    return meaning;
}

} // namespace

const Option *Interface::option(const QString &longName) const
{
    for (const Option &candidate : options)
        if (candidate.name == longName)
            return &candidate;
    return nullptr;
}

QString ParsedCommandLine::value(const QString &name, const QString &fallback) const
{
    return m_values.value(name, fallback);
}

std::optional<ParsedCommandLine> parseCommandLine(const Interface &interface, const QStringList &arguments,
                                                  bool withVersion, QString *error)
{
    QCommandLineParser parser;
    // A single-dash word such as "-ab" is read as "-a -b", never as a long option named "ab".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    QList<QCommandLineOption> options;
    for (const Option &option : interface.options) {
        QStringList names;
        if (!option.shortName.isEmpty())
            names << option.shortName;
        names << option.name;
        options << (option.valueName.isEmpty() ? QCommandLineOption(names, option.meaning)
                                               : QCommandLineOption(names, option.meaning, option.valueName));
    }
    // The description is left empty because the help text comes from helpText, not from the
    // parser.
    options << QCommandLineOption({ QStringLiteral("h"), QStringLiteral("help") }, {});
    if (withVersion)
        options << QCommandLineOption(QStringLiteral("version"), {});
    parser.addOptions(options);

    // QCommandLineParser only says "missing value"; the name of the value helps more.
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    // Only the last argument is checked, and only when there is no "--", because only a value
    // option in last place has nothing left to take. ["list", "--grep"] ends here with "a PATTERN
    // must follow --grep".
    const QString last = end < 0 ? arguments.value(arguments.size() - 1) : QString();
    if (const Option *option = valueOptionNamed(interface, last)) {
        // The article follows the first letter of the value name: "ADDRESS" gives "an ADDRESS".
        const bool vowel = QStringLiteral("AEIOU").contains(option->valueName.left(1), Qt::CaseInsensitive);
        *error = QStringLiteral("%1 %2 must follow %3")
                     .arg(vowel ? QStringLiteral("an") : QStringLiteral("a"), option->valueName, last);
        return std::nullopt;
    }
    // The parser takes the first element as the program name, so the caller is put in front of the
    // arguments.
    if (!parser.parse(QStringList { interface.caller() } + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        *error = unknown.isEmpty() ? asClause(parser.errorText())
                                   : QStringLiteral("unknown option '%1'").arg(dashed(unknown.first()));
        return std::nullopt;
    }
    ParsedCommandLine parsed;
    parsed.m_help = parser.isSet(QStringLiteral("help"));
    parsed.m_version = withVersion && parser.isSet(QStringLiteral("version"));
    for (const Option &option : interface.options) {
        // A short alias is found by its long name too, because both names belong to the same
        // QCommandLineOption.
        if (!parser.isSet(option.name))
            continue;
        const QString value = option.valueName.isEmpty() ? QString() : parser.value(option.name);
        // The choice check is skipped when help is requested, so "--help" still shows the help
        // next to a wrong value.
        if (!option.choices.isEmpty() && !option.choices.contains(value) && !parsed.m_help) {
            *error = QStringLiteral("--%1 takes %2, not '%3'").arg(option.name, spelledChoices(option.choices), value);
            return std::nullopt;
        }
        // A switch is stored with an empty value so that isSet finds it. For a repeated option,
        // parser.value returns the last value given.
        parsed.m_values.insert(option.name, value);
    }
    parsed.m_positional = parser.positionalArguments();
    return parsed;
}

int reportUsageError(const Interface &interface, const QString &message)
{
    writeError(QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(interface.caller(), message));
    return 2;
}

int reportFailure(const Interface &interface, const QString &message)
{
    writeError(QStringLiteral("%1: %2\n").arg(interface.caller(), message));
    return 1;
}

QString wrapText(const QString &text, int indent, int firstIndent, int width)
{
    // A negative firstIndent means that the first line starts at the same indent as the rest.
    if (firstIndent < 0)
        firstIndent = indent;
    const QString margin(indent, QLatin1Char(' '));
    QString wrapped;
    int column = firstIndent;
    bool firstLine = true;
    // Each line of the text is wrapped on its own. An empty line gets no margin, so blank lines
    // between paragraphs carry no trailing spaces.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!firstLine) {
            wrapped += QLatin1Char('\n');
            if (!line.isEmpty())
                wrapped += margin;
            column = indent;
        }
        firstLine = false;
        bool lineStart = true;
        for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // A word moves to a new line when the space and the word would pass the width: at
            // column 75, a 6-letter word needs 75 + 1 + 6 = 82 > 80 columns. At the start of a
            // line a word is always placed, so a word longer than the width stands alone.
            if (!lineStart && column + 1 + word.size() > width) {
                wrapped += QLatin1Char('\n') + margin;
                column = indent;
                lineStart = true;
            }
            if (!lineStart) {
                wrapped += QLatin1Char(' ');
                ++column;
            }
            wrapped += word;
            column += int(word.size());
            lineStart = false;
        }
    }
    return wrapped;
}

QString termList(const QList<QPair<QString, QString>> &rows, int maxTerm)
{
    int termWidth = 0;
    // The term column is as wide as the widest term that is at most maxTerm long. With terms of 18
    // and 30 and maxTerm 26 it is 18 columns, so the indent is 22 and the 30-character term gets
    // its meaning on the next line.
    for (const auto &[term, meaning] : rows)
        if (term.size() <= maxTerm)
            termWidth = std::max(termWidth, int(term.size()));
    const int indent = 2 + termWidth + 2;
    QString list;
    for (const auto &[term, meaning] : rows) {
        list += QStringLiteral("  ") + term;
        if (term.size() > termWidth)
            list += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
        else
            list += QString(indent - 2 - int(term.size()), QLatin1Char(' '));
        // Both indents are the meaning column, because the padding above has already brought the
        // line there.
        list += wrapText(meaning, indent, indent) + QLatin1Char('\n');
    }
    return list;
}

QString helpText(const Interface &interface, bool withVersion, const QString &extra)
{
    QString usage = QStringLiteral("Usage: %1 [OPTIONS]").arg(interface.caller());
    if (!interface.synopsis.isEmpty())
        usage += QLatin1Char(' ') + interface.synopsis;
    // Continuation lines of a long synopsis line up just after "Usage: CALLER ".
    const int usageIndent = int(QStringLiteral("Usage: %1 ").arg(interface.caller()).size());
    QString help = wrapText(usage, usageIndent, 0) + QStringLiteral("\n\n");
    if (!interface.description.isEmpty())
        help += wrapText(interface.description, 0) + QStringLiteral("\n\n");
    QList<QPair<QString, QString>> rows;
    for (const Option &option : interface.options)
        if (!option.hidden)
            rows.append({ optionTerm(option), optionMeaning(option) });
    // The help row is always listed. The version row, shown only with withVersion, starts with
    // four spaces to line up with the rows that have short options.
    rows.append({ QStringLiteral("-h, --help"), QStringLiteral("Show this help and exit.") });
    if (withVersion)
        rows.append({ QStringLiteral("    --version"), QStringLiteral("Print the version and exit.") });
    help += QStringLiteral("Options:\n") + termList(rows);
    if (!extra.isEmpty())
        help += QLatin1Char('\n') + extra;
    if (!interface.example.isEmpty())
        help += QStringLiteral("\nExample:\n  ") + wrapText(interface.example, 4, 2) + QLatin1Char('\n');
    return help;
}

} // namespace zenqcli
