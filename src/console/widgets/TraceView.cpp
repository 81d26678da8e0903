#include "TraceView.h"
#include "ReadableColour.h"

#include "framework/ZenqTraceConstants.h"
#include "platform/FileReplacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <exception>
#include <thread>

namespace {

// A flood of lines repaints the screen at most this often; a lone line after a quiet spell shows at once.
constexpr int refreshIntervalMs = 40;
constexpr int textMargin = 3;
constexpr int tabStopChars = 8;
// Laid-out row counts kept for word wrap; beyond this the cache starts afresh.
constexpr qsizetype wrapCacheLimit = 100000;
// Width of a line that never wraps; QTextLayout's fixed-point limit is far above it.
constexpr qreal noWrapLineWidth = 1e6;
// The filter follows the typing once the user pauses this long.
constexpr int filterDelayMs = 250;
// Matches are counted in steps of this many rows, so events go on meanwhile.
constexpr qsizetype countRowsPerStep = 200000;
// Find splits its search over two threads from this many lines on.
constexpr qsizetype parallelFindLines = 200000;
// "Highlight all" marks matches in this colour.
constexpr QRgb findHighlightColour = 0xFFFF00;
// A save writes and syncs the file in pieces of about this size.
constexpr qsizetype saveChunkBytes = 8 * 1024 * 1024;

// Restores the cursor however the scope is left.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

bool isShownAsControlPicture(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7f || c == 0x2028 || c == 0x2029;
}

// Control characters would break or vanish in the layout; they show as their control pictures
// (one character each, so columns stay those of the stored text).
char16_t controlPicture(char16_t c)
{
    if (c < 0x20)
        return char16_t(0x2400 + c);
    return c == 0x7f ? char16_t(0x2421) : char16_t(0x2424);
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TraceView::TraceView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) {
                const bool follow = value == verticalScrollBar()->maximum();
                if (follow == m_followEnd)
                    return;
                m_followEnd = follow;
                Q_EMIT viewStateChanged();
            });

    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TraceView::refreshNow);
    m_sincePaint.start();
    m_dragScrollTimer.setInterval(50);
    connect(&m_dragScrollTimer, &QTimer::timeout, this, &TraceView::scrollForDrag);

    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(filterDelayMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &TraceView::applyFilterFromBar);

    m_countTimer.setSingleShot(true);
    connect(&m_countTimer, &QTimer::timeout, this, &TraceView::countMatchesStep);

    createActions();
    createFindBar();
    createFilterBar();
    setTraceFontFamily(QStringLiteral("Courier New"));
}

TraceView::~TraceView() = default;

// --- lines -----------------------------------------------------------------------------------------

void TraceView::appendTraceLine(const QString &text, const TraceLineStyle &style)
{
    m_store.append(text, style);
    if (m_filter.isActive() && m_filter.matches(text))
        m_shown.push_back(m_dropped + m_store.size() - 1);
    if (m_maxLines > 0 && m_store.size() > m_maxLines)
        dropOldestLines(m_store.size() - m_maxLines);
    m_pending = true;
    scheduleRefresh();
    if (m_countDone && highlightingAll()) {
        m_countDone = false;
        m_countTimer.start(refreshIntervalMs);
    }
    if (m_store.hasProblem())
        Q_EMIT storageProblem(m_store.takeProblem());
}

void TraceView::setMaxLines(qsizetype lines)
{
    m_maxLines = std::max<qsizetype>(0, lines);
    if (m_maxLines > 0 && m_store.size() > m_maxLines) {
        dropOldestLines(m_store.size() - m_maxLines);
        m_pending = true;
        refreshNow();
    }
}

void TraceView::dropOldestLines(qsizetype count)
{
    count = std::min(count, m_store.size());
    m_store.dropFront(count);
    m_dropped += count;
    qsizetype rows = count; // shown rows that went
    if (m_filter.isActive()) {
        rows = 0;
        while (!m_shown.empty() && m_shown.front() < m_dropped) {
            m_shown.pop_front();
            ++rows;
        }
    }
    // Positions count from the first row kept; one in a dropped row goes to the start.
    const auto moveUp = [rows](TextPos &position) {
        position = position.line >= rows ? TextPos { position.line - rows, position.column } : TextPos();
    };
    const bool hadSelection = hasSelection();
    moveUp(m_anchor);
    moveUp(m_caret);
    if (hadSelection && !hasSelection())
        m_copyAction->setEnabled(false);
    if (!m_wrapRows.isEmpty())
        invalidateWrapCache();
    if (rows > 0 && highlightingAll())
        restartMatchCount(); // the count of the rows that went is not kept
    if (!m_followEnd) {
        // The lines on screen stay where they are; following the end, the next refresh goes there anyway.
        QScrollBar *vertical = verticalScrollBar();
        m_appending = true;
        vertical->setValue(int(std::max<qsizetype>(0, vertical->value() - rows)));
        m_appending = false;
    }
}

void TraceView::takeFocus()
{
    if (hasFocus() || !isVisible() || !isActiveWindow())
        return;
    if (m_findBar->isVisible() && m_findBar->isAncestorOf(QApplication::focusWidget()))
        return; // the user is typing a search
    setFocus(Qt::OtherFocusReason);
}

void TraceView::flushDisplay()
{
    if (m_pending)
        refreshNow();
}

void TraceView::clear()
{
    m_store.clear();
    m_shown.clear();
    m_dropped = 0;
    m_styleFonts.clear();
    m_styleColours.clear();
    m_wrapRows.clear();
    m_measuredWidth = 0;
    m_anchor = m_caret = TextPos();
    m_selecting = false;
    m_dragScrollTimer.stop();
    m_copyAction->setEnabled(false);
    m_followEnd = true;
    m_pending = false;
    m_refreshTimer.stop();
    m_findStatus->clear();
    updateFilterStatus();
    restartMatchCount();
    syncScrollBars();
    viewport()->update();
    Q_EMIT viewStateChanged();
}

