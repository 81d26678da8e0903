// The trace view: what it keeps, how it scrolls, selects, copies, finds and paints.
#include "support/TestMain.h"

#include "console/widgets/ReadableColour.h"
#include "console/widgets/TraceView.h"
#include "framework/ZenqTraceConstants.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

// Exercises TraceView through its public calls, its child find and filter bars (looked up by
// object name), key, mouse and wheel events, and pixels grabbed from its viewport. The macro
// registers TraceLineStyle as a metatype so QTest data columns can carry it. Helpers in the
// anonymous namespace build a shown view of fixed size, numbered or periodic lines, palettes, a
// highlight rule set and a paint device that only counts drawn characters, and measure colours and
// contrast in grabbed images. Each test builds its own view; the application palette, which one
// test changes and restores with a scope guard, and the clipboard are the only shared state.
// Appended lines must be flushed, or left to the view's own refresh, before scroll ranges or
// pixels reflect them.
Q_DECLARE_METATYPE(TraceLineStyle)

namespace {

// Default-constructed style: the read-back test expects such a line to come back with special
// false, and every helper that fills a view uses it.
const TraceLineStyle ordinary;
// Special styles taken from the first and sixth entries of the marker colour and style tables; the
// read-back test stores them next to each other so a wrong style slot shows.
const TraceLineStyle errorStyle { true, TRACESPECCOLORS_[0], TRACESPECSTYLE_[0] };
const TraceLineStyle obsoleteStyle { true, TRACESPECCOLORS_[5], TRACESPECSTYLE_[5] };

// A shown view of a fixed size, so rows per page and scroll ranges are known.
std::unique_ptr<TraceView> shownView(const QStringList &lines = {}, QSize size = QSize(400, 200))
{
    // Sized and shown before any line is added, so the viewport height, and with it the rows per
    // page and the scroll ranges the tests assert, are fixed when the lines arrive.
    auto view = std::make_unique<TraceView>();
    view->resize(size);
    view->show();
    // Waiting for exposure lets later grabs and geometry reads see a laid-out viewport; a failure
    // only warns, so the test's own checks say what went wrong.
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("trace view not exposed");
    // Appended lines reach the scroll bars and the screen only after a flush (or the view's own
    // refresh), so the helper flushes once after all of them.
    for (const QString &line : lines)
        view->appendTraceLine(line, ordinary);
    view->flushDisplay();
    return view;
}

QStringList numberedLines(int count, int width = 0)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1 ").arg(i).leftJustified(width, QLatin1Char('x'));
    return lines;
}

// The view's line pitch: the font's line spacing rounded up, so a fractional spacing never overlaps lines.
int rowHeight(const TraceView &view)
{
    return qCeil(QFontMetricsF(view.viewport()->font(), view.viewport()).lineSpacing());
}

