/*
 * Answers Qt's accessibility questions about a TraceView as one read-only text, translating flat
 * character offsets to and from the view's row and column positions through accessibleOffset and
 * accessiblePosition. install registers a factory, so Qt builds a TraceViewAccessible for each
 * TraceView, and keeps a file-wide flag in step with Qt's activation through an observer. send
 * routes the view's events either to Qt or to a receiver chosen with setEventReceiver. Lines and
 * paragraphs are answered from row starts directly; words, sentences and characters go to Qt's own
 * boundary rules, which see only a window of text wrapped in WindowText.
 */
#include "TraceViewAccessible.h"
#include "TraceView.h"

#include "framework/ZenqTraceConstants.h"

#include <QAccessible>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Words, sentences and characters are sought in this much text on either side of the offset, so a
// question about one never reads the whole store.
constexpr int boundaryWindowChars = 4096;

// Qt offers every object to each installed factory; only an object whose class name is TraceView
// and that really casts to one gets an interface here, and null leaves the object to other
// factories.
QAccessibleInterface *traceViewFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TraceView"))
        if (auto *view = qobject_cast<TraceView *>(object))
            return new TraceViewAccessible(view);
    return nullptr;
}

// A piece of the trace view's text, for Qt's own boundary rules, which read all of the text they get.
class WindowText : public QAccessibleTextInterface
{
public:
    // Keeps its own copy of the window's text, so every offset it takes or gives counts from the
    // start of that window, not of the whole view. Selection, cursor, geometry and attributes
    // answer as empty because the boundary rules only need text and characterCount.
    explicit WindowText(QString text) : m_text(std::move(text)) {}
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = -1; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // mid clips a range that runs past the end, so a request beyond the window yields only
        // what the window holds.
        return m_text.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString m_text;
};

// QAccessible::isActive asks the platform's bridge alone; QAccessible::setActive (called by the bridge
// and usable by tests and benchmarks) reaches only the observers.
bool listening = false;
// While this is null, send hands events to Qt.
TraceViewAccessible::EventReceiver eventReceiver = nullptr;

class ListeningObserver : public QAccessible::ActivationObserver
{
public:
    // Keeps the flag behind isListening equal to Qt's activation state at every change, so
    // isListening never has to call into Qt.
    void accessibilityActiveChanged(bool active) override { listening = active; }
};

// Qt's text interface counts in int while the view counts in 64 bits; anything larger is reported
// as INT_MAX, so 3000000000 becomes 2147483647.
int clampedOffset(qint64 offset)
{
    return int(std::min<qint64>(offset, INT_MAX));
}

} // namespace

// The EditableText role, combined with the read-only state set in state(), presents a multi-line
// text that can be read and selected but not typed into.
TraceViewAccessible::TraceViewAccessible(TraceView *view) : QAccessibleWidget(view, QAccessible::EditableText)
{}

void TraceViewAccessible::install()
{
    // Never removed: the observer outlives Qt's list of them, which is gone before it at the end.
    static ListeningObserver observer;
    // A function-local static is initialised once per program, so repeated install calls neither
    // add the factory twice nor install the observer again.
    static const bool installed = [] {
        QAccessible::installFactory(traceViewFactory);
        // Seeded before the observer goes in, so the flag is right even if accessibility was
        // already on and no change is ever reported.
        listening = QAccessible::isActive();
        QAccessible::installActivationObserver(&observer);
        return true;
    }();
    Q_UNUSED(installed)
}

bool TraceViewAccessible::isListening()
{
    return listening;
}

TraceViewAccessible::EventReceiver TraceViewAccessible::setEventReceiver(EventReceiver receiver)
{
    return std::exchange(eventReceiver, receiver);
}

void TraceViewAccessible::send(QAccessibleEvent *event)
{
    // A receiver set by a test takes the event instead of Qt, never both.
    if (eventReceiver)
        eventReceiver(event);
    else
        QAccessible::updateAccessibility(event);
}

TraceView *TraceViewAccessible::view() const
{
    return static_cast<TraceView *>(widget());
}

void *TraceViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Qt reaches the text interface only through this cast; without it the view would appear as a
    // plain widget with no readable text.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TraceViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    state.focusable = true;
    return state;
}

QString TraceViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return {}; // the text is read through the text interface, in pieces
    return QAccessibleWidget::text(type);
}

void TraceViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const TraceView *traceView = view();
    // The view has at most one selection, so any other index, or no selection at all, leaves both
    // ends at -1.
    if (selectionIndex != 0 || !traceView->hasSelection())
        return;
    *startOffset = clampedOffset(traceView->accessibleOffset(traceView->selectionStart()));
    *endOffset = clampedOffset(traceView->accessibleOffset(traceView->selectionEnd()));
}

int TraceViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TraceViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset); // the view has one selection
}

