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

// Finds a text in UTF-16 text. Matching case, by memmem over the bytes (glibc's is vectorised and far
// faster than a QStringMatcher); otherwise by QStringMatcher. indexIn() may run on several threads.
class TextMatcher
{
public:
    TextMatcher() = default;
    TextMatcher(const QString &pattern, Qt::CaseSensitivity cs);
    qsizetype indexIn(QStringView text, qsizetype from = 0) const;
    qsizetype size() const { return m_pattern.size(); }

private:
    QString m_pattern;
    Qt::CaseSensitivity m_cs = Qt::CaseSensitive;
    QStringMatcher m_matcher;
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
    bool setPattern(const Pattern &pattern, QString *error);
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
    bool contains(QStringView line, const QRegularExpression *expression) const;

    Pattern m_pattern;
    TextMatcher m_matcher;
    QRegularExpression m_expression;
};
