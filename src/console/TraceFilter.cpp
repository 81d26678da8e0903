#include "TraceFilter.h"

#include "TraceLineStore.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <exception>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Below this a thread costs more than it saves.
constexpr qsizetype linesPerThreadAtLeast = 50000;
// Characters ahead of a scan that are asked for early, one cache line at a time: the stored text is
// read once, from memory, and the processor's own prefetch stops at each 4 KiB page.
constexpr qsizetype prefetchAhead = 2048;

#ifdef __SSE2__
// A hint that never faults, so it may point past the text's end (the address is made as a number).
void prefetch(const char16_t *at)
{
    _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<quintptr>(at) + prefetchAhead * sizeof(char16_t)),
                 _MM_HINT_T0);
}
#endif

// Lines an expression searches joined at once: enough that the cost of a call is shared by many lines,
// few enough that a failing attempt running on over later lines stays short.
constexpr qsizetype linesJoined = 32;

// Whether an expression's match depends on nothing but the characters it spans, so that it matches a
// line exactly when it matches, starting in that line, in the line joined with the lines around it.
// Refused: anchors, word boundaries, lookaround, back references and subroutines, \G \K \X \C, quoting
// and every "(?" or "(*" construct (options, atomic groups, conditions, verbs). Errs on the side of false.
bool matchReadsOnlyItsText(QStringView pattern)
{
    static constexpr char16_t refusedEscapes[] = u"bBAzZGKXCgkQc";
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'\\') {
            if (++i == pattern.size())
                return false;
            const char16_t escaped = pattern[i].unicode();
            if ((escaped >= u'0' && escaped <= u'9')
                || std::char_traits<char16_t>::find(refusedEscapes, std::size(refusedEscapes) - 1, escaped))
                return false;
            continue;
        }
        if (inClass) {
            inClass = c != u']';
            continue;
        }
        switch (c) {
        case u'^':
        case u'$':
            return false;
        case u'(':
            if (i + 1 < pattern.size() && (pattern[i + 1] == u'?' || pattern[i + 1] == u'*'))
                return false;
            break;
        case u'[':
            // "^" right after "[" negates and "]" right after that is a member. An early end taken here
            // (at "]" of "[:alpha:]") only reads more of the class as outside it: stricter, not looser.
            inClass = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^')
                ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == u']')
                ++i;
            break;
        default:
            break;
        }
    }
    return true;
}

// Whether an expression may repeat, without bound, something that also matches a line feed (a negated
// class, \D \W \H \V \v \R, a property, a class with escapes other than \d \w \s \h): each attempt of it
// over joined lines could then run to their end instead of the line's. Errs on the side of true.
bool mayRunOverLines(QStringView pattern)
{
    static constexpr char16_t narrowEscapes[] = u"dwsh";
    static constexpr char16_t broadEscapes[] = u"DWHVRPpXCv";
    bool unbounded = false;
    bool broad = false;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        if (c == u'\\') {
            if (++i == pattern.size())
                break;
            const char16_t escaped = pattern[i].unicode();
            const bool alphanumeric = (escaped >= u'0' && escaped <= u'9') || (escaped >= u'a' && escaped <= u'z')
                || (escaped >= u'A' && escaped <= u'Z');
            if (inClass
                    ? alphanumeric
                        && !std::char_traits<char16_t>::find(narrowEscapes, std::size(narrowEscapes) - 1, escaped)
                    : std::char_traits<char16_t>::find(broadEscapes, std::size(broadEscapes) - 1, escaped) != nullptr)
                broad = true;
            continue;
        }
        if (inClass) {
            broad = broad || c < 0x20;
            inClass = c != u']';
            continue;
        }
        if (c == u'*' || c == u'+' || (c == u'{' && pattern.sliced(i).indexOf(u',') > 0))
            unbounded = true;
        if (c == u'[') {
            inClass = true;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') {
                broad = true;
                ++i;
            }
            if (i + 1 < pattern.size() && pattern[i + 1] == u']')
                ++i;
        }
    }
    return unbounded && broad;
}

