#pragma once
// The user's highlight rules for the trace display: a text or regular expression and a colour, marking
// each match or the whole line. Kept as one JSON text in the console settings. Not thread-safe.
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringMatcher>
#include <QStringView>

class HighlightRules
{
public:
    struct Rule
    {
        QString text;
        bool regularExpression = false;
        bool caseSensitive = false;
        quint32 colour = 0xFFFF00;
        bool wholeLine = false;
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
    bool setRules(const QList<Rule> &rules, QString *error);
    const QList<Rule> &rules() const { return m_rules; }
    bool isEmpty() const { return m_rules.isEmpty(); }

    // The marks of `line` in rule order (a later rule paints over an earlier one).
    QList<Mark> marks(QStringView line) const;

    // The rules as stored, and back; text that is not a list of rules gives no rules (and false).
    QString toText() const;
    bool fromText(const QString &text, QString *error);

private:
    struct Compiled
    {
        QStringMatcher matcher;
        QRegularExpression expression;
    };
    QList<Rule> m_rules;
    QList<Compiled> m_compiled;
};
