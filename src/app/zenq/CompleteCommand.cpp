// zenq __complete: the candidates for the word under the cursor, for the bash completion script, which
// then stays a few lines. Not for people: it is left out of the help.
//
// Service names are file names that whoever writes the installation chooses, so nothing here or in the
// script expands them: the command line is split and unquoted as bash would, without running anything,
// and each candidate comes back quoted for the place where bash will insert it. Readline's own quoting of
// file names leaves backquotes and a closing parenthesis bare, so it is not used.
#include "Command.h"

#include "framework/ZenqPaths.h"

#include <utility>

namespace {

constexpr const char *name = "__complete";

// The alternatives of a synopsis as word lists: "list SERVICE | run SERVICE TEST" gives
// {list, SERVICE}, {run, SERVICE, TEST}; "a|b X" gives {a, X}, {b, X}.
QList<QStringList> alternatives(const QString &synopsis)
{
    QList<QStringList> result;
    for (const QString &alternative : synopsis.split(QStringLiteral(" | "), Qt::SkipEmptyParts)) {
        const QStringList words = alternative.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        for (const QString &first : words.first().split(QLatin1Char('|')))
            result.append(QStringList { first } + words.mid(1));
    }
    return result;
}

bool isVerb(const QString &word)
{
    return !word.isEmpty() && word.at(0).isLower();
}

// Names of the installation's applications stand where a synopsis says SERVICE, or NAME and the like
// for the tree's commands.
bool namesAnApplication(const zenqcli::Interface &interface, const QString &placeholder)
{
    if (placeholder == QLatin1String("SERVICE"))
        return true;
    return interface.name == QLatin1String("apps")
        && QStringList { "PARENT", "OLD", "NAME", "NEWPARENT" }.contains(placeholder);
}

QStringList installedNames()
{
    // Completion must not touch a ZENQ_ROOT that is no installation, and has no place for the reason.
    if (!ZenqCheckInstallationRoot(nullptr))
        return {};
    return zenqtool::installedApplications();
}

// Where in a shell word a text stands: bare, in '...', in "..." or in $'...'.
enum class Quoting { None, Single, Double, AnsiC };

// The command line up to the cursor as bash's words, unquoted and never expanded ("$(x)" stays that
// text); the last word is the one under the cursor, empty after a blank.
struct SplitLine
{
    QStringList words;
    // Of the last word: how much of its unquoted text lies before the part that bash replaces, and the
    // quoting in force where that part begins.
    qsizetype keptLength = 0;
    Quoting quoting = Quoting::None;
};

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// One backslash escape of $'...' from `line[at]` (the character after the backslash), as bash reads it;
// returns the index of the last character it used.
qsizetype readAnsiEscape(const QString &line, qsizetype at, QString &word)
{
    static constexpr std::pair<char16_t, char16_t> single[] = {
        { u'a', 0x07 },   { u'b', 0x08 }, { u'e', 0x1B }, { u'E', 0x1B }, { u'f', 0x0C },
        { u'n', 0x0A },   { u'r', 0x0D }, { u't', 0x09 }, { u'v', 0x0B }, { u'\\', u'\\' },
        { u'\'', u'\'' }, { u'"', u'"' }, { u'?', u'?' },
    };
    const char16_t c = line.at(at).unicode();
    for (const auto &[letter, character] : single) {
        if (c == letter) {
            word += QChar(character);
            return at;
        }
    }
    if (c == u'c' && at + 1 < line.size()) {
        word += QChar(line.at(at + 1).unicode() & 0x1F);
        return at + 1;
    }
    // \xHH, \uHHHH, \UHHHHHHHH and \nnn (octal) take as many digits as there are, up to their count.
    const bool octal = c >= u'0' && c <= u'7';
    const int base = octal ? 8 : 16;
    const int most = octal ? 3 : c == u'x' ? 2 : c == u'u' ? 4 : c == u'U' ? 8 : 0;
    const qsizetype from = octal ? at : at + 1;
    char32_t value = 0;
    qsizetype end = from;
    for (; end < line.size() && end - from < most; ++end) {
        const int digit = hexValue(line.at(end));
        if (digit < 0 || digit >= base)
            break;
        value = value * char32_t(base) + char32_t(digit);
    }
    if (end > from) {
        word += QString::fromUcs4(&value, 1);
        return end - 1;
    }
    word += QLatin1Char('\\');
    word += QChar(c);
    return at;
}

// Splits `line` as bash does (blanks outside quotes; backslashes, '...', "...", $'...' and $"..."
// unquoted); `replaceFrom` is where the part that bash replaces begins.
SplitLine splitLine(const QString &line, qsizetype replaceFrom)
{
    SplitLine split;
    QString word;
    bool inWord = false;
    bool marked = false;
    Quoting quoting = Quoting::None;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!marked && i >= replaceFrom) {
            split.keptLength = word.size();
            split.quoting = quoting;
            marked = true;
        }
        const QChar c = line.at(i);
        const QChar next = i + 1 < size ? line.at(i + 1) : QChar();
        switch (quoting) {
        case Quoting::None:
            if (c == u' ' || c == u'\t' || c == u'\n') {
                if (inWord)
                    split.words << std::exchange(word, QString());
                inWord = false;
                // A mark inside a finished word belongs to no word.
                marked = false;
                split.keptLength = 0;
                split.quoting = Quoting::None;
                continue;
            }
            inWord = true;
            if (c == u'\\') {
                if (i + 1 < size && next != u'\n')
                    word += next;
                ++i;
            } else if (c == u'\'') {
                quoting = Quoting::Single;
            } else if (c == u'"') {
                quoting = Quoting::Double;
            } else if (c == u'$' && (next == u'\'' || next == u'"')) {
                quoting = next == u'\'' ? Quoting::AnsiC : Quoting::Double;
                ++i;
            } else {
                word += c;
            }
            break;
        case Quoting::Single:
            if (c == u'\'')
                quoting = Quoting::None;
            else
                word += c;
            break;
        case Quoting::Double:
            if (c == u'"') {
                quoting = Quoting::None;
            } else if (c == u'\\' && (next == u'$' || next == u'`' || next == u'"' || next == u'\\' || next == u'\n')) {
                if (next != u'\n')
                    word += next;
                ++i;
            } else {
                word += c;
            }
            break;
        case Quoting::AnsiC:
            if (c == u'\'')
                quoting = Quoting::None;
            else if (c == u'\\' && i + 1 < size)
                i = readAnsiEscape(line, i + 1, word);
            else
                word += c;
            break;
        }
    }
    if (!marked) {
        split.keptLength = word.size();
        split.quoting = quoting;
    }
    split.words << word;
    return split;
}

