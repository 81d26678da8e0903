#pragma once
// The console's trace display: a read-only view of every trace line since the last clear (or of the
// newest N, see setMaxLines), with selection, copy and a find bar. Lines live in a compact store whose
// text is kept out of the heap; only what is seen of them is laid out and painted, and what the highlight
// rules mark in the lines near the screen is kept, so a repaint matches no line again. UI thread only; not
// thread-safe.
#include "console/HighlightRules.h"
#include "console/ShownTraceLines.h"
#include "console/TraceDisplay.h"
#include "console/TraceFilter.h"
#include "console/TraceLineStore.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPainterPath;
class QTextLayout;

class TraceView : public QAbstractScrollArea, public TraceDisplaySink
{
    Q_OBJECT
public:
    // A place between characters: index among the shown lines (all, or those the filter lets through)
    // and 0-based column in UTF-16 code units.
    struct TextPos
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const TextPos &) const = default;
    };

    explicit TraceView(QWidget *parent = nullptr);
    ~TraceView() override;
    TraceView(const TraceView &) = delete;
    TraceView &operator=(const TraceView &) = delete;

    // Stores the line at the end in amortised O(1); the screen follows at the next refresh.
    void appendTraceLine(const QString &text, const TraceLineStyle &style) override;
    // Asks for the keyboard focus, taken at the next refresh when the window is visible and active, and
    // only from no widget or one the user does not type into: never from a field or text area (the find and
    // filter bars' included), the bars' options, the menu bar, an open menu or a dialog.
    void takeFocus() override;
    // Brings scroll bars and screen up to date with the appended lines now.
    void flushDisplay() override;

    // Removes every line and the selection; the view follows the end again.
    void clear();
    // Drawn in the empty view until the next line arrives (a later clear does not bring it back): how
    // trace gets there. It is no line: nothing selects, copies, saves, filters or finds it. Ignored while
    // the view holds lines.
    void setEmptyText(const QString &text);
    // Empty once the first line has arrived.
    QString emptyText() const { return m_emptyText; }
    // Wraps long lines at the view's width (scrolling then moves by whole lines).
    void setWordWrap(bool on);
    bool wordWrap() const { return m_wordWrap; }
    // Keeps only the newest `lines` lines (0: all), dropping older ones now and as new ones come; the
    // line at the top of the screen stays there while it is kept. Positions (selection, find) count
    // from the oldest line kept.
    void setMaxLines(qsizetype lines);
    qsizetype maxLines() const { return m_maxLines; }
    // Shows the lines in this font family at the zoomed size; a missing family falls back to a fixed-pitch
    // font.
    void setTraceFontFamily(const QString &family);

    // The font size is defaultPointSize moved by the zoom, within [minPointSize, maxPointSize].
    static constexpr int defaultPointSize = 8;
    static constexpr int minPointSize = 6;
    static constexpr int maxPointSize = 48;
    // Points added to defaultPointSize (negative: smaller), clamped to the bounds. The line at the top stays
    // at the top unless the view follows the end or the lines below it no longer fill the screen.
    void setZoom(int points);
    int zoom() const { return m_zoom; }
    int pointSize() const { return defaultPointSize + m_zoom; }
    // Zoom in (Ctrl++, Ctrl+=), out (Ctrl+-) and back to the default size (Ctrl+0), active in the view's
    // window so a menu can carry them too.
    QAction *zoomInAction() const { return m_zoomInAction; }
    QAction *zoomOutAction() const { return m_zoomOutAction; }
    QAction *actualSizeAction() const { return m_actualSizeAction; }

    qsizetype lineCount() const { return m_store.size(); }
    // Text and style of line i as appended (0 <= i < lineCount()).
    QString lineText(qsizetype i) const { return m_store.line(i).toString(); }
    TraceLineStyle lineStyle(qsizetype i) const { return m_store.style(m_store.styleIndex(i)); }
    qsizetype lineLength(qsizetype i) const { return m_store.lineLength(i); }
    // The colour line i is painted in: the palette's text colour for an ordinary line; a special line's
    // colour with its lightness moved as far as needed for a 4.5:1 contrast to the palette's background,
    // following palette changes.
    QColor lineColour(qsizetype i) const;
    // Bytes the line store holds (text blocks, offset index, style indices).
    qsizetype storageBytes() const { return m_store.storageBytes(); }
    // The lines shown: all, or those the filter lets through (row 0 = the oldest shown).
    qsizetype shownLineCount() const { return rowCount(); }
    QString shownLineText(qsizetype row) const { return rowText(row).toString(); }
    // The row at the top of the screen.
    qsizetype topRow() const { return topLine(); }

    // Shows only the lines the pattern lets through, now and as they arrive; an empty pattern shows all.
    // The line at the top stays at the top when it is shown, else the next shown one goes there; the
    // selection is cleared. False with the reason for an invalid expression (nothing changes).
    [[nodiscard]] bool setFilter(const TraceFilter::Pattern &pattern, QString *error);
    const TraceFilter::Pattern &filterPattern() const { return m_filter.pattern(); }
    bool isFiltered() const { return m_filter.isActive(); }

    // Marks what the rules match in the lines painted, over the special-line colours.
    void setHighlightRules(const HighlightRules &rules);
    // The rules as set; their linesMatched() counts the lines this view has matched since.
    const HighlightRules &highlightRules() const { return m_highlights; }
    // With the find bar's "Highlight all": the matches of the find text among the shown lines, -1 while
    // they are being counted (in steps, between events) or when highlighting is off.
    qsizetype matchCount() const { return m_countDone ? m_matchCount : -1; }

    // Writes the shown lines to `path` as UTF-8, each ended by LF, synced to the disk piece by piece;
    // `progress` gets the rows written and the total after each piece and answers false to stop. False
    // with the reason on a write error or when stopped.
    [[nodiscard]] bool saveShownLines(const QString &path, QString *error,
                                      const std::function<bool(qsizetype, qsizetype)> &progress = {}) const;

    // True while new lines scroll the view to the end (the view was at the end).
    bool isFollowingEnd() const { return m_followEnd; }

    // The most text a copy puts on the clipboard, counted as the program holds it: 2 bytes a character
    // (UTF-16), line ends included. A larger copy puts nothing there and emits copyTooLarge instead.
    static constexpr qint64 clipboardLimitBytes = qint64(64) << 20;

    // Assistive technology reads at most this many characters in one request, and a refresh's insert
    // event carries at most the last accessibleEventChars of what arrived (at the offsets they are at).
    static constexpr qint64 accessibleTextChars = qint64(1) << 20;
    static constexpr qint64 accessibleEventChars = 4096;

    bool hasSelection() const;
    // Ends of the selection in text order (equal without a selection).
    TextPos selectionStart() const { return std::min(m_anchor, m_caret); }
    TextPos selectionEnd() const { return std::max(m_anchor, m_caret); }
    // The selected text, lines joined with "\n"; empty without a selection.
    QString selectedText() const;
    // Bytes of the selected text as the program holds it (see clipboardLimitBytes), from the line lengths
    // alone, and the lines it touches; 0 without a selection.
    qint64 selectedTextBytes() const;
    qsizetype selectedLineCount() const { return hasSelection() ? selectionEnd().line - selectionStart().line + 1 : 0; }
    // Selects [fromColumn of fromLine, toColumn of toLine); columns are clamped to the lines.
    void setSelection(qsizetype fromLine, qsizetype fromColumn, qsizetype toLine, qsizetype toColumn);
    // Finds the next (or previous) occurrence from the selection, else from the top of the screen,
    // wrapping around the ends; selects it and scrolls it into view. False when there is none.
    bool find(const QString &text, bool forward, bool caseSensitive);
    // Whether the last successful find() had to wrap around an end.
    bool lastFindWrapped() const { return m_lastFindWrapped; }