bool hasSurrogate(QStringView text)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype at = 0;
#ifdef __SSE2__
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogate = _mm_set1_epi16(short(0xD800));
    for (; at + 8 <= size; at += 8) {
        if (at % 32 == 0)
            prefetch(data + at);
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chars, mask), surrogate)))
            return true;
    }
#endif
    for (; at < size; ++at)
        if ((data[at] & 0xF800) == 0xD800)
            return true;
    return false;
}

} // namespace

namespace {

// Whether a character's case-insensitive matches are exactly itself and, for a letter, its other ASCII
// case. Not so for 'k' and 's': KELVIN SIGN and LONG S fold to them.
bool foldsWithinAscii(char16_t c)
{
    const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
    return c < 0x80 && lower != u'k' && lower != u's';
}

char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
}

char16_t foldBit(char16_t c)
{
    const char16_t lower = lowerAscii(c);
    return lower >= u'a' && lower <= u'z' ? 0x20 : 0;
}

} // namespace

TextMatcher::TextMatcher(const QString &pattern, Qt::CaseSensitivity cs)
    : m_pattern(pattern), m_cs(cs), m_matcher(pattern, cs)
{
    if (pattern.isEmpty())
        return;
    if (cs == Qt::CaseSensitive) {
        m_scan = true;
        m_first = pattern.front().unicode();
        m_last = pattern.back().unicode();
    } else if (foldsWithinAscii(pattern.front().unicode()) && foldsWithinAscii(pattern.back().unicode())) {
        m_scan = true;
        m_first = lowerAscii(pattern.front().unicode());
        m_last = lowerAscii(pattern.back().unicode());
        m_firstFold = foldBit(m_first);
        m_lastFold = foldBit(m_last);
    }
}

qsizetype TextMatcher::scan(QStringView text, qsizetype from) const
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const qsizetype length = m_pattern.size();
    const QStringView pattern(m_pattern);
    const auto matchesAt = [&](qsizetype at) { return text.sliced(at, length).compare(pattern, m_cs) == 0; };
    qsizetype at = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
    // Eight positions at a time: those whose first and last characters fit go to the full comparison.
    const __m128i first = _mm_set1_epi16(short(m_first));
    const __m128i last = _mm_set1_epi16(short(m_last));
    const __m128i firstFold = _mm_set1_epi16(short(m_firstFold));
    const __m128i lastFold = _mm_set1_epi16(short(m_lastFold));
    for (; at + length - 1 + 8 <= size; at += 8) {
        if (at % 32 == 0)
            prefetch(data + at);
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + length - 1));
        const __m128i fit = _mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(starts, firstFold), first),
                                          _mm_cmpeq_epi16(_mm_or_si128(ends, lastFold), last));
        for (unsigned mask = unsigned(_mm_movemask_epi8(fit)); mask != 0; mask &= mask - 1) {
            const int bit = __builtin_ctz(mask);
            mask &= ~(1u << bit); // both bytes of the lane
            if (matchesAt(at + bit / 2))
                return at + bit / 2;
        }
    }
#endif
    for (; at + length <= size; ++at)
        if (char16_t(data[at] | m_firstFold) == m_first && char16_t(data[at + length - 1] | m_lastFold) == m_last
            && matchesAt(at))
            return at;
    return -1;
}

qsizetype TextMatcher::indexIn(QStringView text, qsizetype from) const
{
    return m_scan ? scan(text, from) : m_matcher.indexIn(text, from);
}

