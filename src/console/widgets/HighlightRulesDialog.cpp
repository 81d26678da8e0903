/*
 * Edits highlight rules in a table with one row per rule; the colours live in the cells'
 * Qt::UserRole data, not their text. addRule builds a row, ruleAt reads it back and showColours
 * repaints its two colour cells whenever a colour or the palette changes. A text colour is either
 * a stored RGB value or absent, which means automatic. OK gathers all rows and hands them to the
 * rules object, which may refuse them with a message; the dialog then stays open and shows it.
 */
#include "HighlightRulesDialog.h"

#include "ReadableColour.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// This order sets both the header labels' order and the cell positions that addRule and ruleAt
// use; ColumnCount sizes the table.
enum Column { TextColumn, ExpressionColumn, CaseColumn, ColourColumn, TextColourColumn, WholeLineColumn, ColumnCount };

// The flags leave out Qt::ItemIsEditable, so the box changes only by being clicked, never by
// typing.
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
    m_table->setAccessibleName(tr("Highlight rules"));
    m_table->setHorizontalHeaderLabels(
        { tr("Text"), tr("Regular expression"), tr("Match case"), tr("Colour"), tr("Text colour"), tr("Whole line") });
    m_table->horizontalHeader()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Other columns keep the table's default double-click, which opens an editor only in the Text
    // cells, the only ones that keep the default editable flags.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        if (column == ColourColumn)
            chooseColour(row);
        else if (column == TextColourColumn)
            chooseTextColour(row);
    });
    for (const HighlightRules::Rule &rule : rules.rules())
        addRule(rule);

    auto *add = new QPushButton(tr("&Add"), this);
    connect(add, &QPushButton::clicked, this, [this] {
        // A default-constructed rule; its Text cell is then made current and opened for typing at
        // once.
        addRule({});
        m_table->setCurrentCell(m_table->rowCount() - 1, TextColumn);
        m_table->editItem(m_table->currentItem());
    });
    auto *remove = new QPushButton(tr("&Remove"), this);
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when there is no current cell, and then nothing is removed.
        if (m_table->currentRow() >= 0)
            m_table->removeRow(m_table->currentRow());
    });
    auto *colour = new QPushButton(tr("&Colour..."), this);
    connect(colour, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            chooseColour(m_table->currentRow());
    });
    auto *textColour = new QPushButton(tr("&Text colour..."), this);
    textColour->setObjectName(QStringLiteral("highlightTextColour"));
    connect(textColour, &QPushButton::clicked, this, [this] {
        if (m_table->currentRow() >= 0)
            chooseTextColour(m_table->currentRow());
    });
    auto *automatic = new QPushButton(tr("A&utomatic text colour"), this);
    automatic->setObjectName(QStringLiteral("highlightAutomaticTextColour"));
    automatic->setToolTip(
        tr("The line's own colour, lightened or darkened as far as the mark's colour needs to keep it readable"));
    connect(automatic, &QPushButton::clicked, this, [this] {
        // Clearing the stored value with nullopt returns the row to automatic, a colour that
        // showColours takes from the palette.
        if (m_table->currentRow() >= 0)
            setTextColour(m_table->currentRow(), std::nullopt);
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
    row->addWidget(textColour);
    row->addWidget(automatic);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addLayout(row);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    resize(760, 320);
}

void HighlightRulesDialog::addRule(const HighlightRules::Rule &rule)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, TextColumn, new QTableWidgetItem(rule.text));
    m_table->setItem(row, ExpressionColumn, checkItem(rule.regularExpression));
    m_table->setItem(row, CaseColumn, checkItem(rule.caseSensitive));
    auto *colour = new QTableWidgetItem;
    colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    colour->setData(Qt::UserRole, rule.colour);
    m_table->setItem(row, ColourColumn, colour);
    auto *textColour = new QTableWidgetItem;
    textColour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Left without data here; setTextColour below stores the rule's value or none, sets the cell's
    // text and paints both colour cells.
    m_table->setItem(row, TextColourColumn, textColour);
    m_table->setItem(row, WholeLineColumn, checkItem(rule.wholeLine));
    setTextColour(row, rule.textColour);
}

