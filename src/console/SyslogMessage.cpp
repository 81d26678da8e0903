/*
 * Turns one shown trace line into an RFC 5424 syslog message. lineFields skips a leading date and
 * a time or elapsed-time field with skipDate and skipTime, then takes "MODULE (PID) " or "(PID) "
 * from what follows. format writes the header (PRI, UTC timestamp, cleaned hostname, app name, the
 * console's process id, a MSGID from the line's kind), then structured data with escaped
 * parameters, then the text. cutUtf8 trims the finished message to the byte limit. No state is
 * kept between calls.
 */
#include "SyslogMessage.h"

#include <QDateTime>

namespace syslog {

namespace {

// A module name longer than this is cut: the header must leave room for the line.
constexpr qsizetype maxModuleChars = 128;

// format uses the line's special index as the MSGID entry; any index outside these six, such as -1
// for an ordinary line, gives "line" instead.
const char *const kindNames[] = { "error", "warning", "information", "success", "heading", "obsolete" };

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Skips "dd.MM.yyyy " at `at`.
qsizetype skipDate(QStringView text, qsizetype at)
{
    // A '9' in the pattern stands for any digit and every other character must match as it is;
    // sizeof minus one leaves out the terminator, so 11 characters are checked.
    static constexpr char pattern[] = "99.99.9999 ";
    // With fewer than 11 characters left there can be no date, and returning `at` unchanged tells
    // the caller that nothing was skipped.
    if (text.size() - at < qsizetype(sizeof pattern - 1))
        return at;
    for (qsizetype i = 0; i < qsizetype(sizeof pattern - 1); ++i) {
        const QChar c = text.at(at + i);
        // The first mismatch returns the start position, so a partly matching date consumes
        // nothing.
        if (pattern[i] == '9' ? !isDigit(c) : c != QLatin1Char(pattern[i]))
            return at;
    }
    return at + qsizetype(sizeof pattern - 1);
}

// Skips a time of day "hh:mm:ss.zzz " or the console's elapsed-time field ("   12 ms ", "1.234 s ",
// padded on the left) at `at`.
qsizetype skipTime(QStringView text, qsizetype at)
{
    qsizetype i = at;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    // Padding spaces count only if a digit follows them; otherwise the spaces stay and nothing is
    // skipped.
    if (i >= text.size() || !isDigit(text.at(i)))
        return at;
    // Digits, colons and dots are taken in any mix, so both "12:34:56.789" and "1.234" pass; for "
    // 12 ms " this loop stops at the space after "12".
    while (i < text.size() && (isDigit(text.at(i)) || text.at(i) == QLatin1Char(':') || text.at(i) == QLatin1Char('.')))
        ++i;
    if (i >= text.size() || text.at(i) != QLatin1Char(' '))
        return at;
    ++i;
    // The unit is optional: a clock time has none and ends at its space, while "   12 ms "
    // continues past "ms " to the text.
    for (const char *unit : { "ms ", "s ", "m ", "h " }) {
        const QLatin1StringView u(unit);
        if (text.sliced(i).startsWith(u))
            return i + u.size();
    }
    return i;
}

// Writes ` name="value"` and puts a backslash in front of each '"', '\' and ']', the three
// characters that would otherwise end a parameter value early.
void appendParam(QByteArray &out, const char *name, QStringView value)
{
    out += ' ';
    out += name;
    out += "=\"";
    for (QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char(']'))
            out += '\\';
        out += QStringView(&c, 1).toUtf8();
    }
    out += '"';
}

// Header fields are printable US-ASCII without spaces; anything else would shift the fields behind.
QByteArray headerField(const QByteArray &value, qsizetype maxChars)
{
    // Because char may be signed, bytes from 0x80 up fail the test `c > 32` and are dropped along
    // with spaces and controls, so "my host" becomes "myhost"; an empty result becomes "-", the
    // nil value.
    QByteArray out;
    for (char c : value)
        if (c > 32 && c < 127 && out.size() < maxChars)
            out += c;
    return out.isEmpty() ? QByteArray("-") : out;
}

// Cuts UTF-8 to at most maxBytes without splitting a character.
void cutUtf8(QByteArray &bytes, qsizetype maxBytes)
{
    if (bytes.size() <= maxBytes)
        return;
    // The max with 0 keeps a negative limit from indexing before the start.
    qsizetype end = std::max<qsizetype>(maxBytes, 0);
    // The loop steps back over continuation bytes (10xxxxxx) to the lead byte, and that byte is
    // dropped with them. For example, a limit of 5 with a 3-byte character at bytes 4 to 6 gives
    // end 4.
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
}

} // namespace