void TraceViewAccessible::removeSelection(int selectionIndex)
{
    TraceView *traceView = view();
    if (selectionIndex != 0 || !traceView->hasSelection())
        return;
    // Collapsing the selection onto the caret removes it without moving the caret.
    const TraceView::TextPos caret = traceView->m_caret;
    traceView->setSelection(caret.line, caret.column, caret.line, caret.column);
}

void TraceViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    TraceView *traceView = view();
    // The view turns both offsets into row and column positions, and its own setSelection receives
    // them unchanged.
    const TraceView::TextPos from = traceView->accessiblePosition(startOffset);
    const TraceView::TextPos to = traceView->accessiblePosition(endOffset);
    traceView->setSelection(from.line, from.column, to.line, to.column);
}

int TraceViewAccessible::cursorPosition() const
{
    return clampedOffset(view()->accessibleOffset(view()->m_caret));
}

void TraceViewAccessible::setCursorPosition(int position)
{
    TraceView *traceView = view();
    // A cursor position is set as an empty selection at that position.
    const TraceView::TextPos at = traceView->accessiblePosition(position);
    traceView->setSelection(at.line, at.column, at.line, at.column);
}

QString TraceViewAccessible::text(int startOffset, int endOffset) const
{
    const TraceView *traceView = view();
    const qint64 length = traceView->accessibleLength();
    // Out-of-range offsets are clamped rather than refused: a negative start becomes 0, a negative
    // end means the end of the text, and the end never falls before the start. With a length of
    // 100, text(5, -1) reads 5 to 100 and text(150, 200) is empty.
    const qint64 from = std::clamp<qint64>(startOffset, 0, length);
    const qint64 to = std::clamp<qint64>(endOffset < 0 ? length : endOffset, from, length);
    if (from == to)
        return {};
    const TraceView::TextPos first = traceView->accessiblePosition(from);
    // However wide the range, at most TraceView::accessibleTextChars characters come back, and the
    // line ends joined between rows count toward that limit.
    const qint64 limit = std::min(to - from, TraceView::accessibleTextChars);
    QString text;
    text.reserve(qsizetype(limit));
    // Row by row from the first row's column: only what is asked for is read, however long the rows.
    for (qsizetype row = first.line, column = first.column; text.size() < limit; ++row, column = 0) {
        if (row > first.line)
            text.append(QLatin1Char('\n'));
        const QStringView line = traceView->rowText(row);
        // A first column past the end of a short row is clamped to the row's end, and each row is
        // read only as far as the remaining limit allows.
        text.append(line.mid(std::min(column, line.size()), qsizetype(limit - text.size())));
    }
    text.truncate(qsizetype(limit));
    return text;
}

int TraceViewAccessible::characterCount() const
{
    return clampedOffset(view()->accessibleLength());
}

QString TraceViewAccessible::lineNear(int where, int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const TraceView *traceView = view();
    const qint64 length = traceView->accessibleLength();
    // An empty view or an offset past the end has no line, and both offsets stay -1.
    if (traceView->rowCount() == 0 || offset > length)
        return {};
    // The row holding the offset is moved by where: an offset in row 4 with where -1 asks for row
    // 3. A row before the first or after the last returns nothing.
    const qsizetype row = traceView->accessiblePosition(offset).line + where;
    if (row < 0 || row >= traceView->rowCount())
        return {};
    // A line holds its line end, as in Qt's own text widgets.
    const qint64 start = traceView->accessibleOffset({ row, 0 });
    // The last row has no line end after it, so its range ends at the text's length.
    const qint64 end = row + 1 < traceView->rowCount() ? traceView->accessibleOffset({ row + 1, 0 }) : length;
    // A range whose end cannot be expressed as an int is not reported at all, rather than being
    // clamped.
    if (end > INT_MAX)
        return {};
    *startOffset = int(start);
    *endOffset = int(end);
    return text(*startOffset, *endOffset);
}

QString TraceViewAccessible::textNear(int where, int offset, QAccessible::TextBoundaryType boundaryType,
                                      int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    const int length = characterCount();
    // An offset of -1 stands for the end of the text, as in Qt's text interface.
    if (offset == -1)
        offset = length;
    if (offset < 0 || offset > length)
        return {};
    // Rows are joined only by "\n", so a line and a paragraph are the same range here.
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::ParagraphBoundary)
        return lineNear(where, offset, startOffset, endOffset);
    // Without a boundary the whole text is the answer at any offset, and there is nothing before
    // or after it; text() still caps it at accessibleTextChars.
    if (boundaryType == QAccessible::NoBoundary) {
        if (where != 0)
            return {};
        *startOffset = 0;
        *endOffset = length;
        return text(0, length);
    }
    // For example, offset 10000 in a text of 20000 characters reads characters 5904 to 14096. Qt's
    // rules see offset 4096 in that window, and the start and end they report are moved back by
    // 5904. Near either end, the window stops at 0 or at the length.
    const int base = std::max(0, offset - boundaryWindowChars);
    const WindowText window(text(base, int(std::min<qint64>(qint64(offset) + boundaryWindowChars, length))));
    int start = -1;
    int end = -1;
    QString found;
    if (where < 0)
        found = window.textBeforeOffset(offset - base, boundaryType, &start, &end);
    else if (where > 0)
        found = window.textAfterOffset(offset - base, boundaryType, &start, &end);
    else
        found = window.textAtOffset(offset - base, boundaryType, &start, &end);
    // When the rules find nothing, start stays -1 and so do both offsets.
    if (start >= 0) {
        *startOffset = base + start;
        *endOffset = base + end;
    }
    return found;
}