std::optional<quint32> HighlightRulesDialog::textColourAt(int row) const
{
    const QVariant chosen = m_table->item(row, TextColourColumn)->data(Qt::UserRole);
    // An invalid QVariant means nothing is stored, so the colour is automatic; any stored value,
    // even 0 for black, is a chosen colour.
    return chosen.isValid() ? std::optional<quint32>(chosen.toUInt()) : std::nullopt;
}

void HighlightRulesDialog::setTextColour(int row, std::optional<quint32> colour)
{
    QTableWidgetItem *item = m_table->item(row, TextColourColumn);
    item->setData(Qt::UserRole, colour ? QVariant(*colour) : QVariant());
    item->setText(colour ? QColor::fromRgb(QRgb(*colour)).name() : tr("Automatic"));
    showColours(row);
}

void HighlightRulesDialog::showColours(int row)
{
    // Both cells show the mark as the trace display paints it: its colour, and the text readable on it.
    const QColor mark = QColor::fromRgb(QRgb(m_table->item(row, ColourColumn)->data(Qt::UserRole).toUInt()));
    const std::optional<quint32> chosen = textColourAt(row);
    // The chosen or automatic text colour alike goes through readableColour, with the mark as its
    // background.
    const QColor text = readableColour(chosen ? QColor::fromRgb(QRgb(*chosen)) : palette().color(QPalette::Text), mark);
    for (const int column : { int(ColourColumn), int(TextColourColumn) }) {
        QTableWidgetItem *item = m_table->item(row, column);
        item->setBackground(mark);
        item->setForeground(text);
    }
    // Only the Colour cell's text is set here; setTextColour sets the Text colour cell's text, a
    // colour name or "Automatic".
    m_table->item(row, ColourColumn)->setText(mark.name());
}

HighlightRules::Rule HighlightRulesDialog::ruleAt(int row) const
{
    HighlightRules::Rule rule;
    rule.text = m_table->item(row, TextColumn)->text();
    rule.regularExpression = m_table->item(row, ExpressionColumn)->checkState() == Qt::Checked;
    rule.caseSensitive = m_table->item(row, CaseColumn)->checkState() == Qt::Checked;
    rule.colour = m_table->item(row, ColourColumn)->data(Qt::UserRole).toUInt();
    rule.wholeLine = m_table->item(row, WholeLineColumn)->checkState() == Qt::Checked;
    rule.textColour = textColourAt(row);
    return rule;
}

void HighlightRulesDialog::chooseColour(int row)
{
    QTableWidgetItem *item = m_table->item(row, ColourColumn);
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(QRgb(item->data(Qt::UserRole).toUInt())), this);
    // A cancelled colour dialog gives an invalid colour, and the stored one is kept.
    if (!chosen.isValid())
        return;
    // Only the 24 RGB bits are stored and alpha is dropped: opaque red 0xFFFF0000 is kept as
    // 0x00FF0000.
    item->setData(Qt::UserRole, quint32(chosen.rgb() & 0xFFFFFF));
    showColours(row);
}

void HighlightRulesDialog::chooseTextColour(int row)
{
    const std::optional<quint32> current = textColourAt(row);
    const QColor chosen = QColorDialog::getColor(
        current ? QColor::fromRgb(QRgb(*current)) : palette().color(QPalette::Text), this, tr("Text colour"));
    if (chosen.isValid())
        setTextColour(row, quint32(chosen.rgb() & 0xFFFFFF));
}

void HighlightRulesDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The automatic text colour follows the palette's text colour.
    if (m_table && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        for (int row = 0; row < m_table->rowCount(); ++row)
            showColours(row);
}

void HighlightRulesDialog::accept()
{
    QList<HighlightRules::Rule> rules;
    // Rows are taken in table order, so the rules keep the order shown, and each row's Text is
    // passed on for setRules to judge.
    for (int row = 0; row < m_table->rowCount(); ++row)
        rules.append(ruleAt(row));
    QString error;
    // On refusal the table stays as the user left it, ready to be corrected; only a success closes
    // the dialog as accepted.
    if (!m_rules.setRules(rules, &error)) {
        m_error->setText(error);
        return;
    }
    QDialog::accept();
}
