#pragma once
// Which trace lines the display shows: those containing a text or matching a regular expression (or,
// excluding, those that do not). Choosing the lines of a whole store is split over the cores.
// matches() and shownLines() may run on several threads at once; setPattern() not.
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

#include <vector>

class TraceLineStore;

// Finds a text in UTF-16 text, as QStringMatcher does but several times faster: a vector scan for the
// positions whose first and last characters fit, each then compared in full. In any case only when
// those two characters fold within ASCII; otherwise by QStringMatcher. indexIn() may run on several
// threads (it only reads; the pattern is read through QStringView, never utf16(), which may reallocate).
class TextMatcher
{
public:
    TextMatcher() = default;
    TextMatcher(const QString &pattern, Qt::CaseSensitivity cs);
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;
    qsizetype size() const { return m_pattern.size(); }

private:
    qsizetype scan(QStringView text, qsizetype from) const;

    QString m_pattern;
    Qt::CaseSensitivity m_cs = Qt::CaseSensitive;
    QStringMatcher m_matcher;
    // For the scan: first and last character (in any case: in lower case), and the bit that folds case
    // (0x20 for letters in any case, else 0). m_scan false: QStringMatcher.
    bool m_scan = false;
    char16_t m_first = 0;
    char16_t m_last = 0;
    char16_t m_firstFold = 0;
    char16_t m_lastFold = 0;
};

class TraceFilter
{
public:
    struct Pattern
    {
        QString text;
        bool regularExpression = false;
        bool caseSensitive = false;
        bool exclude = false;
        bool operator==(const Pattern &) const = default;
    };

    // An empty text shows every line. False with the reason in `error` for an invalid expression (the
    // filter then stays as it was).
    [[nodiscard]] bool setPattern(const Pattern &pattern, QString *error);
    const Pattern &pattern() const { return m_pattern; }
    bool isActive() const { return !m_pattern.text.isEmpty(); }

    bool matches(QStringView line) const;
    // Indices of the lines of `store` in [first, last) that are shown, in order. The store must not
    // change meanwhile; `threads` 0: one per core.
    std::vector<qsizetype> shownLines(const TraceLineStore &store, qsizetype first, qsizetype last,
                                      int threads = 0) const;

private:
    // Appends the shown lines of one run (lines back to back in `text`) to `shown`.
    void collectRun(const TraceLineStore &store, qsizetype first, qsizetype end, QStringView text,
                    const QRegularExpression *expression, std::vector<qsizetype> &shown) const;
    void collectRunByExpression(const TraceLineStore &store, qsizetype first, qsizetype end, QStringView text,
                                const QRegularExpression &expression, std::vector<qsizetype> &shown) const;
    bool contains(QStringView line, const QRegularExpression *expression) const;

    Pattern m_pattern;
    TextMatcher m_matcher;
    QRegularExpression m_expression;
    // Whether the expression may search many lines joined at once (see setPattern).
    bool m_searchJoined = false;
};
