#pragma once
// Edits the trace display's highlight rules: one row a rule (text, expression, match case, colour, text
// colour or automatic, whole line). OK is refused, with the reason in the dialog, while an expression is
// invalid.
#include "console/HighlightRules.h"

#include <QDialog>

#include <optional>

class QLabel;
class QTableWidget;

class HighlightRulesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HighlightRulesDialog(const HighlightRules &rules, QWidget *parent = nullptr);

    // The rules as accepted.
    const HighlightRules &rules() const { return m_rules; }

    void addRule(const HighlightRules::Rule &rule);

public Q_SLOTS:
    void accept() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    HighlightRules::Rule ruleAt(int row) const;
    void chooseColour(int row);
    void chooseTextColour(int row);
    std::optional<quint32> textColourAt(int row) const;
    // Empty: automatic.
    void setTextColour(int row, std::optional<quint32> colour);
    void showColours(int row);

    HighlightRules m_rules;
    QTableWidget *m_table = nullptr;
    QLabel *m_error = nullptr;
};