// Marker 0 maps to error (3), marker 1 to warning (4), and everything else, including -1 for
// ordinary lines, to informational (6).
int severity(int special)
{
    switch (special) {
    case 0:
        return severityError;
    case 1:
        return severityWarning;
    default:
        return severityInformational;
    }
}

QString locationName(TraceLocation location)
{
    if (location == TraceLocationFramework)
        return QStringLiteral("framework");
    if (location == TraceLocationApplications)
        return QStringLiteral("applications");
    if (location == TraceLocationSystemDrive)
        return QStringLiteral("system-drive");
    // A location without a name is written as its number.
    return QString::number(location);
}

// For example, "   12 ms PLAYER (1234) text" gives the module "PLAYER" and the pid "1234"; "(1234)
// text" gives the pid only.
TraceLineFields lineFields(QStringView text)
{
    const qsizetype start = skipTime(text, skipDate(text, 0));
    TraceLineFields fields;
    // "(PID) " right here, or "MODULE (PID) " with a module without spaces.
    qsizetype open = start;
    if (open < text.size() && text.at(open) != QLatin1Char('(')) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), start);
        // There are no fields when no space follows the first word, when the word is empty, or
        // when no '(' comes right after the space.
        if (space <= start || space + 1 >= text.size() || text.at(space + 1) != QLatin1Char('('))
            return {};
        open = space + 1;
    }
    qsizetype i = open + 1;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    // At least one digit is needed, then ')' and a space; a line that ends right after ")" yields
    // no fields.
    if (i == open + 1 || i + 1 >= text.size() || text.at(i) != QLatin1Char(')') || text.at(i + 1) != QLatin1Char(' '))
        return {};
    fields.processId = text.sliced(open + 1, i - open - 1).toString();
    // When open equals start there is no module, only "(PID) ".
    if (open > start)
        fields.module = text.sliced(start, open - 1 - start).left(maxModuleChars).toString();
    return fields;
}

QByteArray format(const SyslogLine &line, const SyslogOrigin &origin, qsizetype maxBytes)
{
    QByteArray out;
    out.reserve(160 + line.text.size());
    out += '<';
    // PRI is facility times 8 plus severity; for a warning this gives 1*8+4 = 12, written as
    // "<12>1 " together with the version.
    out += QByteArray::number(facilityUser * 8 + severity(line.special));
    out += ">1 ";
    out += QDateTime::fromMSecsSinceEpoch(line.msecsSinceEpoch, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"))
               .toLatin1();
    out += ' ';
    out += headerField(origin.hostname, 255);
    out += ' ';
    out += appName;
    out += ' ';
    // The console's own process id goes here; the traced program's id goes into the "pid"
    // parameter instead.
    out += QByteArray::number(origin.processId);
    out += ' ';
    out += line.special >= 0 && line.special < qsizetype(std::size(kindNames)) ? kindNames[line.special] : "line";
    out += ' ';

    const TraceLineFields fields = lineFields(line.text);
    // A module is only found together with a pid, so "-" (no structured data) is written when both
    // the location and the pid are missing.
    if (!line.location && fields.processId.isEmpty()) {
        out += '-';
    } else {
        out += '[';
        out += structuredDataId;
        if (line.location)
            appendParam(out, "location", locationName(*line.location));
        if (!fields.module.isEmpty())
            appendParam(out, "module", fields.module);
        if (!fields.processId.isEmpty())
            appendParam(out, "pid", fields.processId);
        out += ']';
    }
    // An empty text leaves out the MSG and the space before it.
    if (!line.text.isEmpty()) {
        out += ' ';
        out += line.text.toUtf8();
    }
    // The cut applies to the whole finished message.
    cutUtf8(out, maxBytes);
    return out;
}

} // namespace syslog
