#include "TraceFilter.h"

#include "TraceLineStore.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// Below this a thread costs more than it saves.
constexpr qsizetype linesPerThreadAtLeast = 50000;

} // namespace

TextMatcher::TextMatcher(const QString &pattern, Qt::CaseSensitivity cs)
    : m_pattern(pattern), m_cs(cs), m_matcher(pattern, cs)
{
}

qsizetype TextMatcher::indexIn(QStringView text, qsizetype from) const
{
    if (m_cs == Qt::CaseInsensitive)
        return m_matcher.indexIn(text, from);
    if (m_pattern.isEmpty())
        return from <= text.size() ? from : -1;
    const auto *base = reinterpret_cast<const char *>(text.utf16());
    const size_t bytes = size_t(text.size()) * sizeof(char16_t);
    const size_t needle = size_t(m_pattern.size()) * sizeof(char16_t);
    for (size_t at = size_t(std::max<qsizetype>(from, 0)) * sizeof(char16_t); at + needle <= bytes;) {
        // constData(), not utf16(): utf16() reallocates the text of a literal, a write that threads sharing
        // the matcher must not do.
        const void *hit = ::memmem(base + at, bytes - at, m_pattern.constData(), needle);
        if (!hit)
            return -1;
        const auto offset = size_t(static_cast<const char *>(hit) - base);
        if (offset % sizeof(char16_t) == 0)
            return qsizetype(offset / sizeof(char16_t));
        at = offset + 1; // bytes of two characters: not a match
    }
    return -1;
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