void TraceView::scheduleRefresh()
{
    if (m_refreshTimer.isActive())
        return;
    const qint64 since = m_sincePaint.elapsed();
    m_refreshTimer.start(since >= refreshIntervalMs ? 0 : int(refreshIntervalMs - since));
}

void TraceView::refreshNow()
{
    // Scroll bars follow at once (they are cheap); the paint, which is not, at most every interval.
    m_refreshTimer.stop();
    if (m_pending) {
        m_pending = false;
        m_appending = true;
        syncScrollBars();
        m_appending = false;
        if (m_filterBar->isVisible())
            updateFilterStatus();
        Q_EMIT viewStateChanged();
    }
    const qint64 since = m_sincePaint.elapsed();
    if (since >= refreshIntervalMs)
        viewport()->update();
    else
        m_refreshTimer.start(int(refreshIntervalMs - since));
}

// --- geometry --------------------------------------------------------------------------------------

int TraceView::rowsPerPage() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

qsizetype TraceView::topLine() const
{
    return verticalScrollBar()->value();
}

int TraceView::wrapWidth() const
{
    return std::max(qCeil(m_charWidth * 8), viewport()->width() - 2 * textMargin);
}

int TraceView::textLeft() const
{
    return textMargin - (m_wordWrap ? 0 : horizontalScrollBar()->value());
}

void TraceView::syncScrollBars()
{
    // Showing or hiding a scroll bar resizes the viewport, which lands here again: settle in a loop.
    if (m_syncing) {
        m_resync = true;
        return;
    }
    m_syncing = true;
    for (int round = 0; round < 3; ++round) {
        m_resync = false;
        const bool follow = m_followEnd;
        const qsizetype count = rowCount();
        const qsizetype lastTop = m_wordWrap ? count - tailLinesThatFit() : count - rowsPerPage();
        QScrollBar *vertical = verticalScrollBar();
        vertical->setPageStep(rowsPerPage());
        vertical->setRange(0, int(std::clamp<qsizetype>(lastTop, 0, INT_MAX)));
        if (follow)
            vertical->setValue(vertical->maximum());

        QScrollBar *horizontal = horizontalScrollBar();
        if (m_wordWrap) {
            horizontal->setRange(0, 0);
        } else {
            const qreal estimated = qreal(m_store.maxLineLength()) * m_charWidth;
            const int content = std::max(m_measuredWidth, qCeil(std::min(estimated, qreal(INT_MAX / 2))));
            horizontal->setPageStep(viewport()->width());
            horizontal->setSingleStep(std::max(1, qCeil(m_charWidth * 4)));
            horizontal->setRange(0, std::max(0, content + 2 * textMargin - viewport()->width()));
        }
        if (!m_resync)
            break;
    }
    m_syncing = false;
}

void TraceView::invalidateWrapCache()
{
    m_wrapRows.clear();
}

void TraceView::applyFont(const QFont &font)
{
    // The top line is a row index and stays by itself; the left edge is in pixels, so keep its column.
    const qreal leftColumn = horizontalScrollBar()->value() / m_charWidth;
    m_font = font;
    viewport()->setFont(font);
    const QFontMetricsF metrics(font, viewport());
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_charWidth = std::max<qreal>(1, metrics.averageCharWidth());
    m_styleFonts.clear();
    m_measuredWidth = 0;
    invalidateWrapCache();
    syncScrollBars();
    if (!m_wordWrap)
        horizontalScrollBar()->setValue(qRound(leftColumn * m_charWidth));
    viewport()->update();
}

void TraceView::setZoom(int points)
{
    points = std::clamp(points, minPointSize - defaultPointSize, maxPointSize - defaultPointSize);
    if (points == m_zoom)
        return;
    m_zoom = points;
    QFont font = m_font;
    font.setPointSize(pointSize());
    applyFont(font);
    Q_EMIT zoomChanged(m_zoom);
}

void TraceView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        m_wheelZoom = 0;
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Fine-grained wheels and touchpads send parts of a notch: one step per whole notch, the rest kept.
    m_wheelZoom += event->angleDelta().y();
    const int steps = m_wheelZoom / QWheelEvent::DefaultDeltasPerStep;
    m_wheelZoom -= steps * QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        setZoom(m_zoom + steps);
    event->accept();
}

void TraceView::setTraceFontFamily(const QString &family)
{
    QFont font(family, pointSize());
    font.setStyleHint(QFont::TypeWriter); // only used when the family is not installed
    applyFont(font);
}

const QFont &TraceView::fontForStyle(int styleIndex)
{
    if (styleIndex == 0)
        return m_font;
    while (int(m_styleFonts.size()) <= styleIndex) {
        const TraceLineStyle &style = m_store.style(int(m_styleFonts.size()));
        QFont font = m_font;
        font.setBold(style.fontStyle & ZenqStyleBold);
        font.setItalic(style.fontStyle & ZenqStyleItalic);
        font.setUnderline(style.fontStyle & ZenqStyleUnderline);
        font.setStrikeOut(style.fontStyle & ZenqStyleStrikeOut);
        m_styleFonts.push_back(font);
    }
    return m_styleFonts[size_t(styleIndex)];
}

QColor TraceView::colourForStyle(int styleIndex) const
{
    if (styleIndex == 0)
        return palette().color(QPalette::Text);
    const QColor background = palette().color(QPalette::Base);
    while (int(m_styleColours.size()) <= styleIndex) {
        const TraceLineStyle &style = m_store.style(int(m_styleColours.size()));
        m_styleColours.push_back(readableColour(QColor::fromRgb(QRgb(style.color)), background));
    }
    return m_styleColours[size_t(styleIndex)];
}

