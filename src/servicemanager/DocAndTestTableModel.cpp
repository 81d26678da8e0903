/*
 * Keeps the rows of one service from D_XMLBEHAVIOUR or D_TESTS in memory as an editable table
 * model, and writes changes back with bound SQL statements. open reads every row into m_rows with
 * the columns reported by the query, and records which columns hold APPNAME_ and the key.
 * writeCell updates a stored row by the APPNAME_ and key it was read with, while a new row stays
 * pending until its key is set and is then inserted. At most one pending row exists, marked "*" in
 * the vertical header, and m_changingRows ignores row insertions and removals requested while a
 * row is already being inserted or removed. The free functions handle cell text: one-line display,
 * mapping display positions back to stored ones, and classifying grid keys.
 */
#include "DocAndTestTableModel.h"

#include "framework/ZenqDocAndTest.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

// Column lookups compare field names without regard to letter case, because drivers report names
// in their own case.
const QString appNameField = QStringLiteral("APPNAME_");

struct FieldTitle
{
    const char *field;
    const char *title;
};

// Looked up by title(); fields missing from these lists show their own name as the title.
const FieldTitle sampleTitles[] = {
    { "SAMPLENAME_", "Name of Sample" },
    { "COMMENT_", "Comment" },
    { "INPUTSAMPLE_", "Input Sample" },
    { "OUTPUTSAMPLE_", "Output Sample" },
};
const FieldTitle testTitles[] = {
    { "TESTNAME_", "Name of Test" },
    { "COMMENT_", "Comment" },
    { "TESTSCRIPT_", "Test - Script" },
};
const char *const sampleHidden[] = { "APPNAME_", "INPUTTEMPLATE_", "OUTPUTTEMPLATE_" };
const char *const testHidden[] = { "APPNAME_" };
// Shown on one line and edited in the cell editor: they must hold long text.
const char *const sampleMemos[] = { "COMMENT_", "INPUTSAMPLE_", "OUTPUTSAMPLE_" };
const char *const testMemos[] = { "COMMENT_", "TESTSCRIPT_" };