QString TraceViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                              int *endOffset) const
{
    return textNear(-1, offset, boundaryType, startOffset, endOffset);
}

QString TraceViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                             int *endOffset) const
{
    return textNear(1, offset, boundaryType, startOffset, endOffset);
}

QString TraceViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                          int *endOffset) const
{
    return textNear(0, offset, boundaryType, startOffset, endOffset);
}

QRect TraceViewAccessible::characterRect(int offset) const
{
    TraceView *traceView = view();
    // An offset equal to the length is accepted: it is the position just after the last character.
    if (offset < 0 || offset > traceView->accessibleLength())
        return {};
    const QRect local = traceView->characterRect(traceView->accessiblePosition(offset));
    // An empty rectangle stays empty rather than being mapped to a point on the screen.
    if (local.isEmpty())
        return {};
    // Qt wants screen coordinates, while the view measures in its viewport's coordinates.
    return { traceView->viewport()->mapToGlobal(local.topLeft()), local.size() };
}

int TraceViewAccessible::offsetAtPoint(const QPoint &point) const
{
    TraceView *traceView = view();
    const QPoint local = traceView->viewport()->mapFromGlobal(point);
    // The point arrives in screen coordinates; a point outside the viewport, or a view without
    // rows, has no offset.
    if (traceView->rowCount() == 0 || !traceView->viewport()->rect().contains(local))
        return -1;
    return clampedOffset(traceView->accessibleOffset(traceView->positionAt(local)));
}

void TraceViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    TraceView *traceView = view();
    if (traceView->rowCount() == 0)
        return;
    // std::max turns a reversed range into its start alone, so the end passed to ensureVisible is
    // never before the start.
    traceView->ensureVisible(traceView->accessiblePosition(startIndex),
                             traceView->accessiblePosition(std::max(startIndex, endIndex)));
}

QString TraceViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = -1;
    TraceView *traceView = view();
    const qint64 length = traceView->accessibleLength();
    if (traceView->rowCount() == 0 || offset < 0 || offset > length)
        return {};
    // The reported range is the whole row with its line end, as in lineNear, and it is set even
    // when the row carries no attributes.
    const qsizetype row = traceView->accessiblePosition(offset).line;
    const qint64 start = traceView->accessibleOffset({ row, 0 });
    const qint64 end = row + 1 < traceView->rowCount() ? traceView->accessibleOffset({ row + 1, 0 }) : length;
    *startOffset = clampedOffset(start);
    *endOffset = clampedOffset(end);
    const int styleIndex = traceView->rowStyle(row);
    const TraceLineStyle &style = traceView->m_store.style(styleIndex);
    // Only rows with a special style are described; every other row returns an empty attribute
    // string.
    if (!style.special)
        return {};
    // In the names and forms Qt's own text widgets use, which its bridges translate ("color" becomes
    // AT-SPI's "fg-color"); the kind under a name of our own.
    QString attributes;
    // A kind outside the table of names is left out rather than read past the table's end; the
    // colour and font attributes still follow.
    if (style.kind >= 0 && size_t(style.kind) < ZenqTraceSpecialKinds.size())
        attributes +=
            QStringLiteral("zenq-line-kind:%1;").arg(QLatin1String(ZenqTraceSpecialKinds[size_t(style.kind)]));
    const QColor colour = traceView->colourForStyle(styleIndex);
    // For example, a colour of red 255, green 0 and blue 0 gives "color:rgb(255,0,0);".
    attributes += QStringLiteral("color:rgb(%1,%2,%3);").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    if (style.fontStyle & ZenqStyleBold)
        attributes += QStringLiteral("font-weight:bold;");
    if (style.fontStyle & ZenqStyleItalic)
        attributes += QStringLiteral("font-style:italic;");
    if (style.fontStyle & ZenqStyleUnderline)
        attributes += QStringLiteral("text-underline-type:single;");
    if (style.fontStyle & ZenqStyleStrikeOut)
        attributes += QStringLiteral("text-line-through-type:single;");
    return attributes;
}