QColor TraceView::lineColour(qsizetype i) const
{
    return colourForStyle(m_store.styleIndex(i));
}

void TraceView::setWordWrap(bool on)
{
    if (m_wordWrap == on)
        return;
    m_wordWrap = on;
    invalidateWrapCache();
    if (on)
        horizontalScrollBar()->setValue(0);
    // Both modes scroll by whole lines, so the top line stays where it was.
    syncScrollBars();
    viewport()->update();
}

void TraceView::layoutLine(QTextLayout &layout, QString &text, qsizetype line, int y)
{
    const QStringView stored = rowText(line);
    if (std::any_of(stored.begin(), stored.end(), [](QChar c) { return isShownAsControlPicture(c.unicode()); })) {
        text = stored.toString();
        for (QChar &c : text)
            if (isShownAsControlPicture(c.unicode()))
                c = QChar(controlPicture(c.unicode()));
    } else {
        text = QString::fromRawData(stored.data(), stored.size());
    }
    layout.setText(text);
    layout.setFont(fontForStyle(rowStyle(line)));
    QTextOption option;
    option.setWrapMode(m_wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(m_charWidth * tabStopChars);
    layout.setTextOption(option);
    const qreal width = m_wordWrap ? qreal(wrapWidth()) : noWrapLineWidth;
    layout.beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, y + row * m_lineHeight));
    }
    layout.endLayout();
}

int TraceView::wrappedRows(qsizetype line)
{
    if (!m_wordWrap)
        return 1;
    const auto cached = m_wrapRows.constFind(line);
    if (cached != m_wrapRows.cend())
        return cached.value();
    if (m_wrapRows.size() >= wrapCacheLimit)
        m_wrapRows.clear();
    QTextLayout layout(QString(), m_font, viewport());
    QString text;
    layoutLine(layout, text, line, 0);
    const int rows = std::max(1, layout.lineCount());
    m_wrapRows.insert(line, rows);
    return rows;
}

qsizetype TraceView::tailLinesThatFit()
{
    const int height = viewport()->height();
    int used = 0;
    qsizetype fitting = 0;
    for (qsizetype line = rowCount() - 1; line >= 0; --line) {
        const int lineHeight = wrappedRows(line) * m_lineHeight;
        if (fitting > 0 && used + lineHeight > height)
            break;
        used += lineHeight;
        ++fitting;
        if (used >= height)
            break;
    }
    return fitting;
}

// --- painting --------------------------------------------------------------------------------------

void TraceView::paintEvent(QPaintEvent *event)
{
    m_sincePaint.restart();
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int height = viewport()->height();
    const qsizetype count = rowCount();
    const bool selection = hasSelection();
    const TextPos selStart = std::min(m_anchor, m_caret);
    const TextPos selEnd = std::max(m_anchor, m_caret);
    QTextCharFormat selectedFormat;
    selectedFormat.setBackground(palette().brush(QPalette::Highlight));
    selectedFormat.setForeground(palette().brush(QPalette::HighlightedText));
    const QPointF origin(textLeft(), 0);

    QTextLayout layout(QString(), m_font, viewport());
    QString text;
    int widest = m_measuredWidth;
    int y = 0;
    for (qsizetype line = topLine(); line < count && y < height; ++line) {
        layoutLine(layout, text, line, y);
        const int rows = std::max(1, layout.lineCount());
        const int lineHeight = rows * m_lineHeight;
        if (!m_wordWrap && layout.lineCount() > 0)
            widest = std::max(widest, qCeil(layout.lineAt(0).naturalTextWidth()));
        if (y + lineHeight > dirty.top() && y <= dirty.bottom()) {
            const int styleIndex = rowStyle(line);
            painter.setPen(colourForStyle(styleIndex));
            QList<QTextLayout::FormatRange> ranges;
            if (!m_highlights.isEmpty()) {
                for (const HighlightRules::Mark &mark : m_highlights.marks(text)) {
                    if (mark.wholeLine) {
                        painter.fillRect(QRectF(0, y, viewport()->width(), lineHeight), QColor::fromRgb(mark.colour));
                        continue;
                    }
                    QTextCharFormat format;
                    format.setBackground(QColor::fromRgb(mark.colour));
                    ranges.append({ int(mark.from), int(mark.length), format });
                }
            }
            if (highlightingAll()) {
                QTextCharFormat format;
                format.setBackground(QColor::fromRgb(findHighlightColour));
                format.setForeground(QColor(Qt::black));
                const qsizetype needle = m_findEdit->text().size();
                for (qsizetype at = m_countMatcher.indexIn(text); at >= 0; at = m_countMatcher.indexIn(text, at + needle))
                    ranges.append({ int(at), int(needle), format });
            }
            if (selection && line >= selStart.line && line <= selEnd.line) {
                const qsizetype from = line == selStart.line ? selStart.column : 0;
                const qsizetype to = line == selEnd.line ? selEnd.column : text.size();
                if (to > from)
                    ranges.append({ int(from), int(to - from), selectedFormat });
                if (line < selEnd.line && layout.lineCount() > 0) {
                    // The selection goes on into the next line: mark the rest of this row.
                    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
                    const qreal x = origin.x() + last.cursorToX(int(text.size()));
                    painter.fillRect(QRectF(x, last.y(), std::max<qreal>(m_charWidth / 2, viewport()->width() - x),
                                            m_lineHeight),
                                     palette().brush(QPalette::Highlight));
                }
            }
            layout.draw(&painter, origin, ranges);
        }
        y += lineHeight;
    }
    if (widest > m_measuredWidth) {
        // Lines wider than the estimate widen the scroll range once they have been seen.
        m_measuredWidth = widest;
        if (widest + 2 * textMargin - viewport()->width() > horizontalScrollBar()->maximum())
            scheduleRefresh();
    }
}