// Field names from the driver may differ in case from these fixed names, e.g. "appname_" matches
// "APPNAME_".
bool sameField(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Long text (a memo field): text without a declared size. SQLite reports no sizes, so there any text
// column passes.
bool isMemoField(const QSqlField &field)
{
    // A text field with a declared size is not long text: VARCHAR(255) reports 255 and fails,
    // while a text field without a size reports 0 or less and passes.
    return field.metaType().id() == QMetaType::QString && field.length() <= 0;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// "= ?" does not match NULL; a row read with a NULL key is found with IS NULL.
QString matchClause(const QString &quotedField, const QVariant &value, QVariantList &bindings)
{
    // A NULL key binds nothing, so the bindings stay paired with the "?" placeholders that were
    // actually written.
    if (value.isNull())
        return quotedField + QStringLiteral(" IS NULL");
    bindings << value;
    return quotedField + QStringLiteral(" = ?");
}

} // namespace

DocAndTestTableModel::DocAndTestTableModel(DocAndTestTable table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{}

DocAndTestTableModel::~DocAndTestTableModel() = default;

QString DocAndTestTableModel::tableName() const
{
    return m_table == DocAndTestTable::XMLBehaviour ? QStringLiteral("D_XMLBEHAVIOUR") : QStringLiteral("D_TESTS");
}

QString DocAndTestTableModel::keyFieldName() const
{
    return m_table == DocAndTestTable::XMLBehaviour ? QStringLiteral("SAMPLENAME_") : QStringLiteral("TESTNAME_");
}

// Always returns false so callers can write `return fail(...)`; a null `error` just drops the
// text.
bool DocAndTestTableModel::fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool DocAndTestTableModel::open(const QSqlDatabase &database, const QString &serviceName, QString *error)
{
    // forgetRows runs inside the reset, so any failure below leaves the model closed and views see
    // one reset.
    beginResetModel();
    forgetRows();

    QString failure;
    if (!database.isValid() || !database.isOpen()) {
        failure = QStringLiteral("The documentation-and-test database is not open.");
    } else {
        QSqlQuery query(database);
        query.setForwardOnly(true);
        // Ordered by the key so that a service's rows keep their order on every system.
        const QString statement =
            QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %3").arg(tableName(), appNameField, keyFieldName());
        if (!query.prepare(statement)) {
            failure = query.lastError().text();
        } else {
            query.addBindValue(serviceName);
            if (!query.exec())
                failure = query.lastError().text();
        }
        if (failure.isEmpty()) {
            // The result's record defines the column order; every row in m_rows is indexed the
            // same way.
            const QSqlRecord record = query.record();
            QString notMemo;
            for (int i = 0; i < record.count(); ++i) {
                const QSqlField field = record.field(i);
                m_columns << Column { field.name(), ZenqFieldMaxLength(field) };
                if (sameField(field.name(), "APPNAME_"))
                    m_appColumn = i;
                else if (field.name().compare(keyFieldName(), Qt::CaseInsensitive) == 0)
                    m_keyColumn = i;
                const auto isMemo = [&field](const char *memo) { return sameField(field.name(), memo); };
                const bool memo = m_table == DocAndTestTable::XMLBehaviour
                    ? std::any_of(std::begin(sampleMemos), std::end(sampleMemos), isMemo)
                    : std::any_of(std::begin(testMemos), std::end(testMemos), isMemo);
                // Only the first memo-listed field that is not long text is kept for the message,
                // e.g. COMMENT_ declared as VARCHAR(255) refuses the table.
                if (memo && !isMemoField(field) && notMemo.isEmpty())
                    notMemo = field.name();
            }
            if (!notMemo.isEmpty()) {
                failure = QStringLiteral("The field %1 of the table %2 is not a long-text (memo) field.")
                              .arg(notMemo, tableName());
            } else if (m_appColumn < 0 || m_keyColumn < 0) {
                failure = QStringLiteral("The table %1 has no column %2.")
                              .arg(tableName(), m_appColumn < 0 ? appNameField : keyFieldName());
            } else {
                // NULL values stay null QVariants, so rowCondition can later match them with IS
                // NULL.
                while (query.next()) {
                    QVariantList values;
                    values.reserve(m_columns.size());
                    for (int i = 0; i < m_columns.size(); ++i)
                        values << query.value(i);
                    m_rows << values;
                }
                // After the loop an error tells a failed read apart from the normal end of rows.
                if (query.lastError().isValid())
                    failure = query.lastError().text();
            }
        }
    }
    if (failure.isEmpty()) {
        m_open = true;
        m_database = database;
        m_serviceName = serviceName;
    } else {
        // Rows read before a later failure are dropped as well, leaving the model empty and
        // closed.
        m_columns.clear();
        m_rows.clear();
        m_appColumn = m_keyColumn = -1;
        // A driver may give an empty error text; a fixed message keeps *error informative.
        if (failure.trimmed().isEmpty())
            failure = QStringLiteral("The table %1 cannot be read.").arg(tableName());
    }
    endResetModel();
    // On failure, fail writes *error and yields false.
    return failure.isEmpty() || fail(error, failure);
}

void DocAndTestTableModel::close()
{
    beginResetModel();
    forgetRows();
    endResetModel();
}

void DocAndTestTableModel::forgetRows()
{
    // Also drops the pending row; callers bracket this with the reset notifications.
    m_open = false;
    m_database = QSqlDatabase();
    m_serviceName.clear();
    m_columns.clear();
    m_rows.clear();
    m_appColumn = m_keyColumn = m_pendingRow = -1;
}

QString DocAndTestTableModel::fieldName(int column) const
{
    // An out-of-range column yields an empty name, which matches no listed field, so such columns
    // are not hidden, not long text, and have an empty title.
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).name : QString();
}

int DocAndTestTableModel::columnOf(const QString &fieldName) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Decided by the name lists alone; open has already refused a table whose listed fields are not
// long text.
bool DocAndTestTableModel::isLongText(int column) const
{
    const QString name = fieldName(column);
    const auto isMemo = [&name](const char *memo) { return sameField(name, memo); };
    return m_table == DocAndTestTable::XMLBehaviour
        ? std::any_of(std::begin(sampleMemos), std::end(sampleMemos), isMemo)
        : std::any_of(std::begin(testMemos), std::end(testMemos), isMemo);
}

bool DocAndTestTableModel::isHidden(int column) const
{
    const QString name = fieldName(column);
    if (m_table == DocAndTestTable::XMLBehaviour) {
        for (const char *hidden : sampleHidden)
            if (sameField(name, hidden))
                return true;
    } else {
        for (const char *hidden : testHidden)
            if (sameField(name, hidden))
                return true;
    }
    return false;
}

QString DocAndTestTableModel::title(int column) const
{
    const QString name = fieldName(column);
    if (m_table == DocAndTestTable::XMLBehaviour) {
        for (const FieldTitle &title : sampleTitles)
            if (sameField(name, title.field))
                return QLatin1String(title.title);
    } else {
        for (const FieldTitle &title : testTitles)
            if (sameField(name, title.field))
                return QLatin1String(title.title);
    }
    return name;
}

int DocAndTestTableModel::maxLength(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns.at(column).maxLength : 0;
}

QString DocAndTestTableModel::storedText(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return {};
    // A NULL value gives empty text.
    return m_rows.at(row).at(column).toString();
}

int DocAndTestTableModel::rowOfKey(const QString &key) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (row != m_pendingRow && storedText(row, m_keyColumn) == key)
            return row;
    return -1;
}

