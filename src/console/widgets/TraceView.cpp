#include "TraceView.h"
#include "ReadableColour.h"
#include "TraceViewAccessible.h"

#include "console/TraceFinder.h"
#include "console/TraceSaver.h"
#include "framework/ZenqTraceConstants.h"
#include "platform/MemoryStatus.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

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
// "Highlight all" marks matches in this colour.
constexpr QRgb findHighlightColour = 0xFFFF00;
// A line longer than this is laid out only where it is seen: without word wrap in pieces of about
// pieceChars (placed by their measured widths), with word wrap the rows on screen.
constexpr qsizetype longLineChars = 1024;
constexpr qsizetype pieceChars = 512;
// How far beyond the nominal end of a piece a cut where nothing joins is sought.
constexpr qsizetype pieceCutSearch = 64;
// A line's marks and matches are kept for this many columns on either side of those seen (a shorter line
// keeps all of them), so scrolling along a long line seldom matches it again.
constexpr qsizetype marksMargin = 4096;
// Without word wrap, a stretch of a line with right-to-left runs that could not be cut into pieces is one
// row, where each mark costs a pass over the row's runs of text: at most this many marks of each kind are
// painted in a line with one longer than longLineChars.
constexpr qsizetype wholeLineMarksPainted = 256;
// What painting keeps of lines beyond those of the last paint: at most this many lines and bytes.
constexpr qsizetype paintedLinesKept = 2000;
constexpr qsizetype paintedBytesKept = 16 * 1024 * 1024;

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

// The characters as they are laid out; a copy only when a control character needs its picture.
QString shownText(QStringView stored)
{
    if (std::none_of(stored.begin(), stored.end(), [](QChar c) { return isShownAsControlPicture(c.unicode()); }))
        return QString::fromRawData(stored.data(), stored.size());
    QString text = stored.toString();
    for (QChar &c : text)
        if (isShownAsControlPicture(c.unicode()))
            c = QChar(controlPicture(c.unicode()));
    return text;
}

bool isStrongLeftToRight(QChar c)
{
    return !c.isSurrogate() && c.direction() == QChar::DirL;
}

bool isStrongRightToLeft(QChar c)
{
    return !c.isSurrogate() && (c.direction() == QChar::DirR || c.direction() == QChar::DirAL);
}

// Where the piece of `text` that starts at `at` ends: about pieceChars on, where nothing shapes, kerns,
// joins or reorders across the cut. In a line that starts left to right but has right-to-left runs only
// between two strong left-to-right characters; in one that starts right to left only between two strong
// right-to-left characters of which the first joins nothing that follows, or at a space between two such
// characters (which resolves right to left either way); otherwise best before a space that follows a word,
// then between two ASCII characters, then at a grapheme boundary, never after a space.
qsizetype pieceEnd(QStringView text, qsizetype at, Qt::LayoutDirection bidi)
{
    const qsizetype length = text.size();
    if (length - at <= pieceChars + pieceChars / 2)
        return length;
    if (bidi == Qt::LeftToRight) {
        for (qsizetype p = at + pieceChars; p < length; ++p)
            if (isStrongLeftToRight(text[p - 1]) && isStrongLeftToRight(text[p]))
                return p;
        return length;
    }
    if (bidi == Qt::RightToLeft) {
        for (qsizetype p = at + pieceChars; p + 1 < length; ++p) {
            if (!isStrongRightToLeft(text[p - 1]))
                continue;
            const QChar::JoiningType joining = text[p - 1].joiningType();
            if (isStrongRightToLeft(text[p]) && (joining == QChar::Joining_None || joining == QChar::Joining_Right))
                return p;
            if (text[p] == QLatin1Char(' ') && isStrongRightToLeft(text[p + 1]))
                return p;
        }
        return length;
    }
    for (qsizetype from = at + pieceChars; from < length; from += pieceCutSearch) {
        const qsizetype last = std::min(length - 1, from + pieceCutSearch - 1);
        qsizetype ascii = -1;
        for (qsizetype p = from; p <= last; ++p) {
            const char16_t before = text[p - 1].unicode();
            const char16_t here = text[p].unicode();
            if (before >= 0x80 || here >= 0x80 || before == u' ')
                continue;
            if (here == u' ')
                return p;
            if (ascii < 0)
                ascii = p;
        }
        if (ascii >= 0)
            return ascii;
        const qsizetype windowStart = from - 16;
        const QStringView window = text.mid(windowStart, std::min(length, last + 16) - windowStart);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window.data(), window.size());
        graphemes.setPosition(from - windowStart);
        for (qsizetype p = graphemes.isAtBoundary() ? graphemes.position() : graphemes.toNextBoundary();
             p >= 0 && windowStart + p <= last; p = graphemes.toNextBoundary()) {
            if (text[windowStart + p - 1].unicode() != u' ')
                return windowStart + p;
        }
    }
    return length;
}

// Text that went from the start of what assistive technology reads: the text when it is known, else only
// that the text changed.
void sendRemoved(QObject *view, const QString &removed, int caret)
{
    if (removed.isEmpty()) {
        QAccessibleTextUpdateEvent event(view, 0, QString(), QString());
        event.setCursorPosition(caret);
        TraceViewAccessible::send(&event);
        return;
    }
    QAccessibleTextRemoveEvent event(view, 0, removed);
    event.setCursorPosition(caret);
    TraceViewAccessible::send(&event);
}

// The columns whose marks a line keeps when [from, to) is seen.
std::pair<qsizetype, qsizetype> keptColumns(qsizetype length, qsizetype from, qsizetype to)
{
    if (length <= 4 * marksMargin)
        return { 0, length };
    return { std::max<qsizetype>(0, from - marksMargin), std::min(length, to + marksMargin) };
}

} // namespace