void TraceView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutBars();
    invalidateWrapCache();
    syncScrollBars();
}

void TraceView::scrollContentsBy(int, int)
{
    if (!m_appending) // following the end during a flood paints at refresh pace
        viewport()->update();
}

void TraceView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        m_styleColours.clear(); // special colours are made readable on the background of the moment
        viewport()->update();
        break;
    default:
        break;
    }
}

// --- selection -------------------------------------------------------------------------------------

bool TraceView::hasSelection() const
{
    return m_anchor != m_caret;
}

QString TraceView::selectedText() const
{
    if (!hasSelection())
        return {};
    const TextPos start = std::min(m_anchor, m_caret);
    const TextPos end = std::max(m_anchor, m_caret);
    qsizetype size = 0;
    for (qsizetype line = start.line; line <= end.line; ++line)
        size += rowLength(line) + 1;
    QString result;
    result.reserve(size);
    for (qsizetype line = start.line; line <= end.line; ++line) {
        const QStringView text = rowText(line);
        const qsizetype from = line == start.line ? start.column : 0;
        const qsizetype to = line == end.line ? end.column : text.size();
        result.append(text.mid(from, to - from));
        if (line < end.line)
            result.append(QLatin1Char('\n'));
    }
    return result;
}

void TraceView::setSelection(qsizetype fromLine, qsizetype fromColumn, qsizetype toLine, qsizetype toColumn)
{
    const qsizetype count = rowCount();
    if (count == 0)
        return;
    const auto clamped = [this, count](qsizetype line, qsizetype column) {
        const qsizetype l = std::clamp<qsizetype>(line, 0, count - 1);
        return TextPos { l, std::clamp<qsizetype>(column, 0, rowLength(l)) };
    };
    m_anchor = clamped(fromLine, fromColumn);
    m_caret = clamped(toLine, toColumn);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
}

void TraceView::selectAll()
{
    const qsizetype count = rowCount();
    if (count > 0)
        setSelection(0, 0, count - 1, rowLength(count - 1));
}

void TraceView::copy()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

TraceView::TextPos TraceView::positionAt(const QPoint &point)
{
    const qsizetype count = rowCount();
    if (count == 0)
        return {};
    const int y = std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1));
    const qreal x = point.x() - textLeft();
    QTextLayout layout(QString(), m_font, viewport());
    QString text;
    if (!m_wordWrap) {
        const qsizetype line = topLine() + y / m_lineHeight;
        if (line >= count)
            return { count - 1, rowLength(count - 1) };
        layoutLine(layout, text, line, 0);
        return { line, layout.lineCount() > 0 ? layout.lineAt(0).xToCursor(x) : 0 };
    }
    int top = 0;
    for (qsizetype line = topLine(); line < count; ++line) {
        layoutLine(layout, text, line, top);
        const int rows = std::max(1, layout.lineCount());
        if (y < top + rows * m_lineHeight) {
            const int row = std::min(rows - 1, (y - top) / m_lineHeight);
            return { line, layout.lineCount() > 0 ? layout.lineAt(row).xToCursor(x) : 0 };
        }
        top += rows * m_lineHeight;
    }
    return { count - 1, rowLength(count - 1) };
}

void TraceView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const TextPos position = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = position;
    m_caret = position;
    m_selecting = true;
    m_dragPoint = event->position().toPoint();
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
}

void TraceView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    if (viewport()->rect().contains(m_dragPoint)) {
        m_dragScrollTimer.stop();
    } else if (!m_dragScrollTimer.isActive()) {
        m_dragScrollTimer.start();
    }
    m_caret = positionAt(m_dragPoint);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
}

void TraceView::scrollForDrag()
{
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1 - (area.top() - m_dragPoint.y()) / m_lineHeight);
    else if (m_dragPoint.y() > area.bottom())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1 + (m_dragPoint.y() - area.bottom()) / m_lineHeight);
    if (m_dragPoint.x() < area.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.x() > area.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    m_caret = positionAt(m_dragPoint);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
}

void TraceView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_dragScrollTimer.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void TraceView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || rowCount() == 0) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const TextPos position = positionAt(event->position().toPoint());
    const QStringView text = rowText(position.line);
    qsizetype from = position.column;
    qsizetype to = position.column;
    while (from > 0 && isWordCharacter(text.at(from - 1)))
        --from;
    while (to < text.size() && isWordCharacter(text.at(to)))
        ++to;
    if (from == to && to < text.size())
        ++to; // not on a word: the character itself
    setSelection(position.line, from, position.line, to);
    m_selecting = false;
}

// --- keys, menu, find ------------------------------------------------------------------------------