QString DocAndTestTableModel::displayText(int row, int column) const
{
    return ZenqGridDisplayText(storedText(row, column));
}

QString DocAndTestTableModel::rowCondition(int row, QVariantList &bindings) const
{
    // One clause after the other: the bindings must follow the placeholders' order.
    const QVariantList &stored = m_rows.at(row);
    // Uses the values as they were read, so after the key cell itself is edited the WHERE still
    // finds the row by its old key.
    const QString app = matchClause(quotedField(m_appColumn), stored.at(m_appColumn), bindings);
    const QString key = matchClause(quotedField(m_keyColumn), stored.at(m_keyColumn), bindings);
    return app + QStringLiteral(" AND ") + key;
}

QString DocAndTestTableModel::quotedField(int column) const
{
    // The name is quoted by the driver of the stored connection, as it was reported by the result.
    return m_database.driver()->escapeIdentifier(m_columns.at(column).name, QSqlDriver::FieldName);
}

bool DocAndTestTableModel::writeCell(int row, int column, const QString &text, QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("No service is open."));
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns.size())
        return fail(error, QStringLiteral("There is no such cell."));

    if (row == m_pendingRow) {
        const QVariantList before = m_rows.at(row);
        // The service name is set so the inserted row belongs to the open service.
        m_rows[row][m_appColumn] = m_serviceName;
        m_rows[row][column] = text;
        // Without a key the row cannot be stored yet; its values wait for the key.
        if (!m_rows.at(row).at(m_keyColumn).toString().isEmpty() && !insertPending(error)) {
            m_rows[row] = before;
            return false;
        }
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        // A successful insert cleared m_pendingRow, so the "*" in this row's header goes away.
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
        return true;
    }

    QVariantList bindings;
    QString statement = QStringLiteral("UPDATE %1 SET ").arg(tableName());
    // Editing a cell of COMMENT_ gives "UPDATE D_TESTS SET APPNAME_ = ?, COMMENT_ = ? WHERE
    // APPNAME_ = ? AND TESTNAME_ = ?" (names quoted by the driver), with the bindings service
    // name, text, old APPNAME_, old key; writing APPNAME_ itself sets it once, to the text.
    if (column == m_appColumn) {
        statement += quotedField(m_appColumn) + QStringLiteral(" = ?");
        bindings << text;
    } else {
        statement += quotedField(m_appColumn) + QStringLiteral(" = ?, ") + quotedField(column) + QStringLiteral(" = ?");
        bindings << m_serviceName << text;
    }
    // The SET values were bound first, so the WHERE bindings appended now follow them in
    // placeholder order.
    statement += QStringLiteral(" WHERE ") + rowCondition(row, bindings);

    QSqlQuery query(m_database);
    if (!query.prepare(statement))
        return fail(error, query.lastError().text());
    for (const QVariant &value : std::as_const(bindings))
        query.addBindValue(value);
    if (!query.exec())
        return fail(error, query.lastError().text());
    // No row matched the row as it was read, so the model is left as it was.
    if (query.numRowsAffected() == 0)
        return fail(error, QStringLiteral("The row was changed or deleted elsewhere; nothing was written."));

    // The model now mirrors exactly what the UPDATE wrote.
    if (column != m_appColumn)
        m_rows[row][m_appColumn] = m_serviceName;
    m_rows[row][column] = text;
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