Q_SIGNALS:
    // The text storage had a problem the user should hear of (once per view); emitted after the line
    // that met it is stored.
    void storageProblem(const QString &message);
    // The zoom changed (by key, wheel, menu or setZoom).
    void zoomChanged(int points);
    // The lines shown (lineCount, shownLineCount, isFiltered) or isFollowingEnd may have changed; while lines
    // arrive at most once per screen refresh, so a listener may read the counts every time.
    void viewStateChanged();
    // A copy of `bytes` of text in `lines` lines (more than clipboardLimitBytes) was asked for: the clipboard
    // was left as it was, so that the listener can offer to save the lines instead.
    void copyTooLarge(qint64 bytes, qsizetype lines);

public Q_SLOTS:
    // Puts the selection on the clipboard (nothing without a selection; see clipboardLimitBytes).
    void copy();
    void selectAll();
    // Shows the find bar with the selected text (if on one line) and focuses its input.
    void openFindBar();
    void closeFindBar();
    // Shows the filter bar and focuses its pattern; closing it shows every line again.
    void openFilterBar();
    void closeFilterBar();
    // Puts the whole line of the caret (or of the clicked point) on the clipboard (see clipboardLimitBytes).
    void copyLine();
    void zoomIn() { setZoom(m_zoom + 1); }
    void zoomOut() { setZoom(m_zoom - 1); }
    void resetZoom() { setZoom(0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void createActions();
    void createFindBar();
    void layoutFindBar();
    void findFromBar(bool forward);
    void createFilterBar();
    void restartMatchCount();
    void countMatchesStep();
    bool highlightingAll() const;
    void applyFilterFromBar();
    void updateFilterStatus();
    void layoutBars();

    qsizetype rowCount() const { return m_filter.isActive() ? qsizetype(m_shown.size()) : m_store.size(); }
    qsizetype storeLine(qsizetype row) const
    {
        return m_filter.isActive() ? qsizetype(m_shown[size_t(row)] - m_dropped) : row;
    }
    // The shown lines, for the finder and the saver.
    ShownTraceLines shownLines() const
    {
        return m_filter.isActive() ? ShownTraceLines(m_store, m_shown, m_dropped) : ShownTraceLines(m_store);
    }
    QStringView rowText(qsizetype row) const { return m_store.line(storeLine(row)); }
    qsizetype rowLength(qsizetype row) const { return m_store.lineLength(storeLine(row)); }
    int rowStyle(qsizetype row) const { return m_store.styleIndex(storeLine(row)); }

    // How a line may be laid out. LeftToRight: nothing right to left in it, so pieces of it laid out alone
    // sit side by side as in the whole line, and columns map to x in order. MixedLeftToRight: right-to-left
    // runs in a line that starts left to right; pieces are cut only between two strong left-to-right
    // characters, where no reordering crosses. RightToLeft: a line that starts right to left, without
    // tabs; pieces are cut only at a space between two strong right-to-left characters and sit from right
    // to left. Whole: it holds bidirectional control characters, or starts right to left and holds a tab;
    // it is laid out whole.
    enum class Shape : qint8 { Unknown, LeftToRight, MixedLeftToRight, RightToLeft, Whole };
    static Shape shapeOf(QStringView text);
    // The paragraph direction each stretch of a line is laid out in (the whole line's, wherever the
    // stretch starts; a line laid out whole finds its own), and which cuts pieceEnd may make in it.
    static Qt::LayoutDirection directionOf(Shape shape);
    static Qt::LayoutDirection cutsOf(Shape shape);

    // What painting keeps of a line near the screen (by its number since the last clear), so that a
    // repaint neither matches nor measures the line again.
    struct PaintedLine
    {
        quint64 used = 0;            // the paint that used it last
        quint64 marksGeneration = 0; // of the rules `marks` were made with; 0: none
        HighlightRules::LineMarks marks;
        quint64 foundGeneration = 0; // of the "Highlight all" text `found` was made with; 0: none
        qsizetype foundFrom = 0;     // the columns whose matches `found` keeps
        qsizetype foundTo = 0;
        std::vector<std::pair<qint32, qint32>> found; // "Highlight all" matches, touching ones merged
        Shape shape = Shape::Unknown;
        quint64 piecesGeneration = 0;   // of the font the pieces were measured in; 0: none
        std::vector<qint32> pieceStart; // without word wrap: the first column of each piece, then the length
        std::vector<qreal> pieceLeft;   // where each piece is seen to start, then the line's natural width
        std::vector<qreal> pieceRight;  // and end
        qsizetype bytes() const;
    };
    // What of a line is laid out for painting or a hit test: one or more stretches of it, each a text
    // layout of consecutive columns.
    struct LaidOutLine;
    struct Stretch;

    PaintedLine &paintedLine(qsizetype row);
    void prunePaintedLines();
    Shape lineShape(PaintedLine &painted, QStringView text) const;
    void measurePieces(PaintedLine &painted, QStringView text, int styleIndex);
    // Lays out what of `row` is seen: without word wrap the pieces that cover x from `left` to `right`
    // (line coordinates; the whole line unless it is long), with word wrap the first `rows` rows at `y`.
    void layOutRow(LaidOutLine &laid, qsizetype row, int y, qreal left, qreal right, int rows);
    void layOutStretch(Stretch &stretch, QStringView text, qsizetype from, qsizetype to, int styleIndex, qreal x, int y,
                       int rows, Shape shape);
    const HighlightRules::LineMarks &marksOf(PaintedLine &painted, QStringView text, qsizetype from, qsizetype to);
    const std::vector<std::pair<qint32, qint32>> &foundIn(PaintedLine &painted, QStringView text, qsizetype from,
                                                          qsizetype to);
    void drawRow(QPainter &painter, const LaidOutLine &laid, qsizetype row, const QPointF &origin, int y, int height);
    static void addColumns(QPainterPath &area, const LaidOutLine &laid, qsizetype from, qsizetype to,
                           const QPointF &origin);
    static void drawText(QPainter &painter, const LaidOutLine &laid, const QPointF &origin);
    // Without word wrap: the x of `column` in `row`, and the row's natural width.
    qreal columnX(qsizetype row, qsizetype column);
    qreal rowWidth(qsizetype row);

    void applyFont(const QFont &font);
    const QFont &fontForStyle(int styleIndex);
    QColor colourForStyle(int styleIndex) const;
    // The text colour on a mark of rule `rule` (its chosen colour, else the line's own) made readable on
    // the mark's colour.
    QColor markTextColour(qsizetype rule, quint32 mark, const QColor &ownColour) const;
    void scheduleRefresh();
    void refreshNow();
    bool mayTakeFocus() const;
    void takeWantedFocus();
    void syncScrollBars();
    void invalidateWrapCache();
    void dropOldestLines(qsizetype count);

    // What assistive technology reads: the shown rows joined by "\n", offsets in UTF-16 code units.
    friend class TraceViewAccessible;
    void syncAccessibleIndex() const;
    void dropAccessibleIndex() const;
    qint64 accessibleLength() const;
    qint64 accessibleOffset(const TextPos &position) const;
    TextPos accessiblePosition(qint64 offset) const;
    // Rows [first, last) joined by "\n", at most `limit` characters from the start (or the end).
    QString accessibleRows(qsizetype first, qsizetype last, qint64 limit, bool fromEnd) const;
    // Where the character at `position` is on the screen, in viewport coordinates; empty when not seen.
    QRect characterRect(const TextPos &position);
    // The dropped rows the listener knew of, before they go.
    void noteAccessibleRemoval(qsizetype storeLines);
    // The rows that arrived or went since the last refresh, as one event each.
    void announceAccessibleChanges();
    void announceCaret(const TextPos &oldAnchor, const TextPos &oldCaret) const;

    int rowsPerPage() const;
    qsizetype topLine() const;
    int wrapWidth() const;
    int textLeft() const;
    // Lays out line i for painting and hit tests; `text` keeps the laid-out characters alive.
    void layoutLine(QTextLayout &layout, QString &text, qsizetype line, int y);
    int wrappedRows(qsizetype line);
    qsizetype tailLinesThatFit();
    TextPos positionAt(const QPoint &viewportPoint);
    void ensureVisible(const TextPos &from, const TextPos &to);
    void scrollForDrag();

    TraceLineStore m_store;
    TraceFilter m_filter;
    // While filtered: the shown lines as numbers counted since the last clear (store index + m_dropped),
    // so dropping old lines only takes entries off the front.
    std::deque<qint64> m_shown;
    qint64 m_dropped = 0; // lines dropped from the front since the last clear
    qsizetype m_maxLines = 0;
    QFont m_font;
    int m_zoom = 0;
    int m_wheelZoom = 0;                              // wheel turn not yet a whole step
    std::vector<QFont> m_styleFonts;                  // by style index; filled on first use
    mutable std::vector<QColor> m_styleColours;       // by style index, for the current palette; filled on first use
    mutable QHash<quint64, QColor> m_markTextColours; // (wanted text colour, mark colour) -> readable text colour
    int m_lineHeight = 1;
    qreal m_charWidth = 1;
    int m_measuredWidth = 0; // widest line painted so far
    bool m_wordWrap = false;
    bool m_followEnd = true;
    bool m_pending = false;     // lines appended since the last refresh
    bool m_focusWanted = false; // a line asked for the focus since the last refresh
    bool m_appending = false;   // scroll bars move because lines were appended
    bool m_syncing = false;
    bool m_resync = false;
    QTimer m_refreshTimer;
    QString m_emptyText;
    QElapsedTimer m_sincePaint;
    QHash<qsizetype, int> m_wrapRows;          // line -> rows at the current wrap width
    QHash<qint64, PaintedLine> m_paintedLines; // by line number since the last clear
    qsizetype m_paintedBytes = 0;              // held by m_paintedLines' marks, matches and pieces
    quint64 m_paintSerial = 1;
    quint64 m_marksGeneration = 1;
    quint64 m_foundGeneration = 1;
    quint64 m_fontGeneration = 1;
    QString m_foundText; // what "Highlight all" marked when m_foundGeneration was counted
    bool m_foundCase = false;

    // Absolute start of each shown row in the accessible text (the front's own start is offset 0) and
    // of the next row: built on the first question of an assistive technology, extended as rows come, and
    // dropped when none listens.
    mutable std::deque<quint64> m_accessibleStarts;
    mutable quint64 m_accessibleEnd = 0;
    qsizetype m_announcedRows = 0; // shown rows the last insert event covered
    QString m_accessibleRemoved;   // the known rows dropped since, each with its "\n"
    bool m_accessibleRemovedAny = false;
    bool m_accessibleRemovedTooLong = false;

    TextPos m_anchor;
    TextPos m_caret;
    bool m_selecting = false;
    QPoint m_dragPoint;
    QTimer m_dragScrollTimer;

    QAction *m_copyAction = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_findAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_actualSizeAction = nullptr;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findEdit = nullptr;
    QCheckBox *m_findCase = nullptr;
    QLabel *m_findStatus = nullptr;
    bool m_lastFindWrapped = false;
    QAction *m_copyLineAction = nullptr;
    qsizetype m_contextRow = -1; // the row the context menu opened on
    QWidget *m_filterBar = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    QCheckBox *m_filterExpression = nullptr;
    QCheckBox *m_filterCase = nullptr;
    QCheckBox *m_filterExclude = nullptr;
    QLabel *m_filterStatus = nullptr;
    QString m_filterError;
    QTimer m_filterTimer; // applies the pattern shortly after the user stops typing
    HighlightRules m_highlights;
    QCheckBox *m_findHighlightAll = nullptr;
    TextMatcher m_countMatcher;
    QTimer m_countTimer;
    qsizetype m_countRow = 0; // next row to count
    qsizetype m_matchCount = 0;
    bool m_countDone = false;
};
