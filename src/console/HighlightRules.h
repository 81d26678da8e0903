#pragma once
// The user's highlight rules for the trace display: a text or regular expression and a colour (and
// optionally a text colour), marking each match or the whole line. Kept as one JSON text in the console
// settings. Not thread-safe.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

class HighlightRules
{
public:
    struct Rule
    {
        Rule() = default;
        Rule(QString ruleText, bool isRegularExpression, bool isCaseSensitive, quint32 markColour, bool isWholeLine,
             std::optional<quint32> markTextColour = {})
            : text(std::move(ruleText)), regularExpression(isRegularExpression), caseSensitive(isCaseSensitive),
              colour(markColour), wholeLine(isWholeLine), textColour(markTextColour)
        {}
        QString text;
        bool regularExpression = false;
        bool caseSensitive = false;
        quint32 colour = 0xFFFF00;
        bool wholeLine = false;
        // The colour of the text on the mark; none: the line's own colour. Either is shown readable on
        // the mark's colour (see ReadableColour).
        std::optional<quint32> textColour;
        bool operator==(const Rule &) const = default;
    };
    // A stretch of a line to paint in a rule's colour; a whole-line rule gives the whole line.
    struct Mark
    {
        qsizetype from = 0;
        qsizetype length = 0;
        quint32 colour = 0;
        bool wholeLine = false;
        bool operator==(const Mark &) const = default;
    };

    // Rules with an empty text are left out. False with the reason (naming the rule) for an invalid
    // expression; the rules then stay as they were.
    [[nodiscard]] bool setRules(const QList<Rule> &rules, QString *error);
    const QList<Rule> &rules() const { return m_rules; }
    bool isEmpty() const { return m_rules.isEmpty(); }

    // The marks of `line` in rule order (a later rule paints over an earlier one).
    QList<Mark> marks(QStringView line) const;

    // A stretch of a line in one rule's colour: the rule's marks there, merged where they touch.
    struct Run
    {
        qint32 from = 0;
        qint32 to = 0;
        quint32 colour = 0;
        bool operator==(const Run &) const = default;
    };
    // What painting needs of a line, from one match of the whole line: the colour of the last whole-line
    // rule that matches, and the runs of each rule that touch columns [from, to) (a line of any length
    // thus keeps only what is near the screen).
    struct LineMarks
    {
        qsizetype from = 0;
        qsizetype to = 0;
        bool wholeLine = false;
        quint32 wholeLineColour = 0;
        qsizetype wholeLineRule = -1;    // the rule whose colour that is
        std::vector<Run> runs;           // rule after rule, each rule's in column order
        std::vector<qsizetype> ruleEnds; // rule i has runs [ruleEnds[i - 1] (0 for the first), ruleEnds[i])
        qsizetype bytes() const
        {
            return qsizetype(runs.capacity() * sizeof(Run) + ruleEnds.capacity() * sizeof(qsizetype));
        }
    };
    LineMarks lineMarks(QStringView line, qsizetype from, qsizetype to) const;
    // Lines matched so far by marks() and lineMarks(), so a test can see that a view matches a line once
    // and not at every repaint.
    quint64 linesMatched() const { return m_linesMatched; }

    // The rules as stored, and back; text that is not a list of rules gives no rules (and false).
    QString toText() const;
    [[nodiscard]] bool fromText(const QString &text, QString *error);

private:
    struct Compiled
    {
        QStringMatcher matcher;
        QRegularExpression expression;
    };
    // Calls visit(rule index, from, length) for each mark of `line`, rule after rule; a whole-line rule
    // gives one mark of the whole line.
    template <typename Visit>
    void forEachMark(QStringView line, Visit visit) const;

    QList<Rule> m_rules;
    QList<Compiled> m_compiled;
    mutable quint64 m_linesMatched = 0;
};