void TraceView::createActions()
{
    const auto make = [this](const QString &text, const QList<QKeySequence> &keys, auto slot) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_copyAction = make(tr("&Copy"), QKeySequence::keyBindings(QKeySequence::Copy), &TraceView::copy);
    m_copyAction->setEnabled(false);
    m_selectAllAction =
        make(tr("Select &All"), QKeySequence::keyBindings(QKeySequence::SelectAll), &TraceView::selectAll);
    m_findAction = make(tr("&Find..."), QKeySequence::keyBindings(QKeySequence::Find), &TraceView::openFindBar);
    m_copyLineAction = new QAction(tr("Copy &line"), this);
    connect(m_copyLineAction, &QAction::triggered, this, &TraceView::copyLine);
    make(tr("Find Next"), { QKeySequence(Qt::Key_F3) }, [this] { findFromBar(true); });
    make(tr("Find Previous"), { QKeySequence(Qt::SHIFT | Qt::Key_F3) }, [this] { findFromBar(false); });

    // Ctrl+= is Ctrl++ without Shift on keyboards where plus is shifted.
    m_zoomInAction = make(tr("Zoom in"),
                          QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal),
                          &TraceView::zoomIn);
    m_zoomOutAction = make(tr("Zoom out"), QKeySequence::keyBindings(QKeySequence::ZoomOut), &TraceView::zoomOut);
    m_actualSizeAction = make(tr("Actual size"), { QKeySequence(Qt::CTRL | Qt::Key_0) }, &TraceView::resetZoom);
    for (QAction *zoom : { m_zoomInAction, m_zoomOutAction, m_actualSizeAction })
        zoom->setShortcutContext(Qt::WindowShortcut);
}

namespace {

// The find and filter bars along the view's bottom edge: a close button, a pattern, options.
QHBoxLayout *startBar(QWidget *bar, const QString &objectName)
{
    bar->setObjectName(objectName);
    bar->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    return layout;
}

QToolButton *barCloseButton(QWidget *bar, const QString &toolTip)
{
    auto *close = new QToolButton(bar);
    close->setIcon(bar->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    close->setToolTip(toolTip);
    return close;
}

QLineEdit *barPatternEdit(QWidget *bar, const QString &objectName, const QString &placeholder)
{
    auto *edit = new QLineEdit(bar);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(true);
    return edit;
}

} // namespace

void TraceView::createFindBar()
{
    m_findBar = new QWidget(this);
    auto *layout = startBar(m_findBar, QStringLiteral("findBar"));
    QToolButton *close = barCloseButton(m_findBar, tr("Close (Escape)"));
    connect(close, &QToolButton::clicked, this, &TraceView::closeFindBar);
    m_findEdit = barPatternEdit(m_findBar, QStringLiteral("findText"), tr("Find"));
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findFromBar(true); });

    const auto arrowButton = [this](Qt::ArrowType arrow, const QString &tip, bool forward) {
        auto *button = new QToolButton(m_findBar);
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        connect(button, &QToolButton::clicked, this, [this, forward] { findFromBar(forward); });
        return button;
    };
    m_findCase = new QCheckBox(tr("Match case"), m_findBar);
    m_findCase->setObjectName(QStringLiteral("findMatchCase"));
    m_findHighlightAll = new QCheckBox(tr("Highlight all"), m_findBar);
    m_findHighlightAll->setObjectName(QStringLiteral("findHighlightAll"));
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("findStatus"));
    connect(m_findEdit, &QLineEdit::textEdited, m_findStatus, &QLabel::clear);
    connect(m_findEdit, &QLineEdit::textChanged, this, &TraceView::restartMatchCount);
    connect(m_findCase, &QCheckBox::toggled, this, &TraceView::restartMatchCount);
    connect(m_findHighlightAll, &QCheckBox::toggled, this, &TraceView::restartMatchCount);

    layout->addWidget(close);
    layout->addWidget(m_findEdit, 1);
    layout->addWidget(arrowButton(Qt::UpArrow, tr("Previous (Shift+F3)"), false));
    layout->addWidget(arrowButton(Qt::DownArrow, tr("Next (F3)"), true));
    layout->addWidget(m_findCase);
    layout->addWidget(m_findHighlightAll);
    layout->addWidget(m_findStatus, 1);

    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), m_findEdit);
    previous->setContext(Qt::WidgetShortcut);
    connect(previous, &QShortcut::activated, this, [this] { findFromBar(false); });
    // Escape closes the bar only while the bar has the focus: in the view itself Escape belongs to
    // the console (it cancels a batch).
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_findBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TraceView::closeFindBar);

    m_findBar->hide();
}

void TraceView::layoutFindBar()
{
    layoutBars();
}

void TraceView::layoutBars()
{
    // The filter bar above the lines, the find bar below them.
    const int top = m_filterBar->isVisible() ? m_filterBar->sizeHint().height() : 0;
    const int bottom = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    if (viewportMargins().top() != top || viewportMargins().bottom() != bottom)
        setViewportMargins(0, top, 0, bottom);
    const QRect area = viewport()->geometry();
    if (top > 0)
        m_filterBar->setGeometry(area.left(), area.top() - top, area.width(), top);
    if (bottom > 0)
        m_findBar->setGeometry(area.left(), area.bottom() + 1, area.width(), bottom);
}

void TraceView::openFindBar()
{
    if (hasSelection() && m_anchor.line == m_caret.line)
        m_findEdit->setText(selectedText());
    m_findBar->show();
    layoutFindBar();
    restartMatchCount();
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    m_findEdit->selectAll();
}

void TraceView::closeFindBar()
{
    if (!m_findBar->isVisible())
        return;
    m_findBar->hide();
    layoutFindBar();
    restartMatchCount(); // no marks while the bar is closed
    setFocus(Qt::OtherFocusReason);
}

void TraceView::findFromBar(bool forward)
{
    const QString text = m_findEdit->text();
    if (text.isEmpty()) {
        openFindBar();
        return;
    }
    if (find(text, forward, m_findCase->isChecked())) {
        if (!m_lastFindWrapped)
            m_findStatus->clear();
        else
            m_findStatus->setText(forward ? tr("Reached the end, continued from the top")
                                          : tr("Reached the top, continued from the end"));
    } else {
        m_findStatus->setText(tr("Not found"));
    }
}

