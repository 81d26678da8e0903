/*
 * Formatting helpers for padding, grouped numbers, durations, white-space tests, trimming,
 * splitting and identifier search, each working only on its arguments. TimeString builds its text
 * through appendNumber, and ZenqTimeInMSecToTimeStr forwards to it with the arguments reordered.
 */
#include "ZenqTextFormat.h"

QString JPad(const QString &text, int width, bool padLeft, QChar padChar)
{
    if (text.size() >= width)
        return text;
    // The count is positive here. For example, JPad("7", 3, true, QChar('0')) gives "007".
    const QString padding(width - text.size(), padChar);
    return padLeft ? padding + text : text + padding;
}

QString JIntToStrDec(qint64 value, QStringView groupSeparator)
{
    const bool negative = value < 0;
    // Negating as unsigned gives the right magnitude even for the smallest qint64, whose signed
    // negation would overflow.
    QString digits = QString::number(negative ? -static_cast<quint64>(value) : static_cast<quint64>(value));
    // Separators go in from the right end, so positions not yet used stay valid: 1234567 becomes
    // "1234.567", then "1.234.567". The sign is added afterwards, so it never counts as a digit.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, groupSeparator);
    return negative ? QLatin1Char('-') + digits : digits;
}

namespace {

// Appends the decimal digits of value, at least `width` of them.
void appendNumber(QString &out, qint64 value, int width = 1)
{
    // Digits are collected lowest first and appended in reverse. `width` pads with leading zeros,
    // so 45 with width 3 gives "045".
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        out.append(QChar(digits[--n]));
}

} // namespace

QString TimeString(qint64 milliseconds, const QString &prefix, const QString &suffix)
{
    // A negative duration prints as "0 ms".
    const qint64 ms = milliseconds < 0 ? 0 : milliseconds;
    QString out;
    out.reserve(prefix.size() + suffix.size() + 16);
    out.append(prefix);
    if (ms < 1000) {
        appendNumber(out, ms);
        out.append(u" ms");
    } else if (ms < 60000) {
        appendNumber(out, ms / 1000);
        out.append(QLatin1Char('.'));
        appendNumber(out, ms % 1000, 3);
        out.append(u" s");
    } else if (ms < 3600000) {
        // For 123456 ms: 123456 / 60000 = 2, then 123 % 60 = 3, then 456, which gives "2:03.456
        // m".
        appendNumber(out, ms / 60000);
        out.append(QLatin1Char(':'));
        appendNumber(out, ms / 1000 % 60, 2);
        out.append(QLatin1Char('.'));
        appendNumber(out, ms % 1000, 3);
        out.append(u" m");
    } else {
        // Hours are not capped: 3723456 ms gives "1:02:03.456 h".
        appendNumber(out, ms / 3600000);
        out.append(QLatin1Char(':'));
        appendNumber(out, ms / 60000 % 60, 2);
        out.append(QLatin1Char(':'));
        appendNumber(out, ms / 1000 % 60, 2);
        out.append(QLatin1Char('.'));
        appendNumber(out, ms % 1000, 3);
        out.append(u" h");
    }
    out.append(suffix);
    return out;
}

QString ZenqTimeInMSecToTimeStr(const QString &prefix, const QString &suffix, qint64 milliseconds)
{
    return TimeString(milliseconds, prefix, suffix);
}

bool JIsWhiteW(QStringView text, int position)
{
    // The position is 1-based, and a position of 0 or below starts at the first character. A
    // position past the end checks nothing and gives true.
    for (qsizetype i = qMax(position, 1) - 1; i < text.size(); ++i)
        if (!text.at(i).isSpace())
            return false;
    return true;
}

QString asciiUpper(QString text)
{
    for (QChar &c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return text;
}

QString JWTrim(const QString &text, QChar c)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // A text made only of `c` comes out empty.
    while (start < end && text.at(start) == c)
        ++start;
    while (end > start && text.at(end - 1) == c)
        --end;
    return text.mid(start, end - start);
}

QStringList JStrToStringListBetter(const QString &text)
{
    // Only the blank ' ' separates, so tabs stay inside words.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString JGetFirstWordW(const QString &text, const QString &delimiters)
{
    qsizetype start = 0;
    // A text made only of delimiters gives an empty word.
    while (start < text.size() && delimiters.contains(text.at(start)))
        ++start;
    qsizetype end = start;
    while (end < text.size() && !delimiters.contains(text.at(end)))
        ++end;
    return text.mid(start, end - start);
}

int JPosIdentEx(QStringView needle, QStringView haystack)
{
    if (needle.isEmpty())
        return 0;
    const auto identifierChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    // Both neighbours are checked, whatever the needle's own ends are. For "Name" in "AppName
    // Name", the place at index 3 follows 'p' and is skipped, and the place at index 8 returns 9.
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if ((at == 0 || !identifierChar(haystack.at(at - 1)))
            && (end == haystack.size() || !identifierChar(haystack.at(end))))
            return static_cast<int>(at + 1);
    }
    return 0;
}