TraceView::TraceView(QWidget *parent) : QAbstractScrollArea(parent)
{
    TraceViewAccessible::install();
    setAccessibleName(tr("Trace"));
    setAccessibleDescription(tr("Trace lines of the framework programs, newest at the end"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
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
    if (!m_emptyText.isEmpty()) {
        m_emptyText.clear();
        viewport()->update();
    }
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
    if (TraceViewAccessible::isListening())
        noteAccessibleRemoval(count);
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
    m_announcedRows = std::max<qsizetype>(0, m_announcedRows - rows);
    if (std::cmp_less(m_accessibleStarts.size(), rows)) {
        dropAccessibleIndex();
    } else {
        m_accessibleStarts.erase(m_accessibleStarts.begin(), m_accessibleStarts.begin() + rows);
        if (m_accessibleStarts.empty())
            dropAccessibleIndex();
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

namespace {

// Whether the user types text into the widget: a field (a read-only one too, whose text is selected by
// keys), an editable text area, a spin box or an editable combo box, or any widget that takes typed text
// through the input method.
bool takesTyping(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (const auto *area = qobject_cast<const QPlainTextEdit *>(widget))
        return !area->isReadOnly();
    if (const auto *area = qobject_cast<const QTextEdit *>(widget))
        return !area->isReadOnly();
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

} // namespace

void TraceView::takeFocus()
{
    // Only noted: a flood asks for every line, and the answer is needed once per refresh.
    m_focusWanted = true;
}

bool TraceView::mayTakeFocus() const
{
    if (hasFocus() || !isVisible() || !isActiveWindow())
        return false;
    // The keys belong to an open menu or a dialog while the user works in it.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    const QWidget *current = QApplication::focusWidget();
    if (!current)
        return true;
    if (current->window() != window() || m_findBar->isAncestorOf(current) || m_filterBar->isAncestorOf(current)
        || qobject_cast<const QMenuBar *>(current))
        return false;
    return !takesTyping(current);
}

void TraceView::takeWantedFocus()
{
    if (std::exchange(m_focusWanted, false) && mayTakeFocus())
        setFocus(Qt::OtherFocusReason);
}

void TraceView::setEmptyText(const QString &text)
{
    if (m_store.size() > 0)
        return;
    m_emptyText = text;
    viewport()->update();
}

void TraceView::flushDisplay()
{
    if (m_pending)
        refreshNow();
    else
        takeWantedFocus();
}

void TraceView::clear()
{
    // What the listener knew goes; its text only when it is short, else the listener reads afresh.
    std::optional<QString> removed;
    if (TraceViewAccessible::isListening() && m_announcedRows > 0) {
        const qint64 known = accessibleOffset({ m_announcedRows - 1, rowLength(m_announcedRows - 1) });
        if (known <= accessibleEventChars)
            removed = accessibleRows(0, m_announcedRows, accessibleEventChars, false);
        else
            removed = QString();
    }
    dropAccessibleIndex();
    m_announcedRows = 0;
    m_accessibleRemoved.clear();
    m_accessibleRemovedAny = m_accessibleRemovedTooLong = false;
    m_store.clear();
    m_shown.clear();
    m_dropped = 0;
    m_styleFonts.clear();
    m_styleColours.clear();
    m_wrapRows.clear();
    m_paintedLines.clear();
    m_paintedBytes = 0;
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
    // The index of millions of lines lay between smaller blocks still in use: without this the heap would
    // keep it.
    platform::releaseFreeHeapMemory();
    if (removed)
        sendRemoved(this, *removed, 0);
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
    takeWantedFocus();
    announceAccessibleChanges();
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
    ++m_fontGeneration;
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

QColor TraceView::markTextColour(qsizetype rule, quint32 mark, const QColor &ownColour) const
{
    const std::optional<quint32> chosen = m_highlights.rules().value(rule).textColour;
    const QColor wanted = chosen ? QColor::fromRgb(QRgb(*chosen)) : ownColour;
    const quint64 key = (quint64(wanted.rgb() & 0xFFFFFF) << 32) | (mark & 0xFFFFFF);
    auto known = m_markTextColours.constFind(key);
    if (known != m_markTextColours.cend())
        return *known;
    constexpr qsizetype kept = 4096; // pairs of colours; more come only from many rules on many special colours
    if (m_markTextColours.size() >= kept)
        m_markTextColours.clear();
    return *m_markTextColours.insert(key, readableColour(wanted, QColor::fromRgb(QRgb(mark))));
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
    text = shownText(rowText(line));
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

struct TraceView::Stretch
{
    QTextLayout layout;
    QString text;         // the laid-out characters
    qsizetype column = 0; // the line's column of the first of them
    qreal right = -1;     // where the piece ends on screen; -1: it holds the line's end, which bounds it itself
    bool end = true;      // it holds the line's end
    bool complete = true; // every row of the text is laid out
};

struct TraceView::LaidOutLine
{
    std::vector<std::unique_ptr<Stretch>> stretches;
    PaintedLine *painted = nullptr;
    QStringView text; // the stored line; valid while the row is painted
    Shape shape = Shape::LeftToRight;
    bool complete = true; // every row of the line is laid out
    int rows = 1;
    qsizetype from = 0; // the columns laid out
    qsizetype to = 0;
    qreal naturalWidth = 0; // without word wrap: the whole line's
};

qsizetype TraceView::PaintedLine::bytes() const
{
    return qsizetype(sizeof(PaintedLine)) + marks.bytes() + qsizetype(found.capacity() * sizeof(found[0]))
        + qsizetype(pieceStart.capacity() * sizeof(qint32)
                    + (pieceLeft.capacity() + pieceRight.capacity()) * sizeof(qreal));
}

TraceView::PaintedLine &TraceView::paintedLine(qsizetype row)
{
    const qint64 key = m_dropped + storeLine(row);
    auto found = m_paintedLines.find(key);
    if (found == m_paintedLines.end()) {
        found = m_paintedLines.insert(key, PaintedLine());
        m_paintedBytes += found->bytes();
    }
    found->used = m_paintSerial;
    return *found;
}

void TraceView::prunePaintedLines()
{
    if (m_paintedLines.size() <= paintedLinesKept && m_paintedBytes <= paintedBytesKept)
        return;
    for (auto it = m_paintedLines.begin(); it != m_paintedLines.end();) {
        if (it->used == m_paintSerial) {
            ++it;
            continue;
        }
        m_paintedBytes -= it->bytes();
        it = m_paintedLines.erase(it);
    }
}

TraceView::Shape TraceView::shapeOf(QStringView text)
{
    bool rightToLeft = false;
    bool firstStrongLeft = false;
    bool firstStrongSeen = false;
    bool tab = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x0590) { // Latin, Greek, Cyrillic and the like: left to right or neutral
            if (!firstStrongSeen && QChar::direction(c) == QChar::DirL)
                firstStrongSeen = firstStrongLeft = true;
            tab = tab || c == u'\t';
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        switch (QChar::direction(c)) {
        case QChar::DirL:
            if (!firstStrongSeen)
                firstStrongSeen = firstStrongLeft = true;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            firstStrongSeen = true;
            rightToLeft = true;
            break;
        case QChar::DirAN:
            rightToLeft = true;
            break;
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return Shape::Whole;
        default:
            break;
        }
    }
    if (!rightToLeft)
        return Shape::LeftToRight;
    if (firstStrongLeft)
        return Shape::MixedLeftToRight;
    // Tab stops count from the line's start, on the right: a piece's own could not be shifted there.
    return tab ? Shape::Whole : Shape::RightToLeft;
}

Qt::LayoutDirection TraceView::directionOf(Shape shape)
{
    switch (shape) {
    case Shape::LeftToRight:
    case Shape::MixedLeftToRight:
        return Qt::LeftToRight;
    case Shape::RightToLeft:
        return Qt::RightToLeft;
    default:
        return Qt::LayoutDirectionAuto;
    }
}

Qt::LayoutDirection TraceView::cutsOf(Shape shape)
{
    switch (shape) {
    case Shape::MixedLeftToRight:
        return Qt::LeftToRight;
    case Shape::RightToLeft:
        return Qt::RightToLeft;
    default:
        return Qt::LayoutDirectionAuto;
    }
}

TraceView::Shape TraceView::lineShape(PaintedLine &painted, QStringView text) const
{
    if (painted.shape == Shape::Unknown)
        painted.shape = shapeOf(text);
    return painted.shape;
}

void TraceView::layOutStretch(Stretch &stretch, QStringView text, qsizetype from, qsizetype to, int styleIndex, qreal x,
                              int y, int rows, Shape shape)
{
    stretch.column = from;
    stretch.text = shownText(text.mid(from, to - from));
    QTextLayout &layout = stretch.layout;
    layout.setCacheEnabled(true); // the marks measure it, then it is drawn up to three times
    layout.setText(stretch.text);
    layout.setFont(fontForStyle(styleIndex));
    QTextOption option;
    option.setWrapMode(m_wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTextDirection(directionOf(shape));
    const qreal tab = m_charWidth * tabStopChars;
    option.setTabStopDistance(tab);
    if (x > 0 && stretch.text.contains(QLatin1Char('\t'))) {
        // Tabs stop at multiples of the tab width from the start of the line, not of the piece: the stops
        // from x on, as the piece measures them.
        const qreal fixedTab = qRound(tab * 64) / 64.0; // as the layout holds it
        QList<QTextOption::Tab> stops;
        stops.reserve(stretch.text.size() + 2);
        for (qreal stop = (qFloor(x / fixedTab) + 1) * fixedTab - x; stops.size() < stretch.text.size() + 2;
             stop += fixedTab)
            stops.append(QTextOption::Tab(stop, QTextOption::LeftTab));
        option.setTabs(stops);
    }
    layout.setTextOption(option);
    const qreal width = m_wordWrap ? qreal(wrapWidth()) : noWrapLineWidth;
    stretch.complete = false;
    layout.beginLayout();
    for (int row = 0; row < rows; ++row) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            stretch.complete = true;
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(x, y + row * m_lineHeight));
        if (line.textStart() + line.textLength() >= stretch.text.size()) {
            stretch.complete = true;
            break;
        }
    }
    layout.endLayout();
}

void TraceView::measurePieces(PaintedLine &painted, QStringView text, int styleIndex)
{
    if (painted.piecesGeneration == m_fontGeneration)
        return;
    const Shape shape = lineShape(painted, text);
    const qsizetype before = painted.bytes();
    painted.pieceStart.clear();
    painted.pieceLeft.clear();
    painted.pieceRight.clear();
    Stretch stretch;
    qreal x = 0; // left to right: where the piece starts; right to left: the width of those before
    for (qsizetype at = 0;;) {
        const qsizetype end = pieceEnd(text, at, cutsOf(shape));
        painted.pieceStart.push_back(qint32(at));
        layOutStretch(stretch, text, at, end, styleIndex, shape == Shape::RightToLeft ? 0 : x, 0, 1, shape);
        const QTextLine line = stretch.layout.lineAt(0);
        if (shape == Shape::RightToLeft) {
            // Measured from the start, placed from the end: the first piece is the rightmost.
            painted.pieceLeft.push_back(x);
            painted.pieceRight.push_back(x + line.naturalTextWidth());
            x += line.naturalTextWidth();
        } else {
            painted.pieceLeft.push_back(x);
            x = end == text.size() ? line.naturalTextRect().right() : line.cursorToX(int(end - at));
            painted.pieceRight.push_back(x);
        }
        if (end == text.size())
            break;
        at = end;
    }
    painted.pieceStart.push_back(qint32(text.size()));
    if (shape == Shape::RightToLeft) {
        for (size_t k = 0; k < painted.pieceLeft.size(); ++k) {
            const qreal fromEnd = painted.pieceRight[k];
            painted.pieceRight[k] = x - painted.pieceLeft[k];
            painted.pieceLeft[k] = x - fromEnd;
        }
    }
    painted.pieceLeft.push_back(x); // the line's width
    painted.piecesGeneration = m_fontGeneration;
    m_paintedBytes += painted.bytes() - before;
}

void TraceView::layOutRow(LaidOutLine &laid, qsizetype row, int y, qreal left, qreal right, int rows)
{
    laid.stretches.clear();
    PaintedLine &painted = paintedLine(row);
    laid.painted = &painted;
    const QStringView text = rowText(row);
    laid.text = text;
    const int style = rowStyle(row);
    laid.shape = lineShape(painted, text);
    const bool inPieces = laid.shape != Shape::Whole && text.size() > longLineChars;
    const auto add = [&laid] { return laid.stretches.emplace_back(std::make_unique<Stretch>()).get(); };
    if (!m_wordWrap) {
        laid.complete = true;
        laid.rows = 1;
        if (!inPieces) {
            Stretch *stretch = add();
            layOutStretch(*stretch, text, 0, text.size(), style, 0, y, 1, laid.shape);
            laid.naturalWidth = stretch->layout.lineCount() > 0 ? stretch->layout.lineAt(0).naturalTextWidth() : 0;
            laid.from = 0;
            laid.to = text.size();
            return;
        }
        measurePieces(painted, text, style);
        const std::vector<qint32> &start = painted.pieceStart;
        const size_t pieces = start.size() - 1;
        laid.from = text.size();
        laid.to = 0;
        for (size_t k = 0; k < pieces; ++k) {
            const qreal pieceLeft = painted.pieceLeft[k];
            const qreal pieceRight = painted.pieceRight[k];
            // The pieces that meet [left, right]; a point between two (a hit test) takes the one it starts.
            if (pieceRight < left || pieceLeft > right || (pieceRight == left && left < right))
                continue;
            Stretch *stretch = add();
            layOutStretch(*stretch, text, start[k], start[k + 1], style, pieceLeft, y, 1, laid.shape);
            stretch->right = k + 1 < pieces ? pieceRight : -1;
            stretch->end = k + 1 == pieces;
            laid.from = std::min<qsizetype>(laid.from, start[k]);
            laid.to = std::max<qsizetype>(laid.to, start[k + 1]);
        }
        if (laid.stretches.empty()) {
            // Beside the line (a hit test there): the piece at that side.
            const bool rightToLeft = laid.shape == Shape::RightToLeft;
            const size_t k = (left < 0) == rightToLeft ? pieces - 1 : 0;
            Stretch *stretch = add();
            layOutStretch(*stretch, text, start[k], start[k + 1], style, painted.pieceLeft[k], y, 1, laid.shape);
            stretch->right = k + 1 < pieces ? painted.pieceRight[k] : -1;
            stretch->end = k + 1 == pieces;
            laid.from = start[k];
            laid.to = start[k + 1];
        }
        laid.naturalWidth = painted.pieceLeft.back();
        return;
    }
    Stretch *stretch = add();
    if (!inPieces) {
        layOutStretch(*stretch, text, 0, text.size(), style, 0, y, rows,
                      laid.shape); // rows below the screen are not needed
    } else {
        // The rows on screen from a beginning of the line that reaches two rows beyond them: wrapping fills
        // each row from its start, so those rows break as in the whole line.
        const qsizetype perRow = std::max<qsizetype>(16, qsizetype(wrapWidth() / m_charWidth));
        qsizetype length = std::min(text.size(), (qsizetype(rows) + 3) * perRow * 5 / 4 + 64);
        for (;;) {
            if (laid.shape
                != Shape::LeftToRight) // end where no reordering crosses: the rows before resolve as in the whole line
                length = pieceEnd(text, length - pieceChars, cutsOf(laid.shape));
            layOutStretch(*stretch, text, 0, length, style, 0, y, rows + 2, laid.shape);
            if (length == text.size() || stretch->layout.lineCount() >= rows + 2)
                break;
            length = std::min(text.size(), length * 2);
        }
        stretch->complete = stretch->complete && length == text.size();
    }
    laid.complete = stretch->complete;
    laid.rows = std::max(1, stretch->layout.lineCount());
    laid.from = 0;
    laid.to = text.size();
    if (!laid.complete) {
        const QTextLine last = stretch->layout.lineAt(std::min(laid.rows, rows) - 1);
        laid.to = last.textStart() + last.textLength();
    }
}

qreal TraceView::columnX(qsizetype row, qsizetype column)
{
    PaintedLine &painted = paintedLine(row);
    const QStringView text = rowText(row);
    column = std::clamp<qsizetype>(column, 0, text.size());
    qsizetype from = 0;
    qsizetype to = text.size();
    qreal x = 0;
    const Shape shape = lineShape(painted, text);
    if (text.size() > longLineChars && shape != Shape::Whole) {
        measurePieces(painted, text, rowStyle(row));
        const std::vector<qint32> &start = painted.pieceStart;
        const size_t piece = size_t(std::upper_bound(start.begin(), start.end() - 1, column) - start.begin()) - 1;
        from = start[piece];
        to = start[piece + 1];
        x = painted.pieceLeft[piece];
    }
    Stretch stretch;
    layOutStretch(stretch, text, from, to, rowStyle(row), x, 0, 1, shape);
    return stretch.layout.lineCount() > 0 ? stretch.layout.lineAt(0).cursorToX(int(column - from)) : x;
}

qreal TraceView::rowWidth(qsizetype row)
{
    PaintedLine &painted = paintedLine(row);
    const QStringView text = rowText(row);
    const Shape shape = lineShape(painted, text);
    if (text.size() > longLineChars && shape != Shape::Whole) {
        measurePieces(painted, text, rowStyle(row));
        return painted.pieceLeft.back();
    }
    Stretch stretch;
    layOutStretch(stretch, text, 0, text.size(), rowStyle(row), 0, 0, 1, shape);
    return stretch.layout.lineCount() > 0 ? stretch.layout.lineAt(0).naturalTextWidth() : 0;
}

const HighlightRules::LineMarks &TraceView::marksOf(PaintedLine &painted, QStringView text, qsizetype from,
                                                    qsizetype to)
{
    HighlightRules::LineMarks &marks = painted.marks;
    if (painted.marksGeneration == m_marksGeneration && marks.from <= from && to <= marks.to)
        return marks;
    const qsizetype before = painted.bytes();
    const auto [keepFrom, keepTo] = keptColumns(text.size(), from, to);
    marks = m_highlights.lineMarks(text, keepFrom, keepTo);
    painted.marksGeneration = m_marksGeneration;
    m_paintedBytes += painted.bytes() - before;
    return marks;
}

const std::vector<std::pair<qint32, qint32>> &TraceView::foundIn(PaintedLine &painted, QStringView text, qsizetype from,
                                                                 qsizetype to)
{
    if (painted.foundGeneration == m_foundGeneration && painted.foundFrom <= from && to <= painted.foundTo)
        return painted.found;
    const qsizetype before = painted.bytes();
    const auto [keepFrom, keepTo] = keptColumns(text.size(), from, to);
    painted.found.clear();
    const qsizetype needle = m_countMatcher.size();
    for (qsizetype at = m_countMatcher.indexIn(text); at >= 0 && at < keepTo;
         at = m_countMatcher.indexIn(text, at + needle)) {
        if (at + needle <= keepFrom)
            continue;
        if (!painted.found.empty() && painted.found.back().second == at)
            painted.found.back().second = qint32(at + needle);
        else
            painted.found.emplace_back(qint32(at), qint32(at + needle));
    }
    painted.foundFrom = keepFrom;
    painted.foundTo = keepTo;
    painted.foundGeneration = m_foundGeneration;
    m_paintedBytes += painted.bytes() - before;
    return painted.found;
}

// Adds to `area` where columns [from, to) of a laid-out line lie, row by row, as the text layout marks a
// format range: the rows between the first and the last whole, the others from the run's edges, rounded
// out to whole pixels and kept within the row's text.
void TraceView::addColumns(QPainterPath &area, const LaidOutLine &laid, qsizetype from, qsizetype to,
                           const QPointF &origin)
{
    for (const auto &stretch : laid.stretches) {
        const qsizetype start = std::max(from, stretch->column) - stretch->column;
        const qsizetype end = std::min(to, stretch->column + stretch->text.size()) - stretch->column;
        if (start >= end)
            continue;
        const QTextLayout &layout = stretch->layout;
        const QString &text = stretch->text;
        const int rows = layout.lineCount();
        for (int i = 0; i < rows; ++i) {
            const QTextLine row = layout.lineAt(i);
            const qsizetype rowStart = row.textStart();
            const qsizetype rowEnd = rowStart + row.textLength();
            if (rowStart >= end || rowEnd <= start)
                continue;
            QRectF bounds = row.naturalTextRect();
            if (stretch->right >= 0)
                bounds.setRight(stretch->right);
            bounds.translate(origin);
            // The last row laid out of a line that goes on below the screen is no last row: it is marked as
            // it is when the whole line is laid out.
            const bool lastOfLine = i + 1 == rows && stretch->complete;
            if (start < rowStart && end >= rowEnd && !lastOfLine) {
                area.addRect(bounds);
                continue;
            }
            const auto add = [&](qreal left, qreal right) {
                if (right > left)
                    area.addRect((bounds & QRectF(origin.x() + left, bounds.top(), right - left, bounds.height()))
                                     .toAlignedRect());
            };
            const qsizetype a = std::max(start, rowStart);
            const qsizetype b = std::min(end, rowEnd);
            if (laid.shape == Shape::LeftToRight) {
                // An edge inside a character drawn as one (a surrogate pair, a base and its marks) lies as far
                // into its glyph as it is into its code units, as the text layout puts it.
                // The end of the text continues no character.
                const auto continues = [&text](qsizetype at) {
                    return at < text.size() && (text[at].isLowSurrogate() || text[at].isMark());
                };
                const auto x = [&](qsizetype at) {
                    qsizetype first = at;
                    while (first > rowStart && continues(first))
                        --first;
                    const qreal after = row.cursorToX(int(at)); // the end of that character
                    if (first == at)
                        return after;
                    qsizetype last = at;
                    while (last < rowEnd && continues(last))
                        ++last;
                    const qreal before = row.cursorToX(int(first));
                    const qint64 width = qRound64((after - before) * 64);
                    // Whole 1/64 pixels, as the layout itself counts, so that pieces meet where the whole row would.
                    return before
                        + qreal(width * (at - first) / (last - first)) / 64; // NOLINT(bugprone-integer-division)
                };
                add(x(a), x(b));
                continue;
            }
            // Right-to-left runs put the columns in several places: each glyph run's edges, and each tab's,
            // which has no glyph (in a left-to-right line it sits between what comes before and after it).
            for (const QGlyphRun &glyphs : row.glyphRuns(int(a), int(b - a)))
                add(glyphs.boundingRect().left(), glyphs.boundingRect().right());
            if (laid.shape == Shape::MixedLeftToRight)
                for (qsizetype tab = text.indexOf(QLatin1Char('\t'), a); tab >= 0 && tab < b;
                     tab = text.indexOf(QLatin1Char('\t'), tab + 1))
                    add(row.cursorToX(int(tab)), row.cursorToX(int(tab + 1)));
        }
    }
}

void TraceView::drawText(QPainter &painter, const LaidOutLine &laid, const QPointF &origin)
{
    for (const auto &stretch : laid.stretches)
        stretch->layout.draw(&painter, origin);
}

void TraceView::drawRow(QPainter &painter, const LaidOutLine &laid, qsizetype row, const QPointF &origin, int y,
                        int height)
{
    const QColor ownColour = colourForStyle(rowStyle(row));
    QColor textColour = ownColour;
    const HighlightRules::LineMarks *marks = nullptr;
    if (!m_highlights.isEmpty()) {
        marks = &marksOf(*laid.painted, laid.text, laid.from, laid.to);
        if (marks->wholeLine) {
            painter.fillRect(QRectF(0, y, viewport()->width(), height), QColor::fromRgb(marks->wholeLineColour));
            textColour = markTextColour(marks->wholeLineRule, marks->wholeLineColour, ownColour);
        }
    }
    painter.setPen(textColour);
    const TextPos selStart = std::min(m_anchor, m_caret);
    const TextPos selEnd = std::max(m_anchor, m_caret);
    const bool selected = hasSelection() && row >= selStart.line && row <= selEnd.line;
    const auto lineEnd =
        std::find_if(laid.stretches.begin(), laid.stretches.end(), [](const auto &s) { return s->end; });
    if (selected && row < selEnd.line && laid.complete && lineEnd != laid.stretches.end()) {
        // The selection goes on into the next line: mark the rest of this row.
        const Stretch &end = **lineEnd;
        if (end.layout.lineCount() > 0) {
            const QTextLine last = end.layout.lineAt(end.layout.lineCount() - 1);
            const qreal x = origin.x() + last.cursorToX(int(end.text.size()));
            painter.fillRect(
                QRectF(x, last.y(), std::max<qreal>(m_charWidth / 2, viewport()->width() - x), m_lineHeight),
                palette().brush(QPalette::Highlight));
        }
    }

    // The rules' marks rule after rule, each over those before; then the text; then "Highlight all" and the
    // selection, each on its own background in its own colour, over what was there. Text is drawn whole
    // each time, clipped to where it shows: three passes over what is seen, however many marks there are.
    // On one long row with right-to-left runs each mark costs a pass over the row's runs: few are painted.
    const bool uncut = !m_wordWrap && laid.shape != Shape::LeftToRight
        && std::any_of(laid.stretches.begin(), laid.stretches.end(),
                       [](const auto &s) { return s->text.size() > longLineChars; });
    const qsizetype most = uncut ? wholeLineMarksPainted : laid.text.size();
    // Each rule's area with the colour its text needs there. While every mark's text reads in the line's
    // colour, the marks are filled under the text as before; else each is filled and its text drawn over
    // the line's text, rule after rule, so a later rule still covers an earlier one.
    struct MarkedArea
    {
        QPainterPath area;
        QColor background;
        QColor text;
    };
    std::vector<MarkedArea> markedAreas;
    bool ownTextColour = false;
    if (marks) {
        for (size_t rule = 0; rule < marks->ruleEnds.size(); ++rule) {
            const auto begin = marks->runs.begin() + (rule == 0 ? 0 : marks->ruleEnds[rule - 1]);
            const auto end = marks->runs.begin() + marks->ruleEnds[rule];
            QPainterPath area;
            area.setFillRule(Qt::WindingFill); // rows and pieces meet on whole pixels and may share one
            auto run = std::lower_bound(begin, end, laid.from,
                                        [](const HighlightRules::Run &r, qsizetype c) { return r.to <= c; });
            for (qsizetype n = 0; run != end && run->from < laid.to && n < most; ++run, ++n)
                addColumns(area, laid, run->from, run->to, origin);
            if (area.isEmpty())
                continue;
            const QColor text = markTextColour(qsizetype(rule), begin->colour, ownColour);
            ownTextColour = ownTextColour || text != textColour;
            markedAreas.push_back({ area, QColor::fromRgb(begin->colour), text });
        }
        if (!ownTextColour)
            for (const MarkedArea &area : markedAreas)
                painter.fillPath(area.area, area.background);
    }
    const bool marked = !markedAreas.empty();
    QPainterPath found;
    found.setFillRule(Qt::WindingFill);
    if (highlightingAll()) {
        const auto &matches = foundIn(*laid.painted, laid.text, laid.from, laid.to);
        auto match = std::lower_bound(matches.begin(), matches.end(), laid.from,
                                      [](const std::pair<qint32, qint32> &m, qsizetype c) { return m.second <= c; });
        for (qsizetype n = 0; match != matches.end() && match->first < laid.to && n < most; ++match, ++n)
            addColumns(found, laid, match->first, match->second, origin);
    }
    QPainterPath selection;
    selection.setFillRule(Qt::WindingFill);
    if (selected) {
        const qsizetype from = row == selStart.line ? selStart.column : 0;
        const qsizetype to = row == selEnd.line ? selEnd.column : laid.text.size();
        if (to > from)
            addColumns(selection, laid, from, to, origin);
    }

    if (marked || !found.isEmpty() || !selection.isEmpty()) {
        // With marks the text keeps to the rows' box, as the text layout draws it with format ranges: from
        // the left end of the line, if it is laid out.
        QRectF box = laid.stretches.front()->layout.boundingRect().translated(origin);
        box.setLeft(-1e9);
        for (const auto &stretch : laid.stretches)
            if (laid.shape == Shape::RightToLeft ? stretch->end : stretch->column == 0)
                box.setLeft(stretch->layout.boundingRect().left() + origin.x());
        box.setRight(1e9);
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        drawText(painter, laid, origin);
        painter.restore();
    } else {
        drawText(painter, laid, origin);
    }
    const auto overdraw = [&](const QPainterPath &area, const QBrush &background, const QBrush &foreground) {
        if (area.isEmpty())
            return;
        painter.fillPath(area, background);
        painter.save();
        painter.setClipPath(area, Qt::IntersectClip);
        painter.setPen(QPen(foreground, 0));
        drawText(painter, laid, origin);
        painter.restore();
    };
    if (ownTextColour)
        for (const MarkedArea &area : markedAreas)
            overdraw(area.area, area.background, area.text);
    overdraw(found, QColor::fromRgb(findHighlightColour), QColor(Qt::black));
    overdraw(selection, palette().brush(QPalette::Highlight), palette().brush(QPalette::HighlightedText));
}

void TraceView::paintEvent(QPaintEvent *event)
{
    m_sincePaint.restart();
    ++m_paintSerial;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int height = viewport()->height();
    const qsizetype count = rowCount();
    const QPointF origin(textLeft(), 0);
    // What of a line is seen, in the line's own coordinates, with a little more for glyphs that lean out.
    const qreal left = -origin.x() - 2 * m_charWidth;
    const qreal right = viewport()->width() - origin.x() + 2 * m_charWidth;

    LaidOutLine laid;
    int widest = m_measuredWidth;
    int y = 0;
    for (qsizetype row = topLine(); row < count && y < height && y <= dirty.bottom(); ++row) {
        if (!m_wordWrap) {
            if (y + m_lineHeight > dirty.top()) {
                layOutRow(laid, row, y, left, right, 1);
                widest = std::max(widest, qCeil(laid.naturalWidth));
                drawRow(painter, laid, row, origin, y, m_lineHeight);
            }
            y += m_lineHeight;
            continue;
        }
        layOutRow(laid, row, y, 0, 0, (height - y + m_lineHeight - 1) / m_lineHeight);
        const int lineHeight = laid.complete ? laid.rows * m_lineHeight : height - y;
        if (y + lineHeight > dirty.top())
            drawRow(painter, laid, row, origin, y, lineHeight);
        y += lineHeight;
    }
    if (count == 0 && m_store.size() == 0 && !m_emptyText.isEmpty()) {
        // In the window's own font and text colour: a note to the user, not trace.
        painter.setFont(font());
        painter.setPen(viewport()->palette().color(QPalette::Text));
        const int margin = 2 * textMargin + fontMetrics().horizontalAdvance(QLatin1Char('m'));
        painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
    }
    if (widest > m_measuredWidth) {
        // Lines wider than the estimate widen the scroll range once they have been seen.
        m_measuredWidth = widest;
        if (widest + 2 * textMargin - viewport()->width() > horizontalScrollBar()->maximum())
            scheduleRefresh();
    }
    prunePaintedLines();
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

qint64 TraceView::selectedTextBytes() const
{
    if (!hasSelection())
        return 0;
    const TextPos start = selectionStart();
    const TextPos end = selectionEnd();
    qint64 characters = end.column - start.column + (end.line - start.line); // the line ends
    for (qsizetype line = start.line; line < end.line; ++line)
        characters += rowLength(line);
    return characters * qint64(sizeof(QChar));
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
    const TextPos oldAnchor = m_anchor;
    const TextPos oldCaret = m_caret;
    m_anchor = clamped(fromLine, fromColumn);
    m_caret = clamped(toLine, toColumn);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
    announceCaret(oldAnchor, oldCaret);
}

void TraceView::selectAll()
{
    const qsizetype count = rowCount();
    if (count > 0)
        setSelection(0, 0, count - 1, rowLength(count - 1));
}

void TraceView::copy()
{
    if (!hasSelection())
        return;
    // Three million lines would otherwise be copied two or three times over (the text, the clipboard's
    // encoding of it) before anyone can paste them.
    if (const qint64 bytes = selectedTextBytes(); bytes > clipboardLimitBytes) {
        Q_EMIT copyTooLarge(bytes, selectedLineCount());
        return;
    }
    QGuiApplication::clipboard()->setText(selectedText());
}

TraceView::TextPos TraceView::positionAt(const QPoint &point)
{
    const qsizetype count = rowCount();
    if (count == 0)
        return {};
    const int y = std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1));
    const qreal x = point.x() - textLeft();
    LaidOutLine laid;
    if (!m_wordWrap) {
        const qsizetype line = topLine() + y / m_lineHeight;
        if (line >= count)
            return { count - 1, rowLength(count - 1) };
        layOutRow(laid, line, 0, x, x, 1);
        const Stretch *hit = laid.stretches.front().get();
        return { line, hit->column + (hit->layout.lineCount() > 0 ? hit->layout.lineAt(0).xToCursor(x) : 0) };
    }
    int top = 0;
    for (qsizetype line = topLine(); line < count; ++line) {
        const int rows = wrappedRows(line);
        if (y < top + rows * m_lineHeight) {
            const int row = std::min(rows - 1, (y - top) / m_lineHeight);
            layOutRow(laid, line, top, 0, 0, row + 1);
            const QTextLayout &layout = laid.stretches.front()->layout;
            return { line, layout.lineCount() > row ? layout.lineAt(row).xToCursor(x) : 0 };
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
    const TextPos oldAnchor = m_anchor;
    const TextPos oldCaret = m_caret;
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = position;
    m_caret = position;
    m_selecting = true;
    m_dragPoint = event->position().toPoint();
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
    announceCaret(oldAnchor, oldCaret);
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
    const TextPos oldCaret = m_caret;
    m_caret = positionAt(m_dragPoint);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
    announceCaret(m_anchor, oldCaret);
}

void TraceView::scrollForDrag()
{
    const QRect area = viewport()->rect();
    if (m_dragPoint.y() < area.top())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1 - (area.top() - m_dragPoint.y()) / m_lineHeight);
    else if (m_dragPoint.y() > area.bottom())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1
                                      + (m_dragPoint.y() - area.bottom()) / m_lineHeight);
    if (m_dragPoint.x() < area.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (m_dragPoint.x() > area.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const TextPos oldCaret = m_caret;
    m_caret = positionAt(m_dragPoint);
    m_copyAction->setEnabled(hasSelection());
    viewport()->update();
    announceCaret(m_anchor, oldCaret);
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
    m_copyLineAction = make(tr("Copy &line"), { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C) }, &TraceView::copyLine);
    make(tr("Find Next"), { QKeySequence(Qt::Key_F3) }, [this] { findFromBar(true); });
    make(tr("Find Previous"), { QKeySequence(Qt::SHIFT | Qt::Key_F3) }, [this] { findFromBar(false); });

    // Ctrl+= is Ctrl++ without Shift on keyboards where plus is shifted.
    m_zoomInAction =
        make(tr("Zoom in"), QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal),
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
    m_findBar->setAccessibleName(tr("Find bar"));
    QToolButton *close = barCloseButton(m_findBar, tr("Close (Escape)"));
    close->setAccessibleName(tr("Close the find bar"));
    connect(close, &QToolButton::clicked, this, &TraceView::closeFindBar);
    m_findEdit = barPatternEdit(m_findBar, QStringLiteral("findText"), tr("Find"));
    m_findEdit->setAccessibleName(tr("Find text"));
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] { findFromBar(true); });

    const auto arrowButton = [this](Qt::ArrowType arrow, const QString &tip, bool forward) {
        auto *button = new QToolButton(m_findBar);
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        button->setAccessibleName(forward ? tr("Find next") : tr("Find previous"));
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

    const TraceFinder::Match found =
        TraceFinder::find(shownLines(), TextMatcher(text, cs), from.line, from.column, forward);
    if (!found.found())
        return false;
    m_lastFindWrapped = found.wrapped;
    setSelection(found.row, found.column, found.row, found.column + text.size());
    ensureVisible(m_anchor, m_caret);
    return true;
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

    const int left = qFloor(columnX(from.line, from.column));
    const int right = qCeil(columnX(from.line, from.line == to.line ? to.column : rowLength(from.line)));
    const int natural = qCeil(rowWidth(from.line));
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
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)
               || (event->key() == Qt::Key_End && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)) {
        // End as Ctrl+End: back to the newest line, which follows new lines again; scrolling sideways
        // has Home, the arrows and the scroll bar.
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
    m_contextRow = -1; // the menu closed without "Copy line": its key copies the current line
}

void TraceView::copyLine()
{
    qsizetype row = std::exchange(m_contextRow, -1);
    if (row < 0)
        row = m_caret.line;
    if (row >= rowCount())
        return;
    if (const qint64 bytes = rowLength(row) * qint64(sizeof(QChar)); bytes > clipboardLimitBytes) {
        Q_EMIT copyTooLarge(bytes, 1);
        return;
    }
    QGuiApplication::clipboard()->setText(rowText(row).toString());
}

// --- filter ----------------------------------------------------------------------------------------

void TraceView::createFilterBar()
{
    m_filterBar = new QWidget(this);
    auto *layout = startBar(m_filterBar, QStringLiteral("filterBar"));
    m_filterBar->setAccessibleName(tr("Filter bar"));
    QToolButton *close = barCloseButton(m_filterBar, tr("Show all lines (Escape)"));
    close->setAccessibleName(tr("Close the filter bar"));
    connect(close, &QToolButton::clicked, this, &TraceView::closeFilterBar);
    m_filterEdit = barPatternEdit(m_filterBar, QStringLiteral("filterText"), tr("Filter lines"));
    m_filterEdit->setAccessibleName(tr("Filter pattern"));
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
    // No pattern is always taken; should that change, the bar still closes and the reason is warned of.
    QString error;
    if (m_filter.isActive() && !setFilter({}, &error))
        qWarning("trace view: the filter is not cleared: %s", qPrintable(error));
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
    palette.setColor(QPalette::WindowText,
                     m_filterError.isEmpty() ? this->palette().color(QPalette::WindowText) : QColor(Qt::red));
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
    dropAccessibleIndex();
    m_announcedRows = rowCount();
    m_accessibleRemoved.clear();
    m_accessibleRemovedAny = m_accessibleRemovedTooLong = false;
    if (TraceViewAccessible::isListening()) {
        // Other rows, other offsets: the listener reads afresh.
        QAccessibleTextUpdateEvent event(this, 0, QString(), QString());
        event.setCursorPosition(0);
        TraceViewAccessible::send(&event);
    }
    Q_EMIT viewStateChanged();
    return true;
}

// --- save ------------------------------------------------------------------------------------------

bool TraceView::saveShownLines(const QString &path, QString *error,
                               const std::function<bool(qsizetype, qsizetype)> &progress) const
{
    return TraceSaver::save(shownLines(), path, error, progress);
}

// --- highlights ------------------------------------------------------------------------------------

void TraceView::setHighlightRules(const HighlightRules &rules)
{
    m_highlights = rules;
    ++m_marksGeneration;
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
        m_countMatcher =
            TextMatcher(m_findEdit->text(), m_findCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
        if (m_findEdit->text() != m_foundText || m_findCase->isChecked() != m_foundCase) {
            m_foundText = m_findEdit->text();
            m_foundCase = m_findCase->isChecked();
            ++m_foundGeneration; // the matches kept for painting are of the text before
        }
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
    const qsizetype end = std::min(rowCount(), m_countRow + countRowsPerStep);
    m_matchCount += TraceFinder::countMatches(shownLines(), m_countMatcher, m_countRow, end);
    m_countRow = end;
    if (m_countRow < rowCount()) {
        m_countTimer.start(0);
        return;
    }
    m_countDone = true;
    m_findStatus->setText(m_matchCount == 1 ? tr("1 match") : tr("%L1 matches").arg(m_matchCount));
}

// --- assistive technology --------------------------------------------------------------------------

void TraceView::syncAccessibleIndex() const
{
    // Only the line lengths are read: extending it after a refresh costs the rows that came.
    const qsizetype rows = rowCount();
    for (auto row = qsizetype(m_accessibleStarts.size()); row < rows; ++row) {
        m_accessibleStarts.push_back(m_accessibleEnd);
        m_accessibleEnd += quint64(rowLength(row)) + 1;
    }
}

void TraceView::dropAccessibleIndex() const
{
    std::deque<quint64>().swap(m_accessibleStarts);
    m_accessibleEnd = 0;
}

qint64 TraceView::accessibleLength() const
{
    syncAccessibleIndex();
    if (m_accessibleStarts.empty())
        return 0;
    return qint64(m_accessibleEnd - m_accessibleStarts.front()) - 1;
}

qint64 TraceView::accessibleOffset(const TextPos &position) const
{
    syncAccessibleIndex();
    if (m_accessibleStarts.empty())
        return 0;
    const qsizetype row = std::clamp<qsizetype>(position.line, 0, qsizetype(m_accessibleStarts.size()) - 1);
    return qint64(m_accessibleStarts[size_t(row)] - m_accessibleStarts.front())
        + std::clamp<qsizetype>(position.column, 0, rowLength(row));
}

TraceView::TextPos TraceView::accessiblePosition(qint64 offset) const
{
    const qint64 length = accessibleLength();
    if (m_accessibleStarts.empty())
        return {};
    const quint64 at = m_accessibleStarts.front() + quint64(std::clamp<qint64>(offset, 0, length));
    const auto after = std::upper_bound(m_accessibleStarts.begin(), m_accessibleStarts.end(), at);
    const auto row = qsizetype(after - m_accessibleStarts.begin()) - 1;
    return { row, qsizetype(at - m_accessibleStarts[size_t(row)]) };
}

QString TraceView::accessibleRows(qsizetype first, qsizetype last, qint64 limit, bool fromEnd) const
{
    QString text;
    if (first >= last || limit <= 0)
        return text;
    if (!fromEnd) {
        for (qsizetype row = first; row < last && text.size() < limit; ++row) {
            if (row > first)
                text.append(QLatin1Char('\n'));
            text.append(rowText(row).first(std::min<qsizetype>(rowLength(row), limit - text.size())));
        }
        text.truncate(qsizetype(limit));
        return text;
    }
    // Gathered from the end, each row's tail copied at once: the rows read next may unmap its block.
    QString kept;
    for (qsizetype row = last - 1; row >= first && kept.size() < limit; --row) {
        const QStringView line = rowText(row);
        kept.prepend(line.last(std::min<qsizetype>(line.size(), qsizetype(limit - kept.size()))));
        if (row > first && kept.size() < limit)
            kept.prepend(QLatin1Char('\n'));
    }
    return kept;
}

void TraceView::noteAccessibleRemoval(qsizetype storeLines)
{
    // Called per appended line at a flood with a line limit: one or two rows at a time, and nothing more
    // is looked at once the text is known to be too long for an event.
    for (qsizetype row = 0; row < std::min(m_announcedRows, rowCount()) && storeLine(row) < storeLines; ++row) {
        m_accessibleRemovedAny = true;
        if (m_accessibleRemovedTooLong)
            break; // a line limit lowered under millions of lines: the rest need not be looked at
        if (m_accessibleRemoved.size() + rowLength(row) + 1 > accessibleEventChars) {
            m_accessibleRemovedTooLong = true;
            m_accessibleRemoved.clear();
            continue;
        }
        m_accessibleRemoved.append(rowText(row));
        m_accessibleRemoved.append(QLatin1Char('\n'));
    }
}

void TraceView::announceAccessibleChanges()
{
    if (!TraceViewAccessible::isListening()) {
        // Nobody listens (any more): nothing is held for a listener.
        if (!m_accessibleStarts.empty())
            dropAccessibleIndex();
        m_announcedRows = rowCount();
        return;
    }
    const int caret = int(std::min<qint64>(accessibleOffset(m_caret), INT_MAX));
    if (std::exchange(m_accessibleRemovedAny, false)) {
        QString removed = std::exchange(m_accessibleRemoved, QString());
        if (m_announcedRows == 0)
            removed.chop(1); // no known row followed: its line end was not there
        if (std::exchange(m_accessibleRemovedTooLong, false))
            removed.clear();
        sendRemoved(this, removed, caret);
    }
    const qsizetype rows = rowCount();
    if (rows > m_announcedRows) {
        // One event for every row since the last refresh, however many came.
        QString text = accessibleRows(m_announcedRows, rows, accessibleEventChars, true);
        if (m_announcedRows > 0 && text.size() < accessibleEventChars)
            text.prepend(QLatin1Char('\n'));
        const qint64 position = accessibleLength() - text.size();
        if (position <= INT_MAX) {
            QAccessibleTextInsertEvent event(this, int(position), text);
            event.setCursorPosition(caret);
            TraceViewAccessible::send(&event);
        }
    }
    m_announcedRows = rows;
}

void TraceView::announceCaret(const TextPos &oldAnchor, const TextPos &oldCaret) const
{
    if (!TraceViewAccessible::isListening())
        return;
    if (m_caret != oldCaret) {
        QAccessibleTextCursorEvent event(const_cast<TraceView *>(this),
                                         int(std::min<qint64>(accessibleOffset(m_caret), INT_MAX)));
        TraceViewAccessible::send(&event);
    }
    const bool had = oldAnchor != oldCaret;
    if ((had || hasSelection())
        && (std::min(oldAnchor, oldCaret) != selectionStart() || std::max(oldAnchor, oldCaret) != selectionEnd())) {
        const int start = hasSelection() ? int(std::min<qint64>(accessibleOffset(selectionStart()), INT_MAX)) : -1;
        const int end = hasSelection() ? int(std::min<qint64>(accessibleOffset(selectionEnd()), INT_MAX)) : -1;
        QAccessibleTextSelectionEvent event(const_cast<TraceView *>(this), start, end);
        TraceViewAccessible::send(&event);
    }
}

QRect TraceView::characterRect(const TextPos &position)
{
    const qsizetype row = position.line;
    const qsizetype top = topLine();
    if (row < top || row >= rowCount())
        return {};
    const qsizetype column = std::clamp<qsizetype>(position.column, 0, rowLength(row));
    const int height = viewport()->height();
    if (!m_wordWrap) {
        const int y = int(row - top) * m_lineHeight;
        if (y >= height)
            return {};
        const qreal left = columnX(row, column);
        const qreal right = column < rowLength(row) ? columnX(row, column + 1) : left + m_charWidth;
        const int x = textLeft() + qFloor(std::min(left, right));
        return { x, y, std::max(1, qCeil(std::abs(right - left))), m_lineHeight };
    }
    int y = 0;
    for (qsizetype line = top; line < row; ++line) {
        y += wrappedRows(line) * m_lineHeight;
        if (y >= height)
            return {};
    }
    LaidOutLine laid;
    layOutRow(laid, row, y, 0, 0, (height - y + m_lineHeight - 1) / m_lineHeight);
    const QTextLayout &layout = laid.stretches.front()->layout;
    const QTextLine line = layout.lineForTextPosition(int(column));
    if (!line.isValid() || line.y() >= height)
        return {};
    const qreal left = line.cursorToX(int(column));
    const qreal right =
        column < line.textStart() + line.textLength() ? line.cursorToX(int(column + 1)) : left + m_charWidth;
    return { textLeft() + qFloor(std::min(left, right)), qFloor(line.y()), std::max(1, qCeil(std::abs(right - left))),
             m_lineHeight };
}