bool TraceView::find(const QString &text, bool forward, bool caseSensitive)
{
    m_lastFindWrapped = false;
    const qsizetype count = rowCount();
    if (text.isEmpty() || count == 0)
        return false;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;

    // Search from the selection, else from what the user sees.
    TextPos from;
    if (hasSelection()) {
        from = forward ? std::max(m_anchor, m_caret) : std::min(m_anchor, m_caret);
    } else if (forward) {
        from = { std::min(topLine(), count - 1), 0 };
    } else {
        const qsizetype line = std::min(topLine() + rowsPerPage() - 1, count - 1);
        from = { line, rowLength(line) };
    }

    const auto select = [&](qsizetype line, qsizetype column, bool wrapped) {
        m_lastFindWrapped = wrapped;
        setSelection(line, column, line, column + text.size());
        ensureVisible(m_anchor, m_caret);
        return true;
    };
    if (forward) {
        const TextMatcher matcher(text, cs);
        const qsizetype fromLine = storeLine(from.line);
        TextPos found = findForwardInStore(matcher, fromLine, from.column, m_store.size());
        if (found.line >= 0)
            return select(rowOf(found.line), found.column, false);
        found = findForwardInStore(matcher, 0, 0, fromLine + 1);
        if (found.line >= 0)
            return select(rowOf(found.line), found.column, true);
        return false;
    }
    // Backwards: a match must start before `from`.
    const TextMatcher matcher(text, cs);
    const qsizetype fromLine = storeLine(from.line);
    TextPos found = findBackwardInStore(matcher, storeLine(0), fromLine, from.column - 1);
    if (found.line >= 0)
        return select(rowOf(found.line), found.column, false);
    found = findBackwardInStore(matcher, fromLine, storeLine(count - 1), m_store.lineLength(storeLine(count - 1)));
    if (found.line >= 0)
        return select(rowOf(found.line), found.column, true);
    return false;
}

TraceView::TextPos TraceView::findForwardInStore(const TextMatcher &matcher, qsizetype fromLine, qsizetype fromColumn,
                                                qsizetype endLine) const
{
    // The later half is searched on a thread of its own; its match counts only when the earlier half has
    // none. The store is only read meanwhile.
    const std::atomic<bool> never { false };
    if (endLine - fromLine < parallelFindLines)
        return findForwardInPart(matcher, fromLine, fromColumn, endLine, never);
    const qsizetype middle = fromLine + (endLine - fromLine) / 2;
    std::atomic<bool> earlierFound { false };
    TextPos later { -1, 0 };
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            later = findForwardInPart(matcher, middle, 0, endLine, earlierFound);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    TextPos earlier { -1, 0 };
    try {
        earlier = findForwardInPart(matcher, fromLine, fromColumn, middle, never);
    } catch (...) {
        earlierFound = true;
        worker.join();
        throw;
    }
    earlierFound = earlier.line >= 0;
    worker.join();
    if (earlier.line >= 0)
        return earlier;
    if (failure)
        std::rethrow_exception(failure);
    return later;
}

template<typename Visit>
void TraceView::scanRunForMatches(const TextMatcher &matcher, qsizetype first, QStringView text, qsizetype from,
                                  Visit visit) const
{
    // The run holds the lines from FIRST back to back; a hit that runs on into the next line is none.
    const qsizetype needle = matcher.size();
    qsizetype line = first;
    qsizetype lineStart = 0;
    qsizetype length = m_store.lineLength(line);
    for (;;) {
        const qsizetype at = matcher.indexIn(text, from);
        if (at < 0)
            return;
        while (lineStart + length <= at) {
            lineStart += length;
            length = m_store.lineLength(++line);
        }
        if (at + needle > lineStart + length) {
            from = at + 1;
            continue;
        }
        from = visit(line, lineStart, at, lineStart + length);
        if (from < 0)
            return;
    }
}

TraceView::TextPos TraceView::findForwardInPart(const TextMatcher &matcher, qsizetype fromLine, qsizetype fromColumn,
                                               qsizetype endLine, const std::atomic<bool> &stop) const
{
    // One search over the text of many lines at a time, straight from the store, instead of one per line.
    TextPos found { -1, 0 };
    m_store.readRuns(fromLine, endLine, [&](qsizetype first, qsizetype, QStringView text) {
        if (stop)
            return false;
        scanRunForMatches(matcher, first, text, first == fromLine ? fromColumn : 0,
                          [&](qsizetype line, qsizetype lineStart, qsizetype at, qsizetype lineEnd) -> qsizetype {
                              if (!isShownLine(line))
                                  return lineEnd;
                              found = { line, at - lineStart };
                              return -1;
                          });
        return found.line < 0;
    });
    return found;
}

TraceView::TextPos TraceView::findBackwardInStore(const TextMatcher &matcher, qsizetype firstLine, qsizetype lastLine,
                                                 qsizetype lastStart) const
{
    // The runs are read forwards, so the lines are searched in stretches from the end, each keeping its
    // last match; the stretches grow, so a match near by is found soon and a far one with few of them.
    qsizetype stretch = 256;
    for (qsizetype end = lastLine + 1; end > firstLine; end = std::max(firstLine, end - stretch), stretch *= 2) {
        const qsizetype begin = std::max(firstLine, end - stretch);
        TextPos found { -1, 0 };
        m_store.readRuns(begin, end, [&](qsizetype first, qsizetype runEnd, QStringView text) {
            scanRunForMatches(matcher, first, text, 0,
                              [&](qsizetype line, qsizetype lineStart, qsizetype at, qsizetype lineEnd) -> qsizetype {
                                  if (!isShownLine(line) || (line == lastLine && at - lineStart > lastStart))
                                      return line + 1 == runEnd ? -1 : lineEnd;
                                  found = { line, at - lineStart }; // the last one in the stretch wins
                                  return at + 1;
                              });
            return true;
        });
        if (found.line >= 0)
            return found;
    }
    return { -1, 0 };
}