// `text` as it must be typed where `quoting` is in force, so that bash reads exactly `text` back and
// expands nothing in it. Readline closes an open quote after a single match, unless the match ends in
// that quote character: then the match closes it itself.
QString quotedFor(QStringView text, Quoting quoting)
{
    static const QString bareSpecials = QStringLiteral(" '\"\\$`|&;()<>!{}*?[]^#~=,:%");
    const auto ansiC = [](char16_t c) {
        return c < 0x80 ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                        : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
    };
    QString out;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (quoting) {
        case Quoting::None:
            if (isControl(c))
                out += QStringLiteral("$'") + ansiC(c) + QLatin1Char('\'');
            else if (bareSpecials.contains(qc))
                out += QLatin1Char('\\') + qc;
            else
                out += qc;
            break;
        case Quoting::Single:
            if (c == u'\'')
                out += QStringLiteral("'\\''");
            else if (isControl(c))
                out += QStringLiteral("'$'") + ansiC(c) + QStringLiteral("''");
            else
                out += qc;
            break;
        case Quoting::Double:
            // History expansion sees "!" even inside double quotes.
            if (c == u'"' || c == u'\\' || c == u'$' || c == u'`')
                out += QLatin1Char('\\') + qc;
            else if (c == u'!')
                out += QStringLiteral("\"\\!\"");
            else if (isControl(c))
                out += QStringLiteral("\"$'") + ansiC(c) + QStringLiteral("'\"");
            else
                out += qc;
            break;
        case Quoting::AnsiC:
            if (c == u'\\' || c == u'\'')
                out += QLatin1Char('\\') + qc;
            else if (isControl(c))
                out += ansiC(c);
            else
                out += qc;
            break;
        }
    }
    const QChar quote = quoting == Quoting::Double ? u'"' : u'\'';
    if (quoting != Quoting::None && out.endsWith(quote))
        out += quote;
    return out;
}