void turnWheel(TraceView &view, int angleDelta, Qt::KeyboardModifiers modifiers)
{
    // A point inside the viewport, sent straight to the viewport as the window would deliver it;
    // the delta is vertical angle only, where 120 is one notch by Qt's convention, with no pixel
    // delta and no scroll phase.
    const QPointF inside(10, 10);
    QWheelEvent event(inside, view.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, angleDelta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// Base and Text colour the lines; Window and WindowText get the same pair so the frame and bars
// around the text take the scheme as well.
QPalette paletteOf(const QColor &base, const QColor &text)
{
    QPalette palette;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// Three backgrounds for the readability tests: white with black text, a dark grey with light grey
// text, and a middle grey of 0x80 in each channel with black text.
const QPalette lightPalette = paletteOf(Qt::white, Qt::black);
const QPalette darkPalette = paletteOf(QColor(0x1E, 0x1E, 0x1E), QColor(0xDC, 0xDC, 0xDC));
const QPalette midGreyPalette = paletteOf(QColor(0x80, 0x80, 0x80), Qt::black);

// The contrast of the pixel most unlike the background in one row of lines: what the eye gets of the text
// there.
double paintedContrast(const QImage &image, int row, int rowHeight, const QColor &background)
{
    // best starts at 1, so a row with no pixel unlike the background yields 1 and fails the
    // readable threshold.
    double best = 1;
    // Row n covers y from n * rowHeight up to the next row, cut off at the image bottom when the
    // last row is only partly on screen.
    for (int y = row * rowHeight; y < std::min(image.height(), (row + 1) * rowHeight); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// Four lines shared by the selection, find and filter tests. "beta" occurs in three case forms:
// "Beta" at 0:6, "beta" at 1:0, "BETA" at 3:0 and "beta" at 3:9, the positions the find data rows
// expect.
const QStringList findLines {
    QStringLiteral("alpha Beta gamma"),
    QStringLiteral("beta delta"),
    QStringLiteral("nothing here"),
    QStringLiteral("BETA and beta"),
};

// "abc" over and over: with periodicRules() every b is marked, and with "Highlight all" of "c" every c.
QString periodicLine(qsizetype length)
{
    // length / 3 + 1 copies always give at least length characters, then the rest is cut; length 7
    // gives "abcabcab" cut to "abcabca". Column c thus holds 'a', 'b' or 'c' by c % 3, the index
    // the mark test uses into its colour table.
    QString line = QStringLiteral("abc").repeated(length / 3 + 1);
    line.truncate(length);
    return line;
}

// The background periodicRules gives every 'b'; longAndBusyLinesPaintTheirMarks expects it on each
// column with column % 3 == 1.
constexpr QRgb markColour = 0x80C0FF;

HighlightRules periodicRules()
{
    HighlightRules rules;
    // One rule in the field order used by every rule list here: pattern "b", plain text, matching
    // case, markColour, not the whole line. A refused rule set only warns, and the mark checks
    // then fail on colour.
    if (!rules.setRules({ { QStringLiteral("b"), false, true, markColour, false } }, nullptr))
        qWarning("rules refused");
    return rules;
}

// The colour most pixels of `cell` have: a character cell's background, whatever its glyph.
QColor cellColour(const QImage &image, const QRect &cell)
{
    // Alpha is forced to full so pixels that differ only in alpha count as one colour.
    QHash<QRgb, int> seen;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            ++seen[image.pixel(x, y) | 0xFF000000];
    // The most frequent colour wins; an empty cell leaves most at 0, which fromRgb turns into
    // opaque black, and a tie goes to whichever colour the hash yields first.
    QRgb most = 0;
    int count = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    }
    return QColor::fromRgb(most);
}

// A paint device that keeps nothing but the number of characters of the text drawn on it.
class TextCounter final : public QPaintDevice
{
public:
    // Every metric comes from the size given here or from the fixed values below, so a render into
    // it does not depend on the screen the test runs on.
    explicit TextCounter(QSize size) : m_size(size) {}
    // QPainter draws through this engine; paintEngine is const, hence the mutable member.
    QPaintEngine *paintEngine() const override { return &m_engine; }
    qsizetype characters() const { return m_engine.characters; }

protected:
    // Fixed 96 dpi, depth 32 and pixel ratio 1 keep text metrics for the render independent of the
    // display; other metrics fall back to QPaintDevice.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the ratio times QPaintDevice's fixed scale factor; with ratio 1
            // it is that factor itself.
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    // Claims every feature so QPainter hands all drawing to it directly; it draws nothing and only
    // adds the UTF-16 length of each text item's string to characters.
    class Engine final : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { characters += item.text().size(); }
        Type type() const override { return User; }
        // Grows across every render into the owning device, so each measurement uses a fresh
        // TextCounter.
        qsizetype characters = 0;
    };
    mutable Engine m_engine;
    QSize m_size;
};

} // namespace

// Each private slot is a QTest case; a slot named X_data adds rows, and QTest runs X once per row,
// reading its columns with QFETCH.
class TraceViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows cover plain, special and special-without-colour styles, and texts that are empty or
    // hold a line feed, tab, NUL, umlauts, the euro sign and a character beyond the BMP stored as
    // a surrogate pair.
    void linesAndStylesReadBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TraceLineStyle>("style");
        QTest::newRow("ordinary") << QStringLiteral("12:00:00.000 plain line") << ordinary;
        QTest::newRow("error marker style") << QStringLiteral("failed") << errorStyle;
        QTest::newRow("struck out") << QStringLiteral("old") << obsoleteStyle;
        QTest::newRow("special without colour or style is still special")
            << QStringLiteral("x") << TraceLineStyle { true, 0, 0 };
        // QCOMPARE on QString treats null and empty alike, so this row only needs the stored line
        // to be empty.
        QTest::newRow("empty") << QString() << ordinary;
        // The line feed stays inside one stored line; appendTraceLine does not split on it, which
        // the count of 3 confirms.
        QTest::newRow("lone LF, tab and NUL kept") << QStringLiteral("a\nb\tc") + QChar(0) << ordinary;
        QTest::newRow("non-BMP and umlauts") << QStringLiteral("äöü € \U0001F600") << errorStyle;
    }
    void linesAndStylesReadBack()
    {
        QFETCH(QString, text);
        QFETCH(TraceLineStyle, style);
        // Never shown or flushed: lineText, lineStyle and lineCount read the store directly.
        TraceView view;
        // Surrounded by other lines and styles, so a wrong index or style slot shows.
        view.appendTraceLine(QStringLiteral("before"), obsoleteStyle);
        view.appendTraceLine(text, style);
        view.appendTraceLine(QStringLiteral("after"), ordinary);
        QCOMPARE(view.lineCount(), 3);
        QCOMPARE(view.lineText(1), text);
        QCOMPARE(view.lineStyle(1).special, style.special);
        QCOMPARE(view.lineStyle(1).color, style.color);
        QCOMPARE(view.lineStyle(1).fontStyle, style.fontStyle);
        QCOMPARE(view.lineText(0), QStringLiteral("before"));
        QCOMPARE(view.lineStyle(0).color, obsoleteStyle.color);
        QVERIFY(!view.lineStyle(2).special);
    }

    void manyLinesThenClear()
    {
        auto view = shownView();
        // 200,000 lines with every 20th special: 123460 is a multiple of 20 and 123457 is not,
        // which the two style checks rely on.
        const int count = 200000;
        for (int i = 0; i < count; ++i)
            view->appendTraceLine(QStringLiteral("trace line number %1").arg(i), i % 20 == 0 ? errorStyle : ordinary);
        view->flushDisplay();
        QCOMPARE(view->lineCount(), count);
        QCOMPARE(view->lineText(0), QStringLiteral("trace line number 0"));
        QCOMPARE(view->lineText(123457), QStringLiteral("trace line number 123457"));
        QCOMPARE(view->lineText(count - 1), QStringLiteral("trace line number %1").arg(count - 1));
        QVERIFY(view->lineStyle(123460).special);
        QVERIFY(!view->lineStyle(123457).special);
        // The vertical range is counted in lines, so its maximum is the line count less about one
        // page.
        QVERIFY(view->verticalScrollBar()->maximum() > count - 100);
        // A selection made before clear, so the check after it shows clear drops the selection.
        view->setSelection(5, 0, 7, 3);

        view->clear();
        QCOMPARE(view->lineCount(), 0);
        QVERIFY(!view->hasSelection());
        // After clear the store itself must shrink below 4096 bytes, not merely report zero lines;
        // on failure the message gives the byte count.
        QVERIFY2(view->storageBytes() < 4096, qPrintable(QString::number(view->storageBytes())));
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

        // The first line after clear lands at index 0 with its own style, and the viewport still
        // paints.
        view->appendTraceLine(QStringLiteral("after clear"), obsoleteStyle);
        view->flushDisplay();
        QCOMPARE(view->lineCount(), 1);
        QCOMPARE(view->lineText(0), QStringLiteral("after clear"));
        QCOMPARE(view->lineStyle(0).fontStyle, obsoleteStyle.fontStyle);
        QVERIFY(!view->viewport()->grab().isNull());
    }

    void selectedText_data()
    {
        QTest::addColumn<int>("fromLine");
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("toLine");
        QTest::addColumn<int>("toColumn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside one line") << 0 << 2 << 0 << 5 << "pha";
        QTest::newRow("across lines, partial ends") << 0 << 6 << 2 << 4 << "Beta gamma\nbeta delta\nnoth";
        QTest::newRow("backwards drag gives the same text") << 2 << 4 << 0 << 6 << "Beta gamma\nbeta delta\nnoth";
        // From column 16, the end of "alpha Beta gamma", to column 0 of the next line: only the
        // line break.
        QTest::newRow("line end to next line start") << 0 << 16 << 1 << 0 << "\n";
        // "beta delta" is 10 characters, so column 500 is clamped to 10 and the text is columns 5
        // to 10.
        QTest::newRow("columns beyond the line are clamped") << 1 << 5 << 1 << 500 << "delta";
        // Start and end at the same point select nothing.
        QTest::newRow("empty range is no selection") << 1 << 3 << 1 << 3 << "";
    }
    void selectedText()
    {
        QFETCH(int, fromLine);
        QFETCH(int, fromColumn);
        QFETCH(int, toLine);
        QFETCH(int, toColumn);
        QFETCH(QString, expected);
        TraceView view;
        for (const QString &line : findLines)
            view.appendTraceLine(line, ordinary);
        // setSelection takes its two ends in either order; the backwards row shows they are put in
        // order before use.
        view.setSelection(fromLine, fromColumn, toLine, toColumn);
        QCOMPARE(view.selectedText(), expected);
        QCOMPARE(view.hasSelection(), !expected.isEmpty());
        // What a copy would hold is known without building the text.
        QCOMPARE(view.selectedTextBytes(), qint64(expected.size()) * 2);
        // The line count is the line breaks plus one, or 0 with no selection: the across-lines row
        // has two breaks, so 3 lines, and 26 UTF-16 units, so 52 bytes.
        QCOMPARE(view.selectedLineCount(), expected.isEmpty() ? 0 : expected.count(QLatin1Char('\n')) + 1);
    }

    void mouseSelectionAcrossLinesIsCopied()
    {
        auto view = shownView({ QStringLiteral("first"), QStringLiteral("second line"), QStringLiteral("third"),
                                QStringLiteral("fourth") });
        // The window must be active and the view focused for key clicks to reach the view's Ctrl+C
        // and Ctrl+A handling.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        QWidget *viewport = view->viewport();
        const int row = rowHeight(*view);
        // From the left edge of the second row to far right of the fourth: whole lines 1 to 3.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(0, row + row / 2));
        // Points at row centres, y = n * row + row / 2, stay inside their row whatever the pitch;
        // the middle move passes over the third line as a real drag would.
        QTest::mouseMove(viewport, QPoint(viewport->width() / 2, 2 * row + row / 2));
        QTest::mouseMove(viewport, QPoint(viewport->width() - 1, 3 * row + row / 2));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 1, 3 * row + row / 2));
        QCOMPARE(view->selectedText(), QStringLiteral("second line\nthird\nfourth"));

        // Cleared first so the comparison shows what Ctrl+C wrote and not an earlier copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second line\nthird\nfourth"));

        // Ctrl+A selects every line; the copy joins them with "\n" and puts none after the last.
        QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond line\nthird\nfourth"));

        // A double click selects the word under the mouse.
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(view->viewport()->width() - 1, row + row / 2));
        // The double click is right of the end of "second line", so the word chosen is the row's
        // last one.
        QCOMPARE(view->selectedText(), QStringLiteral("line"));
    }

    void find_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<int>("fromLine"); // selection to search from; -1: none (from the screen's top)
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("foundLine"); // -1: not found
        QTest::addColumn<int>("foundColumn");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("first match ignoring case") << "beta" << true << false << -1 << 0 << 0 << 6 << false;
        QTest::newRow("first match with case") << "beta" << true << true << -1 << 0 << 1 << 0 << false;
        QTest::newRow("next with case skips BETA") << "beta" << true << true << 1 << 0 << 3 << 9 << false;
        QTest::newRow("next ignoring case finds BETA") << "beta" << true << false << 1 << 0 << 3 << 0 << false;
        // The selection covers "BETA" at 3:0; the next hit, on the same line past it, is "beta" at
        // 3:9.
        QTest::newRow("same line, behind the selection") << "beta" << true << false << 3 << 0 << 3 << 9 << false;
        // Nothing follows the selection at 3:9, so the search goes round to the top, finds 1:0 and
        // reports the wrap.
        QTest::newRow("forward past the end wraps") << "beta" << true << true << 3 << 9 << 1 << 0 << true;
        // Backwards from 3:9 the previous hit is on the same line at 3:0.
        QTest::newRow("previous on the same line") << "beta" << false << false << 3 << 9 << 3 << 0 << false;
        QTest::newRow("previous from column 0 goes up") << "beta" << false << false << 3 << 0 << 1 << 0 << false;
        QTest::newRow("previous with case from column 0 wraps") << "beta" << false << true << 1 << 0 << 3 << 9 << true;
        // Backwards from 0:6 there is nothing above, so the search goes round to the last hit,
        // 3:9.
        QTest::newRow("backward past the top wraps") << "beta" << false << false << 0 << 6 << 3 << 9 << true;
        QTest::newRow("the only match is found again after wrapping")
            << "Beta" << true << true << 0 << 6 << 0 << 6 << true;
        QTest::newRow("absent") << "zeta" << true << false << 1 << 0 << -1 << 0 << false;
        QTest::newRow("absent with case") << "BETA AND" << false << true << 1 << 0 << -1 << 0 << false;
    }
    void find()
    {
        QFETCH(QString, text);
        QFETCH(bool, forward);
        QFETCH(bool, caseSensitive);
        QFETCH(int, fromLine);
        QFETCH(int, fromColumn);
        QFETCH(int, foundLine);
        QFETCH(int, foundColumn);
        QFETCH(bool, wrapped);
        auto view = shownView(findLines);
        // A four-character selection at the given start; every text that is found here is four
        // characters long, so a found selection covers exactly one match.
        if (fromLine >= 0)
            view->setSelection(fromLine, fromColumn, fromLine, fromColumn + 4);
        const bool found = view->find(text, forward, caseSensitive);
        QCOMPARE(found, foundLine >= 0);
        if (!found) {
            // The selection stays where it was.
            QCOMPARE(view->selectionStart().line, qsizetype(std::max(fromLine, 0)));
            return;
        }
        QCOMPARE(view->selectionStart().line, qsizetype(foundLine));
        QCOMPARE(view->selectionStart().column, qsizetype(foundColumn));
        // Compared without case because a match found ignoring case may differ in case from the
        // query.
        QCOMPARE(view->selectedText().compare(text, Qt::CaseInsensitive), 0);
        QCOMPARE(view->lastFindWrapped(), wrapped);
    }

    void foundTextIsScrolledIntoView_data()
    {
        QTest::addColumn<bool>("wordWrap");
        QTest::newRow("no wrap") << false;
        QTest::newRow("word wrap") << true;
    }
    void foundTextIsScrolledIntoView()
    {
        QFETCH(bool, wordWrap);
        QStringList lines = numberedLines(2000, 60);
        lines[1500] = QString(600, QLatin1Char('y')) + QStringLiteral("needle");
        auto view = shownView(lines);
        view->setWordWrap(wordWrap);
        // Start at the top so the find must scroll about 1500 lines down.
        view->verticalScrollBar()->setValue(0);
        QVERIFY(view->find(QStringLiteral("needle"), true, true));
        QCOMPARE(view->selectionStart().line, 1500);
        const int top = view->verticalScrollBar()->value();
        QVERIFY2(top <= 1500 && top > 1500 - view->viewport()->height() / rowHeight(*view),
                 qPrintable(QString::number(top)));
        if (!wordWrap)
            QVERIFY(view->horizontalScrollBar()->value() > 0);

        // And back up, past the top of the screen.
        QVERIFY(view->find(QStringLiteral("line 3 "), false, true));
        QCOMPARE(view->selectionStart().line, 3);
        QVERIFY(view->verticalScrollBar()->value() <= 3);
    }

    void findBarWithKeys()
    {
        auto view = shownView(findLines);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        // The bar and its parts are found by the object names the view gives its child widgets.
        auto *bar = view->findChild<QWidget *>(QStringLiteral("findBar"));
        auto *edit = view->findChild<QLineEdit *>(QStringLiteral("findText"));
        auto *matchCase = view->findChild<QCheckBox *>(QStringLiteral("findMatchCase"));
        auto *status = view->findChild<QLabel *>(QStringLiteral("findStatus"));
        QVERIFY(bar && edit && matchCase && status);
        // The find bar starts hidden.
        QVERIFY(!bar->isVisible());
        // The viewport height before the bar opens, to check the view gets its full height back
        // when the bar closes.
        const int fullHeight = view->viewport()->height();

        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QVERIFY(edit->hasFocus());
        // The bar takes its room from the viewport, it does not cover lines.
        QVERIFY(view->viewport()->geometry().bottom() < bar->geometry().top());

        // With case "beta" is only at 1:0 and 3:9, so the steps below alternate between those two,
        // wrapping each time they pass an end.
        matchCase->setChecked(true);
        QTest::keyClicks(edit, QStringLiteral("beta"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 1, 0 }));
        // A plain hit leaves the status empty; only a wrap or a miss writes there.
        QVERIFY(status->text().isEmpty());
        // F3 in the field finds the next hit, 3:9; pressed again it goes round to 1:0 and the
        // status tells of the wrap.
        QTest::keyClick(edit, Qt::Key_F3);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 3, 9 }));
        QTest::keyClick(edit, Qt::Key_F3);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 1, 0 }));
        QVERIFY(!status->text().isEmpty()); // wrapped around
        // Shift+F3 and Shift+Return both step backwards, each going round past the top in turn.
        QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 3, 9 }));
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 1, 0 }));

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("zeta"));
        QTest::keyClick(edit, Qt::Key_Return);
        // A miss writes "Not found" in the status.
        QCOMPARE(status->text(), QStringLiteral("Not found"));

        // Escape hides the bar, returns the focus to the view and gives the viewport its full
        // height back.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QVERIFY(view->hasFocus());
        QCOMPARE(view->viewport()->height(), fullHeight);

        // F3 in the view searches again for the last text without opening the bar.
        edit->setText(QStringLiteral("delta"));
        QTest::keyClick(view.get(), Qt::Key_F3);
        // From the selection 1:0 to 1:4 ("beta") the next "delta" is at 1:5; the text comes from
        // the field even though it was set, not typed.
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 1, 5 }));
        QVERIFY(!bar->isVisible());
    }

    void followsTheEndOnlyWhenAtTheEnd()
    {
        // 1000 lines in a 200-pixel view; a freshly shown view sits at the end of its range.
        auto view = shownView(numberedLines(1000));
        QScrollBar *vertical = view->verticalScrollBar();
        QVERIFY(vertical->maximum() > 900);
        QCOMPARE(vertical->value(), vertical->maximum());

        // Moving off the end stops following; the range then grows by exactly one per new line
        // while the top line stays at 10.
        vertical->setValue(10);
        QVERIFY(!view->isFollowingEnd());
        const int oldMaximum = vertical->maximum();
        for (const QString &line : numberedLines(100))
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        QCOMPARE(vertical->maximum(), oldMaximum + 100);
        QCOMPARE(vertical->value(), 10);

        // Ctrl+End goes to the end and resumes following.
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(view->isFollowingEnd());
        view->appendTraceLine(QStringLiteral("newest"), ordinary);
        view->flushDisplay();
        QCOMPARE(vertical->value(), vertical->maximum());
        QCOMPARE(vertical->maximum(), oldMaximum + 101);

        // Lines appended without a flush reach the screen by the view's own refresh.
        view->appendTraceLine(QStringLiteral("unflushed"), ordinary);
        // QTRY_COMPARE keeps running the event loop until the view's own refresh has brought the
        // unflushed line in.
        QTRY_COMPARE(vertical->maximum(), oldMaximum + 102);
        QCOMPARE(vertical->value(), vertical->maximum());

        // Even from the top, clear makes the view follow the end again, so 500 lines added
        // afterwards leave it at the bottom.
        vertical->setValue(0);
        view->clear();
        QVERIFY(view->isFollowingEnd());
        for (const QString &line : numberedLines(500))
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        QCOMPARE(vertical->value(), vertical->maximum());
    }

    void keepsExactlyTheLastLines_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("limitAfterTheLines");
        QTest::newRow("fewer lines than the limit") << 50 << 30 << false;
        QTest::newRow("as many as the limit") << 50 << 50 << false;
        QTest::newRow("more than the limit, one by one") << 50 << 20000 << false;
        QTest::newRow("limit of one") << 1 << 300 << false;
        // A limit lowered after the lines are in trims the older ones at once.
        QTest::newRow("limit set when the lines are there") << 50 << 20000 << true;
    }
    void keepsExactlyTheLastLines()
    {
        QFETCH(int, limit);
        QFETCH(int, lines);
        QFETCH(bool, limitAfterTheLines);
        auto view = shownView();
        if (!limitAfterTheLines)
            view->setMaxLines(limit);
        const QStringList all = numberedLines(lines);
        for (const QString &line : all)
            view->appendTraceLine(line, ordinary);
        if (limitAfterTheLines)
            view->setMaxLines(limit);
        view->flushDisplay();
        const int kept = std::min(limit, lines);
        QCOMPARE(view->lineCount(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(view->lineText(i), all.at(lines - kept + i));
        // The view was at the end and trimming keeps it there.
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        // No limit again: new lines are all kept.
        view->setMaxLines(0);
        for (const QString &line : numberedLines(10))
            view->appendTraceLine(line, ordinary);
        // lineCount includes appended lines before any flush.
        QCOMPARE(view->lineCount(), kept + 10);
    }

    void selectionAndFindFollowTheLinesWhenOldOnesGo()
    {
        auto view = shownView(numberedLines(100));
        // A limit equal to the 100 lines present, so each further line drops the oldest.
        view->setMaxLines(100);
        view->setSelection(50, 0, 51, 7); // "line 50 " and "line 51"
        const QString selected = view->selectedText();
        QCOMPARE(selected, QStringLiteral("line 50 \nline 51"));
        const QStringList newer = numberedLines(140).mid(100);
        for (int i = 0; i < 10; ++i)
            view->appendTraceLine(newer.at(i), ordinary);
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 40, 0 }));
        QCOMPARE(view->selectedText(), selected);

        // Find goes on from the selection, in the lines as they are numbered now.
        QVERIFY(view->find(QStringLiteral("line 7"), true, true));
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 60, 0 }));
        QVERIFY(!view->lastFindWrapped());
        QVERIFY(view->find(QStringLiteral("line 109"), true, true));
        QCOMPARE(view->selectionStart().line, 99);
        QVERIFY2(!view->find(QStringLiteral("line 5 "), true, true), "only in dropped lines");

        // A selection whose lines have all gone is gone too.
        view->setSelection(1, 0, 1, 4);
        for (int i = 10; i < 40; ++i)
            view->appendTraceLine(newer.at(i), ordinary);
        QVERIFY(!view->hasSelection());
        QCOMPARE(view->lineText(0), QStringLiteral("line 40 "));
    }

    void lineAtTheTopStaysWhenOlderLinesGo()
    {
        auto view = shownView(numberedLines(1000));
        view->setMaxLines(1000);
        QScrollBar *vertical = view->verticalScrollBar();
        vertical->setValue(500);
        QVERIFY(!view->isFollowingEnd());
        for (const QString &line : numberedLines(1100).mid(1000))
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        QCOMPARE(vertical->value(), 400);
        QCOMPARE(view->lineText(400), QStringLiteral("line 500 "));
        QVERIFY(!view->isFollowingEnd());

        // The top line itself dropped: the view shows the oldest line kept.
        for (const QString &line : numberedLines(1600).mid(1100))
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        QCOMPARE(vertical->value(), 0);
        QCOMPARE(view->lineText(0), QStringLiteral("line 600 "));

        // At the end it follows the end.
        QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
        for (const QString &line : numberedLines(1700).mid(1600))
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        // Once at the end, dropped and added lines leave the view at the end.
        QCOMPARE(vertical->value(), vertical->maximum());
        QVERIFY(view->isFollowingEnd());
    }

    void wordWrapSwitchesKeepLinesAndPosition()
    {
        // 300 lines of 250 characters, wider than the 400-pixel view, so unwrapped there is a
        // horizontal range.
        const QStringList lines = numberedLines(300, 250);
        auto view = shownView(lines);
        QScrollBar *vertical = view->verticalScrollBar();
        const int unwrappedMaximum = vertical->maximum();
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);

        // Wrapping changes only the display: the lines and their texts stay and the horizontal
        // range goes.
        view->setWordWrap(true);
        QCOMPARE(view->lineCount(), lines.size());
        QCOMPARE(view->lineText(299), lines.at(299));
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        // Wrapped lines take several rows, so fewer of the last lines fit: the range reaches further.
        QVERIFY(vertical->maximum() > unwrappedMaximum);
        // The view was at the end before the switch and still is.
        QCOMPARE(vertical->value(), vertical->maximum());
        QVERIFY(!view->viewport()->grab().isNull());

        // The scroll value names the top line in both modes: 42 stays 42 across both switches
        // while the maximum follows the mode.
        vertical->setValue(42);
        view->setWordWrap(false);
        QCOMPARE(vertical->value(), 42);
        QCOMPARE(vertical->maximum(), unwrappedMaximum);
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        view->setWordWrap(true);
        QCOMPARE(vertical->value(), 42);

        // Selection hits the wrapped rows: a click on the second row of line 42 is inside line 42.
        const int row = rowHeight(*view);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(5, row + row / 2));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 1, row + row / 2));
        QCOMPARE(view->selectionStart().line, 42);
        QVERIFY(view->selectionStart().column > 0);
    }

    void specialLinesArePaintedInTheirColour()
    {
        auto view = shownView({ QStringLiteral("ordinary line one") });
        // A special line in green with bold and underline, only the second of three.
        const TraceLineStyle green { true, 0x00B000, ZenqStyleBold | ZenqStyleUnderline };
        view->appendTraceLine(QStringLiteral("special line in green"), green);
        view->appendTraceLine(QStringLiteral("ordinary line three"), ordinary);
        view->flushDisplay();
        const QImage image = view->viewport()->grab().toImage();
        const int row = rowHeight(*view);
        int greenPixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts as green with a high green channel and low red and blue; every
                // such pixel must lie in the second row band, from row to 2 * row.
                if (c.green() > 120 && c.red() < 90 && c.blue() < 90) {
                    ++greenPixels;
                    QVERIFY2(y >= row && y < 2 * row, qPrintable(QStringLiteral("green at row y=%1").arg(y)));
                }
            }
        }
        // And the special line must show some green at all.
        QVERIFY(greenPixels > 0);
    }

    void specialColoursAreReadableOnThePalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << lightPalette;
        QTest::newRow("dark") << darkPalette;
        QTest::newRow("mid-grey") << midGreyPalette;
    }

    void specialColoursAreReadableOnThePalette()
    {
        QFETCH(QPalette, palette);
        auto view = shownView();
        view->setPalette(palette);
        const QColor background = palette.color(QPalette::Base);
        // One special line per marker, each in its table colour and style, so line i of the view
        // is marker i.
        for (size_t i = 0; i < ZenqTraceSpecialMarkers.size(); ++i)
            view->appendTraceLine(ZenqTraceSpecialMarkers[i] + QStringLiteral(" special line WMX"),
                                  TraceLineStyle { true, TRACESPECCOLORS_[i], TRACESPECSTYLE_[i] });
        view->flushDisplay();
        const QImage image = view->viewport()->grab().toImage();
        for (int i = 0; i < int(ZenqTraceSpecialMarkers.size()); ++i) {
            const QColor described = QColor::fromRgb(QRgb(TRACESPECCOLORS_[size_t(i)]));
            // lineColour gives the colour the view uses for the line on the current palette, which
            // may differ from the table colour.
            const QColor shown = view->lineColour(i);
            const QString what =
                QStringLiteral("%1: %2 shown as %3 on %4")
                    .arg(ZenqTraceSpecialMarkers[size_t(i)], described.name(), shown.name(), background.name());
            // Both the colour the view chose and the pixels it painted in that row must reach
            // readableContrast against the base.
            QVERIFY2(contrastRatio(shown, background) >= readableContrast, qPrintable(what));
            QVERIFY2(paintedContrast(image, i, rowHeight(*view), background) >= readableContrast, qPrintable(what));
            // A table colour that is already readable on this base is used unchanged.
            if (contrastRatio(described, background) >= readableContrast)
                QVERIFY2(shown == described, qPrintable(what));
            // When both colours have a hue, it may move at most 12 degrees around the circle: hues
            // 355 and 5 differ by 350 one way and 10 the other, and the 10 counts.
            if (described.hslSaturation() > 0 && shown.hslSaturation() > 0) {
                const int hueShift = std::abs(shown.hslHue() - described.hslHue());
                QVERIFY2(std::min(hueShift, 360 - hueShift) <= 12, qPrintable(what));
            }
        }
    }

    void specialColoursFollowPaletteChanges_data()
    {
        QTest::addColumn<bool>("application");
        QTest::newRow("the view's palette") << false;
        QTest::newRow("the application's palette") << true;
    }

    void specialColoursFollowPaletteChanges()
    {
        QFETCH(bool, application);
        const QPalette before = QApplication::palette();
        // The application palette is global; the guard restores it however the test ends.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        // Applies a palette to the whole application or only to the window holding the view, as
        // the data row chooses.
        const auto setPalette = [&](QWidget &window, const QPalette &palette) {
            if (application)
                QApplication::setPalette(palette);
            else
                window.setPalette(palette);
        };
        // In a window of its own, as in the console: a palette reaches it through the window.
        QWidget window;
        // Parented to the window through the layout, which owns it.
        auto *view = new TraceView;
        (new QVBoxLayout(&window))->addWidget(view);
        setPalette(window, lightPalette);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The check below guards that index 4 of the marker table still names the heading marker
        // the test means.
        const size_t heading = 4;
        QCOMPARE(ZenqTraceSpecialMarkers[heading], QStringLiteral("#H#"));
        view->appendTraceLine(QStringLiteral("heading line WMX"),
                              TraceLineStyle { true, TRACESPECCOLORS_[heading], TRACESPECSTYLE_[heading] });
        view->flushDisplay();
        const QColor onLight = view->lineColour(0);
        // On white the heading colour is used as given.
        QCOMPARE(onLight, QColor::fromRgb(QRgb(TRACESPECCOLORS_[heading])));

        setPalette(window, darkPalette);
        const QColor background = darkPalette.color(QPalette::Base);
        QTRY_COMPARE(view->palette().color(QPalette::Base), background); // an application palette arrives by event
        const QColor onDark = view->lineColour(0);
        // On the dark base the colour must change, be readable and also paint readably in the
        // first row.
        QVERIFY2(onDark != onLight, qPrintable(onDark.name()));
        QVERIFY2(contrastRatio(onDark, background) >= readableContrast, qPrintable(onDark.name()));
        QVERIFY(paintedContrast(view->viewport()->grab().toImage(), 0, rowHeight(*view), background)
                >= readableContrast);

        // Back on the light palette the first colour returns: the chosen colour depends on the
        // current palette, not on the one before.
        setPalette(window, lightPalette);
        QTRY_COMPARE(view->palette().color(QPalette::Base), lightPalette.color(QPalette::Base));
        QCOMPARE(view->lineColour(0), onLight);
    }

    void filterShowsMatchingLinesAsTheyArrive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expression");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("exclude");
        QTest::addColumn<QStringList>("shown");
        const QStringList all { QStringLiteral("Error one"), QStringLiteral("info two"), QStringLiteral("error three"),
                                QStringLiteral("info four"), QStringLiteral("ERROR five") };
        // Plain text ignoring case keeps the three error lines of any case.
        QTest::newRow("text, any case") << QStringLiteral("error") << false << false << false
                                        << QStringList { all[0], all[2], all[4] };
        // With case only "error three" matches.
        QTest::newRow("text, match case")
            << QStringLiteral("error") << false << true << false << QStringList { all[2] };
        // Exclude shows the lines that do not match, the two info lines.
        QTest::newRow("exclude") << QStringLiteral("error") << false << false << true << QStringList { all[1], all[3] };
        // An anchored expression with case keeps "info four" and "ERROR five"; "info two" fails on
        // " f".
        QTest::newRow("expression") << QStringLiteral("^(info|ERROR) f") << true << true << false
                                    << QStringList { all[3], all[4] };
    }
    void filterShowsMatchingLinesAsTheyArrive()
    {
        QFETCH(QString, text);
        QFETCH(bool, expression);
        QFETCH(bool, matchCase);
        QFETCH(bool, exclude);
        QFETCH(QStringList, shown);
        auto view = shownView();
        const QStringList all { QStringLiteral("Error one"), QStringLiteral("info two"), QStringLiteral("error three"),
                                QStringLiteral("info four"), QStringLiteral("ERROR five") };
        // Half the lines are there when the filter is set, half arrive afterwards.
        for (int i = 0; i < 3; ++i)
            view->appendTraceLine(all[i], ordinary);
        // openFilterBar shows the bar; the options are set before the text is typed and Return
        // applies the filter to the lines already there.
        view->openFilterBar();
        auto *bar = view->findChild<QWidget *>(QStringLiteral("filterBar"));
        QVERIFY(bar->isVisible());
        bar->findChild<QCheckBox *>(QStringLiteral("filterRegularExpression"))->setChecked(expression);
        bar->findChild<QCheckBox *>(QStringLiteral("filterMatchCase"))->setChecked(matchCase);
        bar->findChild<QCheckBox *>(QStringLiteral("filterExclude"))->setChecked(exclude);
        auto *edit = bar->findChild<QLineEdit *>(QStringLiteral("filterText"));
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // Later lines are filtered as they arrive while the store keeps all five.
        for (int i = 3; i < all.size(); ++i)
            view->appendTraceLine(all[i], ordinary);
        view->flushDisplay();

        QStringList rows;
        for (qsizetype row = 0; row < view->shownLineCount(); ++row)
            rows << view->shownLineText(row);
        QCOMPARE(rows, shown);
        QCOMPARE(view->lineCount(), all.size());
        // The status counts shown lines of stored ones, e.g. "3 of 5 lines".
        QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("filterStatus"))->text(),
                 QStringLiteral("%1 of 5 lines").arg(shown.size()));

        // Selection, copy and find work on the rows shown.
        view->selectAll();
        QCOMPARE(view->selectedText(), shown.join(QLatin1Char('\n')));
        // An empty selection at 0:0 makes find start at the first shown row; the last shown text
        // is found at shown.size() - 1, a shown-row index, not a stored-line index.
        view->setSelection(0, 0, 0, 0);
        QVERIFY(view->find(shown.last(), true, true));
        QCOMPARE(view->selectionStart().line, shown.size() - 1);

        // An empty pattern shows all again.
        edit->clear();
        // Return with an empty field removes the filter.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(view->shownLineCount(), all.size());
    }

    void invalidExpressionIsToldInTheBar()
    {
        auto view = shownView(findLines);
        view->openFilterBar();
        auto *bar = view->findChild<QWidget *>(QStringLiteral("filterBar"));
        auto *edit = bar->findChild<QLineEdit *>(QStringLiteral("filterText"));
        // "beta" without case shows three of the four lines.
        QTest::keyClicks(edit, QStringLiteral("beta"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(view->shownLineCount(), 3);
        bar->findChild<QCheckBox *>(QStringLiteral("filterRegularExpression"))->setChecked(true);
        // Typed after "beta", so the field holds "beta([", which is not a valid expression.
        QTest::keyClicks(edit, QStringLiteral("(["));
        QTest::keyClick(edit, Qt::Key_Return);
        const QString status = bar->findChild<QLabel *>(QStringLiteral("filterStatus"))->text();
        QVERIFY2(status.startsWith(QLatin1String("Invalid expression:")), qPrintable(status));
        // The error goes to the status label; no modal box opens.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(view->shownLineCount(), 3); // the last valid filter stays
        QCOMPARE(view->filterPattern().text, QStringLiteral("beta"));
    }

    void escapeShowsAllAndKeepsTheTopLine()
    {
        const QStringList lines = numberedLines(2000);
        auto view = shownView(lines);
        view->openFilterBar();
        auto *edit = view->findChild<QLineEdit *>(QStringLiteral("filterText"));
        // Filter "7" keeps the lines whose text holds a 7.
        QTest::keyClicks(edit, QStringLiteral("7"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(view->shownLineCount() < 2000);
        view->verticalScrollBar()->setValue(100);
        // The text of the top shown row before the bar closes.
        const QString top = view->shownLineText(view->topRow());
        // Escape removes the filter and hides the bar; the same line stays on top although its row
        // index changes.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!view->isFiltered());
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("filterBar"))->isVisible());
        QCOMPARE(view->shownLineCount(), 2000);
        QCOMPARE(view->shownLineText(view->topRow()), top);

        // Filtering keeps it too when the top line is shown, else the next shown one comes to the top.
        view->verticalScrollBar()->setValue(1173);
        QVERIFY(view->setFilter({ QStringLiteral("0 "), false, false, false }, nullptr));
        QCOMPARE(view->shownLineText(view->topRow()), QStringLiteral("line 1180 "));
    }

    void oldLinesGoWithTheFilterOn()
    {
        auto view = shownView();
        view->setMaxLines(100);
        // A filter set on an empty view, so every line is filtered as it arrives.
        QVERIFY(view->setFilter({ QStringLiteral("5"), false, false, false }, nullptr));
        const QStringList lines = numberedLines(1000);
        for (const QString &line : lines)
            view->appendTraceLine(line, ordinary);
        view->flushDisplay();
        // Of 1000 lines only 900 to 999 remain; those holding '5' are 905, 915, 925, 935, 945, 950
        // to 959, 965, 975, 985 and 995.
        QCOMPARE(view->lineCount(), 100);
        QStringList expected;
        for (int i = 900; i < 1000; ++i)
            if (lines[i].contains(QLatin1Char('5')))
                expected << lines[i];
        QStringList rows;
        for (qsizetype row = 0; row < view->shownLineCount(); ++row)
            rows << view->shownLineText(row);
        QCOMPARE(rows, expected);
        QCOMPARE(expected.first(), QStringLiteral("line 905 "));

        // A selection on shown rows moves up with them as older shown rows go ("line 905 " here).
        view->setSelection(5, 0, 5, 8);
        const QString selected = view->selectedText();
        // Ten new lines drop 900 to 909; of these only 905 was shown, so the selection moves up
        // one row, and "new 5" joins the shown rows.
        for (int i = 0; i < 10; ++i)
            view->appendTraceLine(QStringLiteral("new %1").arg(i), ordinary);
        QCOMPARE(view->selectionStart().line, 4);
        QCOMPARE(view->selectedText(), selected);
        expected.removeFirst(); // "line 905 "
        expected << QStringLiteral("new 5");
        const auto shownRows = [&view] {
            QStringList texts;
            for (qsizetype row = 0; row < view->shownLineCount(); ++row)
                texts << view->shownLineText(row);
            return texts;
        };
        QCOMPARE(shownRows(), expected);
        // Filtering the kept lines afresh gives the same rows.
        QVERIFY(view->setFilter({ QStringLiteral("5"), false, true, false }, nullptr));
        QCOMPARE(shownRows(), expected);
    }

    void saveWritesExactlyTheShownLines()
    {
        // Non-ASCII, an empty line, a tab and a character beyond the BMP, to check UTF-8 and line
        // endings.
        auto view = shownView({ QStringLiteral("keep äöü €"), QStringLiteral("drop"), QString(),
                                QStringLiteral("keep \U0001F600 tab\tend"), QStringLiteral("last keep") });
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString path = directory.filePath(QStringLiteral("shown.txt"));
        QString error;
        QVERIFY2(view->saveShownLines(path, &error), qPrintable(error));
        QFile all(path);
        QVERIFY(all.open(QIODevice::ReadOnly));
        // Every line ends with "\n", the last one too, and the empty line is a bare "\n".
        QCOMPARE(all.readAll(), QStringLiteral("keep äöü €\ndrop\n\nkeep \U0001F600 tab\tend\nlast keep\n").toUtf8());
        all.close();

        // With a filter only the shown lines are written, over the earlier file.
        QVERIFY(view->setFilter({ QStringLiteral("keep"), false, false, false }, nullptr));
        QVERIFY2(view->saveShownLines(path, &error), qPrintable(error));
        QFile shown(path);
        QVERIFY(shown.open(QIODevice::ReadOnly));
        QCOMPARE(shown.readAll(), QStringLiteral("keep äöü €\nkeep \U0001F600 tab\tend\nlast keep\n").toUtf8());

        // A filter matching nothing writes an empty file and still succeeds.
        QVERIFY(view->setFilter({ QStringLiteral("nowhere"), false, false, false }, nullptr));
        QVERIFY(view->saveShownLines(path, &error));
        QCOMPARE(QFileInfo(path).size(), 0);

        // A path under a directory that does not exist fails and fills the error text.
        QVERIFY(!view->saveShownLines(directory.filePath(QStringLiteral("missing/dir/x.txt")), &error));
        QVERIFY(!error.isEmpty());
    }

    // A FIFO or a link the user names is written into, never replaced by a file; one nobody reads is
    // refused at once instead of holding the window.
    void saveIntoAFifoOrALinkNeverReplacesIt()
    {
        auto view = shownView({ QStringLiteral("one"), QStringLiteral("two") });
        QTemporaryDir directory;
        const QString fifo = directory.filePath(QStringLiteral("fifo"));
        // A FIFO with no reader yet.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString error;
        // Without a reader the save fails at once with an error naming the cause instead of
        // waiting.
        QVERIFY(!view->saveShownLines(fifo, &error));
        QVERIFY2(error.contains(QLatin1String("no program reads")), qPrintable(error));

        // A non-blocking reader, so this open returns at once and the next save has a reader to
        // write to.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QVERIFY2(view->saveShownLines(fifo, &error), qPrintable(error));
        char buffer[64] = {};
        // "one\ntwo\n" is 8 bytes.
        QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(8));
        QCOMPARE(QByteArray(buffer), QByteArray("one\ntwo\n"));
        ::close(reader);
        // The FIFO is still there and still not a regular file.
        QVERIFY(QFileInfo(fifo).isFile() == false && QFileInfo(fifo).exists());

        const QString target = directory.filePath(QStringLiteral("target.txt"));
        const QString link = directory.filePath(QStringLiteral("link.txt"));
        // The link is made before its target exists; opening the target for writing creates it
        // empty.
        QVERIFY(QFile::link(target, link));
        QFile(target).open(QIODevice::WriteOnly);
        QVERIFY2(view->saveShownLines(link, &error), qPrintable(error));
        // The save wrote through the link: it is still a link and the target holds the lines.
        QVERIFY(QFileInfo(link).isSymLink());
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("one\ntwo\n"));
    }

    void copyLineCopiesTheWholeShownLine()
    {
        auto view = shownView(findLines);
        // The filter shows "alpha Beta gamma", "beta delta" and "BETA and beta", so shown row 1 is
        // "beta delta".
        QVERIFY(view->setFilter({ QStringLiteral("beta"), false, false, false }, nullptr));
        // A one-character selection; copyLine copies the whole shown line it lies in, without a
        // line break.
        view->setSelection(1, 2, 1, 3);
        view->copyLine();
        QCOMPARE(QGuiApplication::clipboard()->text(), findLines[1]);
    }

    void highlightAllCountsTheMatchesOfTheShownLines()
    {
        auto view = shownView(findLines);
        // -1 while "Highlight all" is off.
        QCOMPARE(view->matchCount(), -1);
        view->openFindBar();
        QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("findText")), QStringLiteral("beta"));
        auto *all = view->findChild<QCheckBox *>(QStringLiteral("findHighlightAll"));
        all->setChecked(true);
        QTRY_COMPARE(view->matchCount(), 4);
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("findStatus"))->text(), QStringLiteral("4 matches"));
        view->findChild<QCheckBox *>(QStringLiteral("findMatchCase"))->setChecked(true);
        QTRY_COMPARE(view->matchCount(), 2);
        // A new line adds two more.
        view->appendTraceLine(QStringLiteral("beta beta"), ordinary);
        QTRY_COMPARE(view->matchCount(), 4);
        // Only "beta delta" is shown, so one match; only shown lines count.
        QVERIFY(view->setFilter({ QStringLiteral("delta"), false, false, false }, nullptr));
        QTRY_COMPARE(view->matchCount(), 1);
        // Turning the option off gives -1 at once.
        all->setChecked(false);
        QCOMPARE(view->matchCount(), -1);
    }

    void highlightsArePaintedOverTheLineColours()
    {
        auto view = shownView({ QStringLiteral("plain one") });
        view->appendTraceLine(QStringLiteral("special two"), TraceLineStyle { true, 0x00B000, 0 });
        view->appendTraceLine(QStringLiteral("plain three"), ordinary);
        HighlightRules rules;
        // "TWO" without case over the whole line in blue, so the special line's own colour is
        // covered on row 1.
        QVERIFY(rules.setRules({ { QStringLiteral("TWO"), false, false, 0x0000FF, true } }, nullptr));
        view->setHighlightRules(rules);
        // "three" with "Highlight all" puts the find mark on row 2.
        view->openFindBar();
        QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("findText")), QStringLiteral("three"));
        view->findChild<QCheckBox *>(QStringLiteral("findHighlightAll"))->setChecked(true);
        QTRY_COMPARE(view->matchCount(), 1);
        const QImage image = view->viewport()->grab().toImage();
        const int row = rowHeight(*view);
        const auto rowOf = [&](int y) { return y / row; };
        QSet<int> blueRows;
        QSet<int> yellowRows;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Rough thresholds classify a pixel as blue or yellow; the row of each is its y
                // divided by the pitch.
                if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
                    blueRows.insert(rowOf(y));
                if (c.red() > 200 && c.green() > 200 && c.blue() < 60)
                    yellowRows.insert(rowOf(y));
            }
        }
        // Blue only on row 1 and yellow only on row 2: each mark sits on its own line and nowhere
        // else.
        QCOMPARE(blueRows, QSet<int> { 1 });
        QCOMPARE(yellowRows, QSet<int> { 2 });
    }

    // The text on a highlight mark keeps 4.5:1 to the mark's colour on any palette, in the line's own colour
    // made readable or in the rule's chosen text colour, which keeps its hue.
    void highlightedTextIsReadableOnTheMark_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("wholeLine");
        QTest::addColumn<bool>("special");
        QTest::addColumn<qint64>("textColour"); // -1: automatic
        QTest::newRow("light, a word") << lightPalette << false << false << qint64(-1);
        QTest::newRow("dark, a word") << darkPalette << false << false << qint64(-1);
        QTest::newRow("dark, whole line") << darkPalette << true << false << qint64(-1);
        QTest::newRow("dark, whole special line") << darkPalette << true << true << qint64(-1);
        // A chosen dark red on a yellow mark.
        QTest::newRow("dark, a word in a chosen dark red") << darkPalette << false << false << qint64(0x800000);
        // A chosen colour too light for a yellow mark, so the view has to darken it while keeping
        // its hue.
        QTest::newRow("dark, a word in a chosen colour too light") << darkPalette << false << false << qint64(0xFFFFCC);
    }
    void highlightedTextIsReadableOnTheMark()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, wholeLine);
        QFETCH(bool, special);
        QFETCH(qint64, textColour);
        constexpr QRgb yellow = 0xFFFF00;
        auto view = shownView();
        view->setPalette(palette);
        view->appendTraceLine(QStringLiteral("xx WARNING yy"), special ? errorStyle : ordinary);
        view->flushDisplay();
        HighlightRules rules;
        // -1 in the data means no chosen text colour.
        const std::optional<quint32> chosen =
            textColour < 0 ? std::nullopt : std::optional<quint32>(quint32(textColour));
        // A case-sensitive rule for "WARNING" in yellow, as a word or the whole line, with the
        // chosen text colour if any.
        QVERIFY(rules.setRules({ { QStringLiteral("WARNING"), false, true, yellow, wholeLine, chosen } }, nullptr));
        view->setHighlightRules(rules);
        const QImage image = view->viewport()->grab().toImage();
        QRect mark;
        // The mark is the bounding box of exactly yellow pixels in the first row.
        for (int y = 0; y < rowHeight(*view); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == yellow)
                    mark |= QRect(x, y, 1, 1);
        QVERIFY(!mark.isEmpty());
        // The text colour is the mark pixel least like yellow, starting from yellow itself.
        QColor text = QColor::fromRgb(yellow);
        for (int y = mark.top(); y <= mark.bottom(); ++y)
            for (int x = mark.left(); x <= mark.right(); ++x)
                if (contrastRatio(image.pixelColor(x, y), QColor::fromRgb(yellow))
                    > contrastRatio(text, QColor::fromRgb(yellow)))
                    text = image.pixelColor(x, y);
        const QString what = QStringLiteral("text %1 on the mark").arg(text.name());
        QVERIFY2(contrastRatio(text, QColor::fromRgb(yellow)) >= readableContrast, qPrintable(what));
        // A chosen colour keeps its hue within 12 degrees and stays chromatic.
        if (chosen) {
            const int hueShift = std::abs(text.hslHue() - QColor::fromRgb(QRgb(*chosen)).hslHue());
            QVERIFY2(text.hslSaturation() > 0 && std::min(hueShift, 360 - hueShift) <= 12, qPrintable(what));
        }
    }

    // Painting keeps the marks of the lines it showed: repaints, scrolling back and forth and a new
    // "Highlight all" text match no line again; new rules match each shown line once more.
    void linesAreMatchedOncePerRuleSet()
    {
        auto view = shownView(numberedLines(40, 60));
        HighlightRules rules;
        QVERIFY(rules.setRules({ { QStringLiteral("line"), false, false, 0x80FF80, false } }, nullptr));
        view->setHighlightRules(rules);
        view->verticalScrollBar()->setValue(0);
        // Rows fully or partly on screen: viewport height over the pitch, rounded up; 190 pixels
        // at 17 gives 12.
        const int shown = qCeil(qreal(view->viewport()->height()) / rowHeight(*view));
        const auto matched = [&] { return qsizetype(view->highlightRules().linesMatched()); };
        // The first paint matches each visible line once.
        view->viewport()->repaint();
        QCOMPARE(matched(), shown);
        // Repaints match nothing new.
        for (int i = 0; i < 5; ++i)
            view->viewport()->repaint();
        // Scrolling down 5 lines brings 5 never-matched lines into view; scrolling back brings
        // none.
        view->verticalScrollBar()->setValue(5);
        view->viewport()->repaint();
        view->verticalScrollBar()->setValue(0);
        view->viewport()->repaint();
        // A selection and a "Highlight all" find text change what is painted, but the rules are
        // not matched again.
        view->setSelection(0, 2, 3, 4);
        view->openFindBar();
        view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("line 1"));
        view->findChild<QCheckBox *>(QStringLiteral("findHighlightAll"))->setChecked(true);
        view->viewport()->repaint();
        QCOMPARE(matched(), shown + 5);

        // Setting rules again, even the same, drops the kept marks: each visible line is matched
        // once more and the count starts afresh.
        view->setHighlightRules(rules);
        view->viewport()->repaint();
        view->viewport()->repaint();
        // The find bar took some of the height.
        QCOMPARE(matched(), qCeil(qreal(view->viewport()->height()) / rowHeight(*view)));
    }

    // Only what is seen of a long line is laid out and drawn, with word wrap on and off, wherever the view
    // stands along the line.
    void aLongLineIsDrawnOnlyWhereItIsSeen_data()
    {
        QTest::addColumn<QString>("word"); // repeated to make the line
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<bool>("farAlong");
        // Right-to-left words, each followed by a space.
        const QString rightToLeft =
            QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ");
        QTest::newRow("start") << QStringLiteral("abc") << false << false;
        QTest::newRow("far along") << QStringLiteral("abc") << false << true;
        QTest::newRow("word wrap") << QStringLiteral("abc") << true << false;
        QTest::newRow("right to left, start") << rightToLeft << false << false;
        QTest::newRow("right to left, far along") << rightToLeft << false << true;
        QTest::newRow("right to left, word wrap") << rightToLeft << true << false;
    }
    void aLongLineIsDrawnOnlyWhereItIsSeen()
    {
        QFETCH(QString, word);
        QFETCH(bool, wordWrap);
        QFETCH(bool, farAlong);
        const qsizetype length = 200000;
        // The word repeated to about 200,000 characters ("abc" gives 66,666 copies, 199,998
        // characters), with a short line after it.
        auto view = shownView({ word.repeated(length / word.size()), QStringLiteral("after") });
        view->setWordWrap(wordWrap);
        view->verticalScrollBar()->setValue(0);
        // A selection into the next line, so selection painting is part of what is drawn.
        view->setSelection(0, 0, 1, 2);
        view->viewport()->repaint();
        // Halfway along the horizontal range.
        if (farAlong)
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2);
        // The viewport is rendered into a device that only counts characters.
        TextCounter counter(view->viewport()->size());
        view->viewport()->render(&counter);
        QVERIFY(counter.characters() > 0);
        // Under 10,000 drawn characters of 200,000: only the seen stretch and some margin reach
        // the painter.
        QVERIFY2(counter.characters() < length / 20, qPrintable(QString::number(counter.characters())));
    }

    // A line with thousands of marks and a line of 200,000 characters show each column on its mark's
    // background, with and without word wrap, at the start and far along the line; a click there finds
    // the column under the mouse.
    void longAndBusyLinesPaintTheirMarks_data()
    {
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("firstColumn");
        // 12,000 characters give 4,000 'b's with the rule mark and 4,000 'c's with the find mark.
        QTest::newRow("4,000 marks") << false << 12000 << 0;
        QTest::newRow("4,000 marks, far along") << false << 12000 << 9000;
        QTest::newRow("4,000 marks, word wrap") << true << 12000 << 0;
        QTest::newRow("200,000 characters") << false << 200000 << 0;
        // 150001 % 3 == 1, so the left edge starts on a 'b'.
        QTest::newRow("200,000 characters, far along") << false << 200000 << 150001;
        QTest::newRow("200,000 characters, word wrap") << true << 200000 << 0;
    }
    void longAndBusyLinesPaintTheirMarks()
    {
        QFETCH(bool, wordWrap);
        QFETCH(int, length);
        QFETCH(int, firstColumn);
        auto view = shownView({ periodicLine(length), QStringLiteral("after") });
        view->setWordWrap(wordWrap);
        view->verticalScrollBar()->setValue(0);
        view->setHighlightRules(periodicRules());
        view->openFindBar();
        view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("c"));
        view->findChild<QCheckBox *>(QStringLiteral("findHighlightAll"))->setChecked(true);
        QTRY_VERIFY(view->matchCount() > 0);
        // Columns firstColumn + 10 to + 19 are selected, so the highlight colour must cover them.
        view->setSelection(0, firstColumn + 10, 0, firstColumn + 20);
        const qreal advance =
            QFontMetricsF(view->viewport()->font(), view->viewport()).horizontalAdvance(QLatin1Char('a'));
        view->viewport()->repaint(); // the view learns how wide the line is
        // The horizontal bar counts pixels: firstColumn columns times one character's advance,
        // rounded.
        view->horizontalScrollBar()->setValue(qRound(firstColumn * advance));
        const int textMargin = 3; // the view's, left of the text
        // The x of column 0 in viewport coordinates.
        const qreal left = textMargin - view->horizontalScrollBar()->value();
        const int row = rowHeight(*view);

        const QImage image = view->viewport()->grab().toImage();
        const QColor base = view->palette().color(QPalette::Base);
        // Background by column % 3: 'a' the base, 'b' the rule's mark colour, 'c' the find mark's
        // yellow.
        const QColor colours[] = { base, QColor::fromRgb(markColour), QColor(Qt::yellow) };
        // Cell `j` of a row: the j-th column from the left edge of the screen.
        const auto cell = [&](int line, qsizetype j) {
            const qreal x = left + (firstColumn + j) * advance;
            // The cell inset by a pixel at each side and two at top and bottom, so antialiased
            // edges and neighbours do not count.
            return QRect(qCeil(x) + 1, line * row + 2, qFloor(advance) - 2, row - 4);
        };
        // Whole cells that fit right of the margin, less one for a partly seen last cell.
        const qsizetype columns = qsizetype((image.width() - textMargin) / advance) - 1;
        // Wrapped, every row on screen is checked; otherwise only the first.
        const int rows = wordWrap ? image.height() / row : 1;
        for (int line = 0; line < rows; ++line) {
            qsizetype start = firstColumn; // the column at the left edge
            if (line > 0) {
                // A wrapped row goes on where the one above stopped: its first cell tells where that is.
                const QColor first = cellColour(image, cell(line, 0));
                // start becomes the colour's index, the first column's value mod 3, which is all
                // colours[column % 3] needs; a colour not in the table gives 3 and fails.
                start = std::find(std::begin(colours), std::end(colours), first) - std::begin(colours);
                QVERIFY2(start < 3, qPrintable(QStringLiteral("row %1 starts on %2").arg(line).arg(first.name())));
            }
            for (qsizetype j = 0; j < columns; ++j) {
                const qsizetype column = start + j;
                const bool selected = line == 0 && column >= firstColumn + 10 && column < firstColumn + 20;
                const QColor expected = selected ? view->palette().color(QPalette::Highlight) : colours[column % 3];
                QVERIFY2(cellColour(image, cell(line, j)) == expected,
                         qPrintable(QStringLiteral("row %1, column %2: %3, not %4")
                                        .arg(line)
                                        .arg(column)
                                        .arg(cellColour(image, cell(line, j)).name(), expected.name())));
            }
        }

        if (!wordWrap) {
            // A click a quarter of the way into cell firstColumn + 30 must put the selection start
            // at that column.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              QPoint(qRound(left + (firstColumn + 30.25) * advance), row / 2));
            QCOMPARE(view->selectionStart(), (TraceView::TextPos { 0, firstColumn + 30 }));
        }
    }

    // A long line is laid out in pieces where it is seen, each placed where the whole line would put its
    // characters: the start of a long line looks as the same text does as a short line, across the first cut
    // between pieces (about 512 characters in, somewhere on screen at one of the positions), with tabs,
    // control characters, right-to-left words, a style and every kind of mark.
    void longLinesLookAsShortOnes_data()
    {
        QTest::addColumn<QString>("word"); // repeated, numbered, to make the line
        QTest::addColumn<bool>("wordWrap");
        // Each word numbered with i and i * 7, holding a tab and a control character.
        const QString tabs = QStringLiteral("w%1 error\t\x01x id=%2 ");
        // The same with a right-to-left word before "error".
        const QString rightToLeft = QStringLiteral("w%1 \u0645\u0631\u062D\u0628\u0627 error\t id=%2 ");
        QTest::newRow("tabs") << tabs << false;
        QTest::newRow("tabs, word wrap") << tabs << true;
        QTest::newRow("right-to-left words") << rightToLeft << false;
        QTest::newRow("right-to-left words, word wrap") << rightToLeft << true;
    }
    void longLinesLookAsShortOnes()
    {
        QFETCH(QString, word);
        QFETCH(bool, wordWrap);
        QString text;
        // Words are appended until the text has at least 6000 characters.
        for (int i = 0; text.size() < 6000; ++i)
            text += word.arg(i).arg(i * 7);
        HighlightRules rules;
        // "error" in plain text, and an expression for ids of two or more digits ending in 7: i =
        // 11 gives id=77, marked; i = 1 gives id=7, not marked.
        QVERIFY(rules.setRules({ { QStringLiteral("error"), false, false, 0xFFB0B0, false },
                                 { QStringLiteral("id=\\d+7"), true, false, 0xB0FFB0, false } },
                               nullptr));
        const auto shown = [&](const QString &line) {
            auto view = shownView();
            // A special underlined line, followed by a short line that also holds "error".
            view->appendTraceLine(line, TraceLineStyle { true, 0x0000C0, ZenqStyleUnderline });
            view->appendTraceLine(QStringLiteral("next error"), ordinary);
            view->flushDisplay();
            view->setWordWrap(wordWrap);
            view->verticalScrollBar()->setValue(0);
            view->setHighlightRules(rules);
            view->openFindBar();
            // "x i" with "Highlight all" matches the "x id" part of each tabs word.
            view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("x i"));
            view->findChild<QCheckBox *>(QStringLiteral("findHighlightAll"))->setChecked(true);
            // The selection from column 500 into the next line covers the first cut near character
            // 512.
            view->setSelection(0, 500, 1, 3);
            view->viewport()->repaint(); // the view learns how wide the line is
            return view;
        };
        // The first 1000 characters as a short line laid out whole, and the full line laid out in
        // pieces, set up the same way.
        const auto whole = shown(text.left(1000));
        const auto inPieces = shown(text);
        // Screen after screen along the line's first 5,000 pixels.
        const int step = wordWrap ? 1 : whole->viewport()->width();
        for (int x = 0; x <= (wordWrap ? 0 : 5000); x += step) {
            whole->horizontalScrollBar()->setValue(x);
            inPieces->horizontalScrollBar()->setValue(x);
            // Whole-image comparison: every pixel must agree.
            QCOMPARE(inPieces->viewport()->grab().toImage(), whole->viewport()->grab().toImage());
        }
    }

    // With word wrap the last row laid out is the last one on screen, not the line's last: a selection that
    // goes on over it is marked to the same pixel as in a taller view, where that row lies in the middle (at
    // every zoom, so whatever fraction of a pixel its text ends on).
    void lastRowOnScreenIsMarkedAsInTheMiddle()
    {
        QString text;
        // Numbered words until 1000 characters, then cut to exactly 1000.
        for (int i = 0; text.size() < 1000; ++i) // laid out whole, and longer than the low view
            text += QStringLiteral("w%1 error id=%2 ").arg(i).arg(i * 7);
        text.truncate(1000);
        // Zoom steps 0 to 6 change the font, so the text ends on different fractions of a pixel.
        for (int zoom = 0; zoom <= 6; ++zoom) {
            const auto shown = [&](int height) {
                auto view = shownView({ text, QStringLiteral("next") }, QSize(200, height));
                view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // rows as wide in both views
                view->setWordWrap(true);
                view->setZoom(zoom);
                view->verticalScrollBar()->setValue(0);
                // The selection runs from column 5 into the next line, so the low view's last row
                // on screen is marked to its end.
                view->setSelection(0, 5, 1, 2);
                view->viewport()->repaint();
                return view;
            };
            const auto low = shown(150);
            const auto tall = shown(700);
            const QImage lowImage = low->viewport()->grab().toImage();
            // The low view must equal the top of the tall one, pixel for pixel.
            QCOMPARE(lowImage, tall->viewport()->grab(QRect(QPoint(0, 0), lowImage.size())).toImage());
        }
    }

    void findSearchesTheStoredTextLineByLine()
    {
        // Many lines, so the text spans several blocks of the store; the match at the far end.
        QStringList lines = numberedLines(60000, 90);
        lines[1000] = QStringLiteral("left edge");
        lines[1001] = QStringLiteral("right side");
        lines[59990] = QStringLiteral("far needle here");
        lines[30000] = QStringLiteral("hidden needle");
        auto view = shownView(lines);
        view->verticalScrollBar()->setValue(0);
        // "edgeright" would only match if the two lines were joined.
        QVERIFY2(!view->find(QStringLiteral("edgeright"), true, true), "text of two lines is no match");
        // From the top ignoring case, "hidden needle" at 30000:7 comes first.
        QVERIFY(view->find(QStringLiteral("NEEDLE"), true, false));
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 30000, 7 }));
        // With case the next is 59990:4; the one after goes round to 30000.
        QVERIFY(view->find(QStringLiteral("needle"), true, true));
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 59990, 4 }));
        QVERIFY(view->find(QStringLiteral("needle"), true, true));
        QVERIFY(view->lastFindWrapped());
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 30000, 7 }));

        // Filtered: hidden lines are skipped, rows are those shown.
        QVERIFY(view->setFilter({ QStringLiteral("hidden"), false, false, true }, nullptr));
        // An empty selection at row 0 makes the search start from the top.
        view->setSelection(0, 0, 0, 0);
        QVERIFY(view->find(QStringLiteral("needle"), true, true));
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 59989, 4 }));
        QCOMPARE(view->selectedText(), QStringLiteral("needle"));
    }

    // Find reads the stored text in runs, backwards in stretches of growing size; every step, either
    // way, must land where searching each shown line alone lands (overlapping matches, text across two
    // lines, case folding beyond ASCII, surrogates, hidden lines).
    void findStepsAsEachLineAlone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        // "aa" in "aaaa": forward from a match at 0 the search resumes at 2; backward from 2,
        // lastIndexOf from column 1 finds the overlapping match at 1.
        QTest::newRow("overlapping") << QStringLiteral("aa") << true;
        QTest::newRow("across two lines is no match") << QStringLiteral("ab") << true;
        QTest::newRow("one character") << QStringLiteral("b") << true;
        // U+212A folds to k when case is ignored.
        QTest::newRow("KELVIN SIGN, any case") << QStringLiteral("k") << false;
        // U+017F folds to s when case is ignored.
        QTest::newRow("LONG S, any case") << QStringLiteral("s ") << false;
        QTest::newRow("non-ASCII, any case") << QStringLiteral("\u00E4") << false;
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << true;
        QTest::newRow("ASCII, any case") << QStringLiteral("AB") << false;
    }
    void findStepsAsEachLineAlone()
    {
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        // "lead " with a lone high surrogate and a lone low surrogate with " tail" are neighbours,
        // so searching the whole pair must not join them across the line break.
        const QStringList edges = {
            QStringLiteral("aaaa"),
            QStringLiteral("xa"),
            QStringLiteral("b"),
            QString(),
            QStringLiteral("K \u212A k"),
            QStringLiteral("\u017F s S "),
            QStringLiteral("\u00C4 \u00E4"),
            QStringLiteral("pair \U0001F600\U0001F600"),
            QStringLiteral("ab Ab aB"),
            QStringLiteral("lead ") + QChar(0xD83D),
            QChar(0xDE00) + QStringLiteral(" tail"),
            QStringLiteral("hide ab aa"),
        };
        // Enough lines that a backward search takes more than one stretch; matches thin out in the middle.
        QStringList lines;
        // Edge lines for the first 30, the last 29 and every 97th line, with i % 12 picking which;
        // filler elsewhere.
        for (int i = 0; i < 900; ++i)
            lines << (i < 30 || i > 870 || i % 97 == 0 ? edges[i % edges.size()] : QStringLiteral("filler %1").arg(i));
        // Unfiltered and with the "hide" lines excluded; rows is the reference list of shown
        // lines.
        for (const bool filtered : { false, true }) {
            auto view = shownView(lines);
            QStringList rows = lines;
            if (filtered) {
                // "hide" with case, excluding the lines that match.
                QVERIFY(view->setFilter({ QStringLiteral("hide"), false, true, true }, nullptr));
                rows.removeIf([](const QString &line) { return line.startsWith(QLatin1String("hide")); });
                QCOMPARE(view->shownLineCount(), rows.size());
            }
            for (const bool forward : { true, false }) {
                // From the first row's first character; then from each match found.
                qsizetype line = 0;
                qsizetype column = 0;
                // Selection 0:0 to 0:1: forward starts at column 1, backward has nothing before
                // column 0 on row 0.
                view->setSelection(0, 0, 0, 1);
                qsizetype selectionEnd = 1;
                for (int step = 0; step < 40; ++step) {
                    // Line by line: forwards from the selection's end, backwards from its start; then around.
                    qsizetype wantLine = -1;
                    qsizetype wantColumn = -1;
                    if (forward) {
                        // Forward reference: from selectionEnd on the current row, then later
                        // rows, then from the top through the current row from column 0, which can
                        // find the same match again.
                        for (qsizetype r = line; r < rows.size() && wantLine < 0; ++r)
                            if (const qsizetype at = rows[r].indexOf(text, r == line ? selectionEnd : 0, cs); at >= 0)
                                std::tie(wantLine, wantColumn) = std::pair(r, at);
                        for (qsizetype r = 0; r <= line && wantLine < 0; ++r)
                            if (const qsizetype at = rows[r].indexOf(text, 0, cs); at >= 0)
                                std::tie(wantLine, wantColumn) = std::pair(r, at);
                    } else {
                        // Backward reference: the last match starting before column on the current
                        // row, then earlier rows from their end, then from the bottom up to the
                        // current row.
                        for (qsizetype r = line; r >= 0 && wantLine < 0; --r) {
                            const qsizetype last = r == line ? column - 1 : rows[r].size();
                            // lastIndexOf with from -1 would search from the string's end, so
                            // column 0 is turned into no match on this row.
                            if (const qsizetype at = last < 0 ? -1 : rows[r].lastIndexOf(text, last, cs); at >= 0)
                                std::tie(wantLine, wantColumn) = std::pair(r, at);
                        }
                        for (qsizetype r = rows.size() - 1; r >= line && wantLine < 0; --r)
                            if (const qsizetype at = rows[r].lastIndexOf(text, rows[r].size(), cs); at >= 0)
                                std::tie(wantLine, wantColumn) = std::pair(r, at);
                    }
                    // The view's step must land where the reference does, for up to 40 steps, or
                    // stop where neither finds anything.
                    const bool found = view->find(text, forward, caseSensitive);
                    const QString where = QStringLiteral("filtered %1, forward %2, step %3 from %4:%5")
                                              .arg(filtered)
                                              .arg(forward)
                                              .arg(step)
                                              .arg(line)
                                              .arg(column);
                    QVERIFY2(found == (wantLine >= 0), qPrintable(where));
                    if (!found)
                        break;
                    QVERIFY2(view->selectionStart() == (TraceView::TextPos { wantLine, wantColumn }),
                             qPrintable(where
                                        + QStringLiteral(": found %1:%2, expected %3:%4")
                                              .arg(view->selectionStart().line)
                                              .arg(view->selectionStart().column)
                                              .arg(wantLine)
                                              .arg(wantColumn)));
                    line = wantLine;
                    column = wantColumn;
                    // The next forward search starts after this match.
                    selectionEnd = column + text.size();
                }
            }
        }
    }

    // key 0: a wheel turn by `wheel`, `times` times.
    void zoomKeysAndWheelStayWithinBounds_data()
    {
        QTest::addColumn<int>("startPoints");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("pointSize");
        const int ctrl = Qt::ControlModifier;
        const int keypad = Qt::KeypadModifier;
        // Ctrl+plus from 8 gives 9: one point per step.
        QTest::newRow("Ctrl+plus") << 8 << int(Qt::Key_Plus) << ctrl << 0 << 1 << 9;
        // Ctrl+= counts as plus: two presses from 8 give 10.
        QTest::newRow("Ctrl+= (plus unshifted)") << 8 << int(Qt::Key_Equal) << ctrl << 0 << 2 << 10;
        QTest::newRow("keypad plus") << 8 << int(Qt::Key_Plus) << (ctrl | keypad) << 0 << 1 << 9;
        QTest::newRow("Ctrl+minus") << 8 << int(Qt::Key_Minus) << ctrl << 0 << 1 << 7;
        // Ctrl+0 returns to 8 from above and from below.
        QTest::newRow("Ctrl+0 from large") << 20 << int(Qt::Key_0) << ctrl << 0 << 1 << 8;
        QTest::newRow("Ctrl+0 from small") << 6 << int(Qt::Key_0) << ctrl << 0 << 1 << 8;
        // Three steps from 47 stop at 48.
        QTest::newRow("plus stops at the largest") << 47 << int(Qt::Key_Plus) << ctrl << 0 << 3 << 48;
        // Three steps from 7 stop at 6.
        QTest::newRow("minus stops at the smallest") << 7 << int(Qt::Key_Minus) << ctrl << 0 << 3 << 6;
        QTest::newRow("plain plus is no zoom") << 8 << int(Qt::Key_Plus) << 0 << 0 << 1 << 8;
        // 120 is one notch: one point.
        QTest::newRow("wheel up a notch") << 8 << 0 << ctrl << 120 << 1 << 9;
        // -240 in one event is two notches down, 10 to 8.
        QTest::newRow("wheel down two notches") << 10 << 0 << ctrl << -240 << 1 << 8;
        // Five turns of 50 add up to 250, two whole notches: 10; the 10 left over does nothing
        // yet.
        QTest::newRow("part notches add up") << 8 << 0 << ctrl << 50 << 5 << 10;
        // Two turns of 40 are 80, under a notch: no change.
        QTest::newRow("part notches below a step") << 8 << 0 << ctrl << 40 << 2 << 8;
        QTest::newRow("wheel stops at the largest") << 46 << 0 << ctrl << 120 << 5 << 48;
        QTest::newRow("wheel stops at the smallest") << 8 << 0 << ctrl << -120 << 5 << 6;
        // Without Ctrl the wheel scrolls and the size stays.
        QTest::newRow("wheel without Ctrl scrolls only") << 8 << 0 << 0 << 120 << 3 << 8;
    }
    void zoomKeysAndWheelStayWithinBounds()
    {
        QFETCH(int, startPoints);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, wheel);
        QFETCH(int, times);
        QFETCH(int, pointSize);
        auto view = shownView(numberedLines(300));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // setZoom takes points relative to defaultPointSize.
        view->setZoom(startPoints - TraceView::defaultPointSize);
        view->verticalScrollBar()->setValue(100);
        // The spy checks zoomChanged fires with the new zoom, and only when the size changes.
        QSignalSpy changes(view.get(), &TraceView::zoomChanged);
        for (int i = 0; i < times; ++i) {
            if (key)
                QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            else
                turnWheel(*view, wheel, Qt::KeyboardModifiers(modifiers));
        }
        QCOMPARE(view->pointSize(), pointSize);
        QCOMPARE(view->viewport()->font().pointSize(), pointSize);
        // zoom must equal pointSize less defaultPointSize.
        QCOMPARE(view->zoom(), pointSize - TraceView::defaultPointSize);
        if (pointSize != startPoints)
            QCOMPARE(changes.constLast().first().toInt(), view->zoom());
        else
            QCOMPARE(changes.size(), 0);
        // A plain wheel turn scrolls up from 100; any zoom keeps the top line.
        if (key == 0 && modifiers == 0)
            QVERIFY2(view->topRow() < 100, "a plain wheel turn still scrolls");
        else
            QCOMPARE(view->topRow(), 100);
    }

    void zoomKeepsTheTopLineAndTheLeftColumn_data()
    {
        QTest::addColumn<bool>("wordWrap");
        QTest::addColumn<int>("points");
        QTest::newRow("larger") << false << 6;
        QTest::newRow("largest") << false << 40;
        QTest::newRow("smaller") << false << -2;
        QTest::newRow("larger, wrapped") << true << 6;
        QTest::newRow("smaller, wrapped") << true << -2;
    }
    void zoomKeepsTheTopLineAndTheLeftColumn()
    {
        QFETCH(bool, wordWrap);
        QFETCH(int, points);
        auto view = shownView(numberedLines(1000, 300));
        view->setWordWrap(wordWrap);
        view->verticalScrollBar()->setValue(500);
        QScrollBar *horizontal = view->horizontalScrollBar();
        const qreal oldCharWidth = QFontMetricsF(view->viewport()->font(), view->viewport()).averageCharWidth();
        // Scrolled right by 100 average character widths; leftColumn records that in characters.
        horizontal->setValue(qRound(100 * oldCharWidth));
        const qreal leftColumn = horizontal->value() / oldCharWidth;

        view->setZoom(points);
        // The top line stays 500 after zooming and the view does not start following the end.
        QCOMPARE(view->topRow(), 500);
        QVERIFY(!view->isFollowingEnd());
        if (!wordWrap) {
            const qreal newCharWidth = QFontMetricsF(view->viewport()->font(), view->viewport()).averageCharWidth();
            QVERIFY(newCharWidth != oldCharWidth);
            // Measured in characters, the left column must stay within one character.
            QVERIFY2(
                qAbs(horizontal->value() / newCharWidth - leftColumn) < 1.0,
                qPrintable(
                    QStringLiteral("left column %1, was %2").arg(horizontal->value() / newCharWidth).arg(leftColumn)));
        }
        view->setZoom(0);
        QCOMPARE(view->topRow(), 500);

        // Following the end, the view stays at the end whatever the size.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->setZoom(points);
        // At the end before, still at the end after zooming, and new lines keep it there.
        QVERIFY(view->isFollowingEnd());
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        view->appendTraceLine(QStringLiteral("newest"), ordinary);
        view->flushDisplay();
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    void zoomSurvivesAFontFamilyChange()
    {
        auto view = shownView();
        view->setZoom(4);
        // Changing the font family keeps the zoom: the size stays default + 4.
        view->setTraceFontFamily(QStringLiteral("Monospace"));
        QCOMPARE(view->viewport()->font().pointSize(), TraceView::defaultPointSize + 4);
    }

    // A shown line takes the focus only from a widget the user does not type into, and never from a menu
    // or a dialog.
    void takesTheFocusOnlyFromWhatTakesNoTyping_data()
    {
        QTest::addColumn<QString>("focused"); // object name of the widget with the focus; empty: none
        QTest::addColumn<QString>("opened");  // "menu", "dialog" or nothing, open over the window
        QTest::addColumn<bool>("taken");
        // No widget has focus, so the view takes it.
        QTest::newRow("nothing") << QString() << QString() << true;
        QTest::newRow("button") << "button" << QString() << true;
        // Read-only text takes no typing, so the view may take the focus.
        QTest::newRow("read-only text area") << "readOnlyArea" << QString() << true;
        QTest::newRow("field") << "field" << QString() << false;
        QTest::newRow("editable text area") << "editableArea" << QString() << false;
        QTest::newRow("spin box") << "spinBox" << QString() << false;
        QTest::newRow("editable combo box") << "comboBox" << QString() << false;
        // The view's own bars: their fields and options keep the focus.
        QTest::newRow("find bar field") << "findText" << QString() << false;
        QTest::newRow("filter bar field") << "filterText" << QString() << false;
        QTest::newRow("filter bar option") << "filterMatchCase" << QString() << false;
        QTest::newRow("menu bar") << "menuBar" << QString() << false;
        // A button has focus, but a popup menu is open.
        QTest::newRow("open menu") << "button"
                                   << "menu" << false;
        QTest::newRow("dialog") << "button"
                                << "dialog" << false;
    }
    void takesTheFocusOnlyFromWhatTakesNoTyping()
    {
        QFETCH(QString, focused);
        QFETCH(QString, opened);
        QFETCH(bool, taken);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *menuBar = new QMenuBar(&window);
        menuBar->setObjectName(QStringLiteral("menuBar"));
        QMenu *menu = menuBar->addMenu(QStringLiteral("Menu"));
        menu->addAction(QStringLiteral("Item"));
        layout->setMenuBar(menuBar);
        // Names each widget so a data row can find it.
        const auto add = [&](QWidget *widget, const char *name) {
            widget->setObjectName(QLatin1String(name));
            layout->addWidget(widget);
        };
        add(new QPushButton(QStringLiteral("Button"), &window), "button");
        add(new QLineEdit(&window), "field");
        auto *readOnly = new QPlainTextEdit(QStringLiteral("memory"), &window);
        readOnly->setReadOnly(true);
        add(readOnly, "readOnlyArea");
        add(new QPlainTextEdit(&window), "editableArea");
        add(new QSpinBox(&window), "spinBox");
        auto *combo = new QComboBox(&window);
        combo->setEditable(true);
        add(combo, "comboBox");
        auto *view = new TraceView(&window);
        layout->addWidget(view, 1);
        window.resize(500, 600);
        window.show();
        window.activateWindow(); // under X without a window manager nothing else activates it
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Both bars open so their fields can hold the focus.
        view->openFindBar();
        view->openFilterBar();

        if (focused.isEmpty()) {
            // Clears the focus from whatever widget holds it.
            QApplication::focusWidget()->clearFocus();
        } else {
            auto *target = window.findChild<QWidget *>(focused);
            QVERIFY(target);
            target->setFocus(Qt::OtherFocusReason);
        }
        // Kept to check that the focus stays put when the view does not take it.
        QWidget *const before = QApplication::focusWidget();
        // Created for every row but shown only for the dialog row: modal, with its own field
        // focused.
        QDialog dialog(&window);
        if (opened == QLatin1String("menu")) {
            menu->popup(window.mapToGlobal(QPoint(20, 20)));
            // QTRY waits until the menu is the active popup.
            QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        } else if (opened == QLatin1String("dialog")) {
            auto *answer = new QLineEdit(&dialog);
            dialog.setModal(true);
            dialog.show();
            dialog.activateWindow();
            answer->setFocus();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
        }
        // The call under test, then a flush.
        view->takeFocus();
        view->flushDisplay();
        // The menu is closed after the call so it does not stay open past the row.
        menu->close();
        QCOMPARE(window.focusWidget() == view, taken);
        if (!taken)
            QCOMPARE(window.focusWidget(), before);
    }
};

// The .moc include that follows brings in the meta-object code of TraceViewTest, which is declared
// in this source file rather than a header.
ZENQ_TEST_CLASS(TraceViewTest);
#include "TraceViewTest.moc"