bool TraceView::isShownLine(qsizetype line) const
{
    return !m_filter.isActive() || std::binary_search(m_shown.begin(), m_shown.end(), m_dropped + line);
}

qsizetype TraceView::rowOf(qsizetype line) const
{
    if (!m_filter.isActive())
        return line;
    return qsizetype(std::lower_bound(m_shown.begin(), m_shown.end(), m_dropped + line) - m_shown.begin());
}

void TraceView::ensureVisible(const TextPos &from, const TextPos &to)
{
    QScrollBar *vertical = verticalScrollBar();
    const qsizetype top = topLine();
    const int height = viewport()->height();
    if (from.line < top) {
        vertical->setValue(int(from.line));
    } else if (!m_wordWrap) {
        const int rows = rowsPerPage();
        if (to.line >= top + rows)
            vertical->setValue(int(to.line - rows + 1));
    } else {
        int used = 0;
        qsizetype line = top;
        for (; line <= to.line && used <= height; ++line)
            used += wrappedRows(line) * m_lineHeight;
        if (used > height) {
            // Put the line at the bottom of the screen, with as many lines above it as fit.
            qsizetype first = to.line;
            used = wrappedRows(to.line) * m_lineHeight;
            while (first > 0 && used + wrappedRows(first - 1) * m_lineHeight <= height)
                used += wrappedRows(--first) * m_lineHeight;
            vertical->setValue(int(first));
        }
    }
    if (m_wordWrap)
        return;

    QTextLayout layout(QString(), m_font, viewport());
    QString text;
    layoutLine(layout, text, from.line, 0);
    if (layout.lineCount() == 0)
        return;
    const QTextLine row = layout.lineAt(0);
    const int left = qFloor(row.cursorToX(int(from.column)));
    const int right = qCeil(row.cursorToX(int(from.line == to.line ? to.column : text.size())));
    const int natural = qCeil(row.naturalTextWidth());
    if (natural > m_measuredWidth) {
        m_measuredWidth = natural;
        syncScrollBars();
    }
    QScrollBar *horizontal = horizontalScrollBar();
    const int visible = viewport()->width() - 2 * textMargin;
    if (left < horizontal->value())
        horizontal->setValue(std::max(0, left - visible / 4));
    else if (right > horizontal->value() + visible)
        horizontal->setValue(std::min(left - visible / 4, right - visible + visible / 4));
}

void TraceView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        vertical->setValue(0);
        horizontal->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        vertical->setValue(vertical->maximum());
    } else if (event->matches(QKeySequence::MoveToStartOfLine)) {
        horizontal->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfLine)) {
        horizontal->setValue(horizontal->maximum());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TraceView::contextMenuEvent(QContextMenuEvent *event)
{
    m_contextRow = rowCount() > 0 ? positionAt(event->pos()).line : -1;
    QMenu menu(this);
    menu.addAction(m_copyAction);
    m_copyLineAction->setEnabled(m_contextRow >= 0);
    menu.addAction(m_copyLineAction);
    menu.addAction(m_selectAllAction);
    menu.addSeparator();
    menu.addAction(m_findAction);
    menu.exec(event->globalPos());
}

void TraceView::copyLine()
{
    qsizetype row = std::exchange(m_contextRow, -1);
    if (row < 0)
        row = m_caret.line;
    if (row < rowCount())
        QGuiApplication::clipboard()->setText(rowText(row).toString());
}

// --- filter ----------------------------------------------------------------------------------------

void TraceView::createFilterBar()
{
    m_filterBar = new QWidget(this);
    auto *layout = startBar(m_filterBar, QStringLiteral("filterBar"));
    QToolButton *close = barCloseButton(m_filterBar, tr("Show all lines (Escape)"));
    connect(close, &QToolButton::clicked, this, &TraceView::closeFilterBar);
    m_filterEdit = barPatternEdit(m_filterBar, QStringLiteral("filterText"), tr("Filter lines"));
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this] { m_filterTimer.start(); });
    connect(m_filterEdit, &QLineEdit::returnPressed, this, &TraceView::applyFilterFromBar);

    const auto option = [this](const QString &text, const QString &name) {
        auto *box = new QCheckBox(text, m_filterBar);
        box->setObjectName(name);
        connect(box, &QCheckBox::toggled, this, &TraceView::applyFilterFromBar);
        return box;
    };
    m_filterExpression = option(tr("Regular expression"), QStringLiteral("filterRegularExpression"));
    m_filterCase = option(tr("Match case"), QStringLiteral("filterMatchCase"));
    m_filterExclude = option(tr("Exclude"), QStringLiteral("filterExclude"));
    m_filterStatus = new QLabel(m_filterBar);
    m_filterStatus->setObjectName(QStringLiteral("filterStatus"));

    layout->addWidget(close);
    layout->addWidget(m_filterEdit, 1);
    layout->addWidget(m_filterExpression);
    layout->addWidget(m_filterCase);
    layout->addWidget(m_filterExclude);
    layout->addWidget(m_filterStatus, 1);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_filterBar);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TraceView::closeFilterBar);

    m_filterBar->hide();
}

void TraceView::openFilterBar()
{
    m_filterBar->show();
    layoutBars();
    m_filterEdit->setFocus(Qt::ShortcutFocusReason);
    m_filterEdit->selectAll();
    applyFilterFromBar(); // the pattern left in the bar applies again
}