QStringList candidates(const QStringList &words, int current)
{
    const QString word = words.value(current);
    if (current <= 1) {
        if (word.startsWith(QLatin1Char('-')))
            return { QStringLiteral("--help"), QStringLiteral("--version") };
        QStringList commands;
        for (const zenqtool::Command &command : zenqtool::allCommands())
            if (!command.interface.hidden)
                commands << command.interface.name;
        return commands;
    }
    const zenqtool::Command *command = zenqtool::findCommand(words.at(1));
    if (!command || command->interface.hidden)
        return {};
    const zenqcli::Interface &interface = command->interface;
    const auto optionOf = [&interface](const QString &text) -> const zenqcli::Option * {
        for (const zenqcli::Option &option : interface.options)
            if (text == QStringLiteral("--") + option.name
                || (!option.shortName.isEmpty() && text == QStringLiteral("-") + option.shortName))
                return &option;
        return nullptr;
    };
    QStringList positional;
    bool optionsEnded = false;
    for (int i = 2; i < current; ++i) {
        const QString &before = words.at(i);
        if (!optionsEnded && before == QLatin1String("--"))
            optionsEnded = true;
        else if (!optionsEnded && before.startsWith(QLatin1Char('-')) && before.size() > 1) {
            const zenqcli::Option *option = optionOf(before);
            if (option && !option->valueName.isEmpty()) {
                if (i + 1 == current)
                    return option->choices;
                ++i;
            }
        } else
            positional << before;
    }
    if (!optionsEnded && word.startsWith(QLatin1Char('-'))) {
        QStringList options;
        for (const zenqcli::Option &option : interface.options)
            if (!option.hidden)
                options << QStringLiteral("--") + option.name;
        return options << QStringLiteral("--help");
    }
    QStringList found;
    for (const QStringList &alternative : alternatives(interface.synopsis)) {
        bool fits = alternative.size() > positional.size();
        for (qsizetype i = 0; fits && i < positional.size(); ++i)
            fits = !isVerb(alternative.at(i)) || alternative.at(i) == positional.at(i);
        if (!fits)
            continue;
        const QString &expected = alternative.at(positional.size());
        if (isVerb(expected))
            found << expected;
        else if (namesAnApplication(interface, expected))
            for (const QString &application : installedNames())
                // Before "--" a name with a leading "-" would be read as an option, not as the name.
                if (optionsEnded || !application.startsWith(QLatin1Char('-')))
                    found << application;
    }
    found.removeDuplicates();
    return found;
}

// LINE is the command line up to the cursor, WORD the end of it that bash replaces (its "$2"). Each
// candidate that continues the word under the cursor is printed quoted for that place and ended by NUL,
// since a service name may hold a line break.
int completeCommand(const zenqtool::CommandLine &line)
{
    const QStringList &arguments = line.positional();
    if (arguments.size() != 2 || !arguments.at(0).endsWith(arguments.at(1)))
        return zenqtool::usageError(name, QStringLiteral("expected: LINE WORD, WORD ending LINE"));
    const SplitLine split = splitLine(arguments.at(0), arguments.at(0).size() - arguments.at(1).size());
    const int current = int(split.words.size()) - 1;
    const QString &word = split.words.at(current);
    for (const QString &candidate : candidates(split.words, current))
        if (candidate.startsWith(word))
            zenqtool::out() << quotedFor(QStringView(candidate).mid(split.keptLength), split.quoting) << QChar(0);
    return 0;
}

} // namespace

ZENQ_COMMAND(completeCommand,
             { .name = "__complete",
               .synopsis = "LINE WORD",
               .summary = "The completion candidates, quoted, for the end WORD of the command line LINE",
               .hidden = true },
             true);
