#include "TraceFilter.h"

#include "TraceLineStore.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <exception>
#include <thread>

namespace {

// Below this a thread costs more than it saves.
constexpr qsizetype linesPerThreadAtLeast = 50000;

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
    const auto matchesAt = [&](qsizetype at) {
        return text.sliced(at, length).compare(pattern, m_cs) == 0;
    };
    qsizetype at = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
    // Eight positions at a time: those whose first and last characters fit go to the full comparison.
    const __m128i first = _mm_set1_epi16(short(m_first));
    const __m128i last = _mm_set1_epi16(short(m_last));
    const __m128i firstFold = _mm_set1_epi16(short(m_firstFold));
    const __m128i lastFold = _mm_set1_epi16(short(m_lastFold));
    for (; at + length - 1 + 8 <= size; at += 8) {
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
        QRegularExpression expression(pattern.text, pattern.caseSensitive
                                                        ? QRegularExpression::NoPatternOption
                                                        : QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid()) {
            if (error)
                *error = QStringLiteral("%1 at position %2")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset());
            return false;
        }
        expression.optimize(); // compiled here, not lazily on the first worker
        m_expression = expression;
    } else {
        m_expression = QRegularExpression();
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
        qsizetype offset = 0;
        for (qsizetype line = first; line < end; ++line) {
            const qsizetype length = store.lineLength(line);
            if (contains(text.mid(offset, length), expression) != m_pattern.exclude)
                shown.push_back(line);
            offset += length;
        }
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
            const QRegularExpression ownExpression =
                m_pattern.regularExpression ? QRegularExpression(m_expression.pattern(), m_expression.patternOptions())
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