bool TraceFilter::setPattern(const Pattern &pattern, QString *error)
{
    const Qt::CaseSensitivity cs = pattern.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (pattern.regularExpression && !pattern.text.isEmpty()) {
        QRegularExpression expression(pattern.text,
                                      pattern.caseSensitive ? QRegularExpression::NoPatternOption
                                                            : QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid()) {
            if (error)
                *error = QStringLiteral("%1 at position %2")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset());
            return false;
        }
        expression.optimize(); // compiled here, not lazily on the first worker
        // One that can match an empty text matches every line, at its start; joined lines would show
        // only the lines after a match, so it goes line by line.
        m_searchJoined = matchReadsOnlyItsText(pattern.text) && !mayRunOverLines(pattern.text)
            && !expression.match(QStringLiteral("")).hasMatch();
        m_expression = expression;
    } else {
        m_expression = QRegularExpression();
        m_searchJoined = false;
        m_matcher = TextMatcher(pattern.text, cs);
    }
    m_pattern = pattern;
    return true;
}

bool TraceFilter::contains(QStringView line, const QRegularExpression *expression) const
{
    if (!expression)
        return m_matcher.indexIn(line) >= 0;
    // The line's characters are not copied; the expression only reads them.
    return expression->match(QString::fromRawData(reinterpret_cast<const QChar *>(line.utf16()), line.size()))
        .hasMatch();
}

bool TraceFilter::matches(QStringView line) const
{
    if (!isActive())
        return true;
    return contains(line, m_pattern.regularExpression ? &m_expression : nullptr) != m_pattern.exclude;
}

void TraceFilter::collectRun(const TraceLineStore &store, qsizetype first, qsizetype end, QStringView text,
                             const QRegularExpression *expression, std::vector<qsizetype> &shown) const
{
    if (expression) {
        collectRunByExpression(store, first, end, text, *expression, shown);
        return;
    }
    // Plain text: one search over the run's text, from one hit to the next line, instead of a search per line.
    const qsizetype needle = m_pattern.text.size();
    qsizetype line = first;
    qsizetype lineStart = 0;
    qsizetype lineLength = line < end ? store.lineLength(line) : 0;
    const auto advanceTo = [&](qsizetype target) { // to the line containing position `target`, or `end`
        while (line < end && lineStart + lineLength <= target) {
            if (m_pattern.exclude)
                shown.push_back(line);
            lineStart += lineLength;
            ++line;
            lineLength = line < end ? store.lineLength(line) : 0;
        }
    };
    qsizetype from = 0;
    while (line < end) {
        const qsizetype at = m_matcher.indexIn(text, from);
        if (at < 0) {
            advanceTo(text.size() + 1);
            break;
        }
        advanceTo(at);
        if (at + needle > lineStart + lineLength) {
            from = at + 1; // spans two lines: no match in either
            continue;
        }
        if (!m_pattern.exclude)
            shown.push_back(line);
        lineStart += lineLength;
        ++line;
        lineLength = line < end ? store.lineLength(line) : 0;
        from = lineStart;
    }
}

