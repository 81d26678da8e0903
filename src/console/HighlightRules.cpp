/*
 * Compiles the user's rules into matchers, finds their marks in a line, and stores the rules as a
 * compact JSON list. m_compiled[i] belongs to m_rules[i]: setRules and fromText replace or clear
 * the two lists together, and forEachMark walks them side by side. forEachMark is the one matching
 * loop behind both marks() and lineMarks(). fromText parses the JSON and then goes through
 * setRules, so loaded rules are checked the same way as rules set directly.
 */
#include "HighlightRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

bool HighlightRules::setRules(const QList<Rule> &rules, QString *error)
{
    // Built in locals and assigned only at the end, so an invalid expression returns false with
    // m_rules and m_compiled unchanged.
    QList<Rule> kept;
    QList<Compiled> compiled;
    for (const Rule &rule : rules) {
        // An empty plain text would match at every column, and advancing by its zero length would
        // never end the search loop in forEachMark.
        if (rule.text.isEmpty())
            continue;
        Compiled entry;
        if (rule.regularExpression) {
            entry.expression = QRegularExpression(rule.text,
                                                  rule.caseSensitive ? QRegularExpression::NoPatternOption
                                                                     : QRegularExpression::CaseInsensitiveOption);
            if (!entry.expression.isValid()) {
                if (error)
                    *error = QStringLiteral("The expression \"%1\" is invalid: %2 at position %3")
                                 .arg(rule.text, entry.expression.errorString())
                                 .arg(entry.expression.patternErrorOffset());
                return false;
            }
        } else {
            // Each entry fills only one of its two members; forEachMark picks which one from
            // rule.regularExpression.
            entry.matcher = QStringMatcher(rule.text, rule.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        }
        kept.append(rule);
        compiled.append(entry);
    }
    m_rules = kept;
    m_compiled = compiled;
    return true;
}

template <typename Visit>
void HighlightRules::forEachMark(QStringView line, Visit visit) const
{
    // Counted once per call, even when there are no rules.
    ++m_linesMatched;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const Rule &rule = m_rules[i];
        const Compiled &compiled = m_compiled[i];
        if (rule.regularExpression) {
            // The view's characters are wrapped rather than copied; `text` is local and does not
            // outlive `line`.
            const QString text = QString::fromRawData(reinterpret_cast<const QChar *>(line.utf16()), line.size());
            auto matches = compiled.expression.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                // The first match of a whole-line rule gives one mark over the whole line and ends
                // that rule.
                if (rule.wholeLine) {
                    visit(i, 0, line.size());
                    break;
                }
                // Zero-length matches give no mark, e.g. "a*" on "bbb"; they still trigger a
                // whole-line rule above.
                if (match.capturedLength() > 0)
                    visit(i, match.capturedStart(), match.capturedLength());
            }
            continue;
        }
        // The search resumes after the whole match, so marks never overlap: "aa" in "aaa" gives
        // one mark at 0.
        for (qsizetype at = compiled.matcher.indexIn(line); at >= 0;
             at = compiled.matcher.indexIn(line, at + rule.text.size())) {
            if (rule.wholeLine) {
                visit(i, 0, line.size());
                break;
            }
            visit(i, at, rule.text.size());
        }
    }
}

QList<HighlightRules::Mark> HighlightRules::marks(QStringView line) const
{
    QList<Mark> result;
    forEachMark(line, [&](qsizetype rule, qsizetype from, qsizetype length) {
        result.append({ from, length, m_rules[rule].colour, m_rules[rule].wholeLine });
    });
    return result;
}