void TraceView::closeFilterBar()
{
    m_filterTimer.stop();
    if (m_filter.isActive())
        setFilter({}, nullptr);
    m_filterError.clear();
    if (!m_filterBar->isVisible())
        return;
    m_filterBar->hide();
    layoutBars();
    setFocus(Qt::OtherFocusReason);
}

void TraceView::applyFilterFromBar()
{
    m_filterTimer.stop();
    TraceFilter::Pattern pattern;
    pattern.text = m_filterEdit->text();
    pattern.regularExpression = m_filterExpression->isChecked();
    pattern.caseSensitive = m_filterCase->isChecked();
    pattern.exclude = m_filterExclude->isChecked();
    m_filterError.clear();
    if (!(pattern == m_filter.pattern()) && !setFilter(pattern, &m_filterError))
        m_filterError = tr("Invalid expression: %1").arg(m_filterError);
    updateFilterStatus();
}

void TraceView::updateFilterStatus()
{
    QPalette palette = m_filterStatus->palette();
    palette.setColor(QPalette::WindowText, m_filterError.isEmpty() ? this->palette().color(QPalette::WindowText)
                                                                   : QColor(Qt::red));
    m_filterStatus->setPalette(palette);
    if (!m_filterError.isEmpty())
        m_filterStatus->setText(m_filterError);
    else if (m_filter.isActive())
        m_filterStatus->setText(tr("%L1 of %L2 lines").arg(rowCount()).arg(m_store.size()));
    else
        m_filterStatus->setText(tr("%L1 lines").arg(m_store.size()));
}

bool TraceView::setFilter(const TraceFilter::Pattern &pattern, QString *error)
{
    TraceFilter next = m_filter;
    if (!next.setPattern(pattern, error))
        return false;
    const bool follow = m_followEnd;
    const qsizetype rows = rowCount();
    // The line at the top, by its number since the last clear, so it can be found among the new rows.
    const qint64 top = rows > 0 ? m_dropped + storeLine(std::min(topLine(), rows - 1)) : 0;
    {
        const WaitCursor wait;
        m_filter = next;
        m_shown.clear();
        if (m_filter.isActive()) {
            const std::vector<qsizetype> shown = m_filter.shownLines(m_store, 0, m_store.size());
            for (const qsizetype line : shown)
                m_shown.push_back(m_dropped + line);
        }
    }
    m_anchor = m_caret = TextPos();
    m_copyAction->setEnabled(false);
    m_findStatus->clear();
    restartMatchCount();
    invalidateWrapCache();
    m_followEnd = follow;
    syncScrollBars();
    if (!follow) {
        const qsizetype row = m_filter.isActive()
            ? qsizetype(std::lower_bound(m_shown.begin(), m_shown.end(), top) - m_shown.begin())
            : qsizetype(top - m_dropped);
        verticalScrollBar()->setValue(int(std::clamp<qsizetype>(row, 0, INT_MAX)));
    }
    updateFilterStatus();
    viewport()->update();
    Q_EMIT viewStateChanged();
    return true;
}

// --- save ------------------------------------------------------------------------------------------

bool TraceView::saveShownLines(const QString &path, QString *error,
                               const std::function<bool(qsizetype, qsizetype)> &progress) const
{
    const qsizetype rows = rowCount();
    // A regular file gets the lines in one step, so a cancelled or failed save leaves what it held; a
    // device or a FIFO the user named is written into.
    platform::FileReplacement output;
    if (!output.open(path, 0600, platform::FileReplacement::SpecialTarget::WriteInto, error))
        return false;
    QByteArray chunk;
    chunk.reserve(saveChunkBytes + 64 * 1024);
    for (qsizetype row = 0; row < rows; ++row) {
        chunk.append(rowText(row).toUtf8());
        chunk.append('\n');
        if (chunk.size() >= saveChunkBytes) {
            if (!output.write(chunk, error))
                return false;
            chunk.clear();
            if (progress && !progress(row + 1, rows)) {
                if (error)
                    *error = output.replacesInOneStep()
                        ? tr("The save was cancelled; the file was left as it was.")
                        : tr("The save was cancelled after the first %L1 lines.").arg(row + 1);
                return false;
            }
        }
    }
    return output.write(chunk, error) && output.commit(error);
}

// --- highlights ------------------------------------------------------------------------------------

void TraceView::setHighlightRules(const HighlightRules &rules)
{
    m_highlights = rules;
    viewport()->update();
}

bool TraceView::highlightingAll() const
{
    return m_findHighlightAll->isChecked() && m_findBar->isVisible() && !m_findEdit->text().isEmpty();
}

void TraceView::restartMatchCount()
{
    m_countTimer.stop();
    m_countRow = 0;
    m_matchCount = 0;
    m_countDone = false;
    if (highlightingAll()) {
        m_countMatcher = TextMatcher(m_findEdit->text(), m_findCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
        m_findStatus->setText(tr("Counting..."));
        m_countTimer.start(0);
    } else if (m_findHighlightAll->isChecked()) {
        m_findStatus->clear();
    }
    viewport()->update();
}

void TraceView::countMatchesStep()
{
    if (!highlightingAll())
        return;
    const qsizetype needle = m_findEdit->text().size();
    const qsizetype end = std::min(rowCount(), m_countRow + countRowsPerStep);
    for (; m_countRow < end; ++m_countRow) {
        const QStringView text = rowText(m_countRow);
        for (qsizetype at = m_countMatcher.indexIn(text); at >= 0; at = m_countMatcher.indexIn(text, at + needle))
            ++m_matchCount;
    }
    if (m_countRow < rowCount()) {
        m_countTimer.start(0);
        return;
    }
    m_countDone = true;
    m_findStatus->setText(m_matchCount == 1 ? tr("1 match") : tr("%L1 matches").arg(m_matchCount));
}