void TraceFilter::collectRunByExpression(const TraceLineStore &store, qsizetype first, qsizetype end, QStringView text,
                                         const QRegularExpression &expression, std::vector<qsizetype> &shown) const
{
    // A call of match() costs far more than searching a line, so the expression searches a few lines
    // joined, a line feed after each (where "." stops); only the lines a match starts in are candidates.
    // A candidate whose match ends within it is shown as it is (the expression reads only what it spans);
    // one whose match runs on into later lines is checked alone. The lines in between hold no match.
    qsizetype lengths[linesJoined];
    qsizetype starts[linesJoined];
    std::vector<char16_t> buffer;
    qsizetype offset = 0;
    // Matches running on over lines mean the joined search does twice the work: while they number more
    // than a quarter of the lines passed (and a few), the run goes line by line.
    qsizetype runningOn = 0;
    for (qsizetype part = first; part < end;) {
        const qsizetype count = std::min(end - part, linesJoined);
        qsizetype partLength = 0;
        for (qsizetype i = 0; i < count; ++i) {
            lengths[i] = store.lineLength(part + i);
            partLength += lengths[i];
        }
        const QStringView lines = text.mid(offset, partLength);
        if (!m_searchJoined || runningOn > (part - first) / 4 + linesJoined || hasSurrogate(lines)) {
            // Line by line: the expression cannot search joined lines, or a surrogate may pair up across
            // lines (and QRegularExpression matches nothing in a line with a lone one).
            qsizetype lineStart = 0;
            for (qsizetype i = 0; i < count; ++i) {
                if (contains(lines.mid(lineStart, lengths[i]), &expression) != m_pattern.exclude)
                    shown.push_back(part + i);
                lineStart += lengths[i];
            }
        } else {
            buffer.resize(size_t(partLength + count));
            qsizetype at = 0;
            for (qsizetype i = 0; i < count; ++i) {
                starts[i] = at;
                std::copy_n(lines.utf16() + (at - i), lengths[i], buffer.data() + at);
                at += lengths[i];
                buffer[size_t(at++)] = u'\n';
            }
            // Free of surrogates, so valid UTF-16: match() need not check it on every call.
            const QString subject = QString::fromRawData(reinterpret_cast<const QChar *>(buffer.data()), at);
            qsizetype line = 0;
            while (line < count) {
                const QRegularExpressionMatch match =
                    expression.match(subject, starts[line], QRegularExpression::NormalMatch,
                                     QRegularExpression::DontCheckSubjectStringMatchOption);
                const qsizetype matchStart = match.hasMatch() ? match.capturedStart() : subject.size();
                for (; line < count && starts[line] + lengths[line] <= matchStart; ++line)
                    if (m_pattern.exclude)
                        shown.push_back(part + line);
                if (line == count)
                    break;
                if (matchStart < starts[line])
                    continue; // started at a line feed: again from the next line
                const qsizetype lineEnd = starts[line] + lengths[line];
                bool matched = match.capturedEnd() <= lineEnd;
                if (!matched) {
                    ++runningOn;
                    matched = contains(lines.mid(starts[line] - line, lengths[line]), &expression);
                }
                if (matched != m_pattern.exclude)
                    shown.push_back(part + line);
                ++line;
            }
        }
        part += count;
        offset += partLength;
    }
}

std::vector<qsizetype> TraceFilter::shownLines(const TraceLineStore &store, qsizetype first, qsizetype last,
                                               int threads) const
{
    last = std::min(last, store.size());
    std::vector<qsizetype> shown;
    if (first >= last)
        return shown;
    if (!isActive()) {
        shown.resize(size_t(last - first));
        for (qsizetype i = first; i < last; ++i)
            shown[size_t(i - first)] = i;
        return shown;
    }
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = int(std::clamp<qsizetype>((last - first) / linesPerThreadAtLeast, 1, threads));

    std::vector<std::vector<qsizetype>> parts(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    const auto work = [&](int part) {
        try {
            // An expression of its own per thread (it compiles lazily); the matcher is only read.
            const QRegularExpression ownExpression = m_pattern.regularExpression
                ? QRegularExpression(m_expression.pattern(), m_expression.patternOptions())
                : QRegularExpression();
            const QRegularExpression *expression = m_pattern.regularExpression ? &ownExpression : nullptr;
            const qsizetype from = first + (last - first) * part / threads;
            const qsizetype to = first + (last - first) * (part + 1) / threads;
            store.readRuns(from, to, [&](qsizetype runFirst, qsizetype runEnd, QStringView text) {
                collectRun(store, runFirst, runEnd, text, expression, parts[size_t(part)]);
                return true;
            });
        } catch (...) {
            failures[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (int part = 1; part < threads; ++part)
        workers.emplace_back(work, part);
    work(0);
    for (std::thread &worker : workers)
        worker.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    size_t total = 0;
    for (const auto &part : parts)
        total += part.size();
    shown.reserve(total);
    for (const auto &part : parts)
        shown.insert(shown.end(), part.begin(), part.end());
    return shown;
}