bool DocAndTestTableModel::insertPending(QString *error)
{
    const QVariantList &values = m_rows.at(m_pendingRow);
    QStringList fields, marks;
    QVariantList bindings;
    for (int i = 0; i < m_columns.size(); ++i) {
        // Cells never written are still invalid QVariants from insertPendingRow and are left out;
        // a set cell, even with empty text, is inserted. For example, a row with only the key set
        // inserts just APPNAME_ and the key.
        if (!values.at(i).isValid())
            continue; // never set: the database's default
        fields << quotedField(i);
        marks << QStringLiteral("?");
        bindings << values.at(i);
    }
    // ZenqExecuteSQL reports a failed statement with a std::exception, whose text becomes the
    // error.
    try {
        ZenqExecuteSQL(m_database,
                       QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(tableName(), fields.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                       bindings);
    } catch (const std::exception &e) {
        return fail(error, QString::fromStdString(e.what()));
    }
    // The row counts as stored only after the insert succeeded.
    m_pendingRow = -1;
    return true;
}

bool DocAndTestTableModel::deleteRecord(int row, QString *error)
{
    if (!m_open || row < 0 || row >= m_rows.size())
        return fail(error, QStringLiteral("There is no such row."));
    // A pending row was never stored, so it is discarded without SQL.
    if (row == m_pendingRow) {
        cancelPendingRow();
        return true;
    }
    QVariantList bindings;
    const QString statement = QStringLiteral("DELETE FROM %1 WHERE ").arg(tableName()) + rowCondition(row, bindings);
    try {
        ZenqExecuteSQL(m_database, statement, bindings);
    } catch (const std::exception &e) {
        return fail(error, QString::fromStdString(e.what()));
    }
    // While the row goes, calls to insert or cancel a pending row, made by views reacting to the
    // removal, are ignored.
    m_changingRows = true;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    // Keeps the pending index on the same row, e.g. pending row 5 becomes 4 when row 2 is deleted.
    if (m_pendingRow > row)
        --m_pendingRow;
    endRemoveRows();
    m_changingRows = false;
    return true;
}

int DocAndTestTableModel::insertPendingRow(int row)
{
    if (!m_open || m_changingRows)
        return -1;
    // A second request returns the existing pending row instead of adding another.
    if (m_pendingRow >= 0)
        return m_pendingRow;
    // Out-of-range positions are clamped, e.g. 99 with 10 rows gives 10, the end; -3 gives 0.
    row = qBound(0, row, int(m_rows.size()));
    m_changingRows = true;
    beginInsertRows({}, row, row);
    // n invalid QVariants mark every field as not yet set for insertPending.
    m_rows.insert(row, QVariantList(m_columns.size()));
    m_pendingRow = row;
    endInsertRows();
    m_changingRows = false;
    return row;
}

void DocAndTestTableModel::cancelPendingRow()
{
    // A view moves its current row while rows go and may ask again from inside the removal.
    if (m_pendingRow < 0 || m_changingRows)
        return;
    const int row = m_pendingRow;
    // Cleared before the removal so that a call made from inside it finds no pending row.
    m_pendingRow = -1;
    m_changingRows = true;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    m_changingRows = false;
}

int DocAndTestTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DocAndTestTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DocAndTestTableModel::data(const QModelIndex &index, int role) const
{
    // Only valid indexes of this model are answered.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return displayText(index.row(), index.column());
    if (role == Qt::EditRole)
        return storedText(index.row(), index.column());
    return {};
}

QVariant DocAndTestTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return title(section);
    // Row headers are empty except for the pending row.
    return section == m_pendingRow ? QStringLiteral("*") : QString();
}

bool DocAndTestTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    // Errors are not passed on; a failed write returns false and the model keeps its old value.
    return writeCell(index.row(), index.column(), value.toString());
}

Qt::ItemFlags DocAndTestTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every cell is editable, including columns the grid hides.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

