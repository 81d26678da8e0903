#include "HighlightRulesDialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { TextColumn, ExpressionColumn, CaseColumn, ColourColumn, WholeLineColumn, ColumnCount };

QTableWidgetItem *checkItem(bool checked)
{
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

HighlightRulesDialog::HighlightRulesDialog(const HighlightRules &rules, QWidget *parent)
    : QDialog(parent), m_rules(rules)
{
    setWindowTitle(tr("Highlight rules"));
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("highlightRules"));
    m_table->setHorizontalHeaderLabels({ tr("Text"), tr("Regular expression"), tr("Match case"), tr("Colour"), tr("Whole line") });
    m_table->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == ColourColumn)
            chooseColour(row);
    });
    for (const HighlightRules::Rule &rule : rules.rules())
        addRule(rule);

    auto *add = new QPushButton(tr("&Add"), this);
    connect(add, &QPushButton::clicked, this, [this] {
        addRule({});
        m_table->setCurrentCell(m_table->rowCount() - 1, TextColumn);
        m_table->editItem(m_table->currentItem());
    });
    auto *remove = new QPushButton(tr("&Remove"), this);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            m_table->removeRow(m_table->currentRow());
    });
    auto *colour = new QPushButton(tr("&Colour..."), this);
    connect(colour, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            chooseColour(m_table->currentRow());
    });
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("highlightRulesError"));
    m_error->setWordWrap(true);
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_error->setPalette(palette);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &HighlightRulesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &HighlightRulesDialog::reject);

    auto *row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addWidget(colour);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(row);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    resize(640, 320);
}

void HighlightRulesDialog::addRule(const HighlightRules::Rule &rule)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, TextColumn, new QTableWidgetItem(rule.text));
    m_table->setItem(row, ExpressionColumn, checkItem(rule.regularExpression));
    m_table->setItem(row, CaseColumn, checkItem(rule.caseSensitive));
    auto *colour = new QTableWidgetItem(QColor::fromRgb(QRgb(rule.colour)).name());
    colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    colour->setBackground(QColor::fromRgb(QRgb(rule.colour)));
    colour->setData(Qt::UserRole, rule.colour);
    m_table->setItem(row, ColourColumn, colour);
    m_table->setItem(row, WholeLineColumn, checkItem(rule.wholeLine));
}

HighlightRules::Rule HighlightRulesDialog::ruleAt(int row) const
{
    HighlightRules::Rule rule;
    rule.text = m_table->item(row, TextColumn)->text();
    rule.regularExpression = m_table->item(row, ExpressionColumn)->checkState() == Qt::Checked;
    rule.caseSensitive = m_table->item(row, CaseColumn)->checkState() == Qt::Checked;
    rule.colour = m_table->item(row, ColourColumn)->data(Qt::UserRole).toUInt();
    rule.wholeLine = m_table->item(row, WholeLineColumn)->checkState() == Qt::Checked;
    return rule;
}

void HighlightRulesDialog::chooseColour(int row)
{
    QTableWidgetItem *item = m_table->item(row, ColourColumn);
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(QRgb(item->data(Qt::UserRole).toUInt())), this);
    if (!chosen.isValid())
        return;
    item->setData(Qt::UserRole, quint32(chosen.rgb() & 0xFFFFFF));
    item->setText(chosen.name());
    item->setBackground(chosen);
}

void HighlightRulesDialog::accept()
{
    QList<HighlightRules::Rule> rules;
    for (int row = 0; row < m_table->rowCount(); ++row)
        rules.append(ruleAt(row));
    QString error;
    if (!m_rules.setRules(rules, &error)) {
        m_error->setText(error);
        return;
    }
    QDialog::accept();
}