HighlightRules::LineMarks HighlightRules::lineMarks(QStringView line, qsizetype from, qsizetype to) const
{
    LineMarks result;
    result.from = from;
    result.to = to;
    // One end per rule, 0 until that rule adds a run.
    result.ruleEnds.assign(size_t(m_rules.size()), 0);
    qsizetype rule = -1;
    qsizetype ruleStart = 0; // the first run of `rule`
    forEachMark(line, [&](qsizetype matchedRule, qsizetype at, qsizetype length) {
        const Rule &matched = m_rules[matchedRule];
        if (matched.wholeLine) {
            result.wholeLine = true;
            result.wholeLineColour = matched.colour;
            result.wholeLineRule = matchedRule;
            return;
        }
        // Merging may only extend runs from `ruleStart` on, so one rule's run never absorbs
        // another rule's.
        if (matchedRule != rule) {
            rule = matchedRule;
            ruleStart = qsizetype(result.runs.size());
        }
        // Whole-line rules are handled above, so they count wherever the window is; marks wholly
        // outside [from, to) are dropped. With from 10 and to 20, a mark at 8 of length 2 is
        // dropped, but one at 8 of length 3 is kept whole.
        if (at + length <= from || at >= to)
            return;
        // A rule's marks come in column order without overlap; touching ones paint as one.
        if (qsizetype(result.runs.size()) > ruleStart && result.runs.back().to == at)
            result.runs.back().to = qint32(at + length);
        else
            result.runs.push_back({ qint32(at), qint32(at + length), matched.colour });
        // For example, marks 5 to 8 and 8 to 10 of one rule become a single run from 5 to 10, and
        // the rule's end is the run count.
        result.ruleEnds[size_t(rule)] = qsizetype(result.runs.size());
    });
    // Rules without runs take the previous end, so their range is empty: {2, 0, 3} becomes {2, 2,
    // 3}.
    for (size_t i = 1; i < result.ruleEnds.size(); ++i)
        result.ruleEnds[i] = std::max(result.ruleEnds[i], result.ruleEnds[i - 1]);
    return result;
}

QString HighlightRules::toText() const
{
    // The top byte is dropped and the value padded to six lower-case hex digits: 0xFF00 gives
    // "#00ff00".
    const auto hex = [](quint32 colour) {
        return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    };
    QJsonArray list;
    for (const Rule &rule : m_rules) {
        QJsonObject object { { QStringLiteral("text"), rule.text },
                             { QStringLiteral("regularExpression"), rule.regularExpression },
                             { QStringLiteral("caseSensitive"), rule.caseSensitive },
                             { QStringLiteral("colour"), hex(rule.colour) },
                             { QStringLiteral("wholeLine"), rule.wholeLine } };
        // Written only when chosen: rules stored before there was a text colour read as automatic.
        if (rule.textColour)
            object.insert(QStringLiteral("textColour"), hex(*rule.textColour));
        list.append(object);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

bool HighlightRules::fromText(const QString &text, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Empty text fails to parse but is accepted: it yields no rules and returns true.
    if (!text.isEmpty() && !document.isArray()) {
        m_rules.clear();
        m_compiled.clear();
        if (error)
            *error = QStringLiteral("The highlight rules are not a list of rules: %1").arg(parseError.errorString());
        return false;
    }
    QList<Rule> rules;
    // An element that is not an object reads as an empty object; its empty text makes setRules
    // drop it.
    for (const QJsonValue value : document.array()) {
        const QJsonObject object = value.toObject();
        Rule rule;
        rule.text = object.value(QStringLiteral("text")).toString();
        rule.regularExpression = object.value(QStringLiteral("regularExpression")).toBool();
        rule.caseSensitive = object.value(QStringLiteral("caseSensitive")).toBool();
        bool ok = false;
        // The first character is skipped unchecked; a colour that does not parse takes the default
        // of Rule.
        const uint colour = object.value(QStringLiteral("colour")).toString().mid(1).toUInt(&ok, 16);
        rule.colour = ok ? quint32(colour) : Rule().colour;
        rule.wholeLine = object.value(QStringLiteral("wholeLine")).toBool();
        const QString textColourName = object.value(QStringLiteral("textColour")).toString();
        const uint textColour = textColourName.mid(1).toUInt(&ok, 16);
        if (textColourName.startsWith(QLatin1Char('#')) && ok) // anything else is the automatic colour
            rule.textColour = quint32(textColour) & 0xFFFFFF;
        rules.append(rule);
    }
    if (setRules(rules, error))
        return true;
    // setRules keeps the old rules on failure; clearing here makes a failed load leave no rules at
    // all.
    m_rules.clear();
    m_compiled.clear();
    return false;
}