bool ZenqDeleteSample(QSqlDatabase &database, const QString &application, const QString &sampleName, QString *error)
{
    try {
        // Works on the connection passed in, not on a model, with fixed table and field names.
        ZenqExecuteSQL(database, QStringLiteral("DELETE FROM D_XMLBEHAVIOUR WHERE APPNAME_ = ? AND SAMPLENAME_ = ?"),
                       { application, sampleName });
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

int ZenqFieldMaxLength(const QSqlField &field)
{
    // For example a VARCHAR(40) field gives 40, a field of another type or a text field without a
    // size gives 0.
    return field.metaType().id() == QMetaType::QString && field.length() > 0 ? field.length() : 0;
}

QString ZenqGridDisplayText(const QString &stored)
{
    QString text = stored;
    // Both characters of CR LF are removed, e.g. "ab\r\ncd" shows as "abcd".
    text.removeIf(isLineBreak);
    return text;
}

int ZenqStoredPosition(const QString &stored, int displayPosition, bool afterLineBreaks)
{
    // A negative position counts as 0; a position past the display text gives the stored size.
    displayPosition = qMax(0, displayPosition);
    if (!afterLineBreaks && displayPosition == 0)
        return 0;
    int kept = 0;
    // For "ab\r\ncd" and display position 2: with afterLineBreaks the loop reaches 'c' while kept
    // is 2 and returns 4; without it, kept becomes 2 at 'b' and it returns 2, in front of the
    // break.
    for (int i = 0; i < stored.size(); ++i) {
        if (isLineBreak(stored.at(i)))
            continue;
        if (afterLineBreaks && kept == displayPosition)
            return i;
        ++kept;
        if (!afterLineBreaks && kept == displayPosition)
            return i + 1;
    }
    return int(stored.size());
}

QString ZenqInsertTypedCharacter(const QString &text, int caretPosition, int selectionLength, QChar typed)
{
    const int size = int(text.size());
    const int head = qBound(0, caretPosition, size);
    // For "hello", caret 1, selection 3 and 'X': head 1, tail 4, result "hXo"; a negative
    // selection length counts as 0.
    const int tail = qBound(head, caretPosition + qMax(0, selectionLength), size);
    return text.left(head) + typed + text.mid(tail);
}

GridKey ZenqClassifyGridKey(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool longTextCell)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keypad flag is ignored so the keypad's Enter works like Return.
        if (longTextCell && (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)
            return { GridKeyAction::OpenEditor, std::nullopt };
        return {};
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Insert:
    case Qt::Key_F2:
        return {};
    case Qt::Key_Delete:
        // Ctrl+Alt+Delete is excluded.
        if (modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier))
            return { GridKeyAction::DeleteRecord, std::nullopt };
        return {};
    case Qt::Key_Backspace:
        return { GridKeyAction::OpenEditor, std::nullopt };
    default:
        break;
    }
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    // Ctrl+Alt is AltGr on some systems: it types a character.
    if (control && !alt)
        return key >= Qt::Key_A && key <= Qt::Key_Z ? GridKey { GridKeyAction::OpenEditor, std::nullopt } : GridKey {};
    if (alt && !control)
        return {};
    // Keys that produce no text, such as bare modifiers, pass through.
    if (text.isEmpty())
        return {};
    const QChar c = text.at(0);
    // Control characters and DEL open the editor but type nothing.
    if (c.unicode() < 32 || c.unicode() == 127)
        return { GridKeyAction::OpenEditor, std::nullopt };
    // One QChar cannot carry a character outside the basic plane: the editor opens without it.
    if (c.isSurrogate())
        return { GridKeyAction::OpenEditor, std::nullopt };
    return { GridKeyAction::OpenEditor, c };
}

// Display positions are mapped to stored ones: for "ab\r\ncd", selectionStart 1 and length 2 with
// a typed character give start 1 and end 5, so caret 1 with selection 4 spans "b\r\nc". Without a
// typed character the caret is one before the mapped start, with no selection.
GridCaret ZenqGridCaret(const QString &stored, bool hasInPlaceEditor, int selectionStart, int selectionLength,
                        bool typed)
{
    if (!hasInPlaceEditor)
        return {};
    const int start = ZenqStoredPosition(stored, selectionStart, true);
    if (!typed)
        return { start - 1, 0 };
    const int end = selectionLength > 0 ? ZenqStoredPosition(stored, selectionStart + selectionLength, false) : start;
    return { start, qMax(0, end - start) };
}
