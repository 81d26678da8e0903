// The trace view as assistive technology reads it: role, name, text by offsets and lines, caret and
// selection, the special lines' kind, and the events a screen reader hears.
#include "support/TestMain.h"

#include "console/widgets/TraceView.h"
#include "console/widgets/TraceViewAccessible.h"
#include "framework/ZenqTraceConstants.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The error and obsolete styles take entries 0 and 5 of the trace spec tables, and their last
// field repeats that index. specialLinesTellTheirKind expects the kinds "error" and "obsolete" for
// them.
const TraceLineStyle ordinary;
const TraceLineStyle errorLine { true, TRACESPECCOLORS_[0], TRACESPECSTYLE_[0], 0 };
const TraceLineStyle obsoleteLine { true, TRACESPECCOLORS_[5], TRACESPECSTYLE_[5], 5 };

// Joined with '\n' these lines give "alpha one\nbeta\ngamma three", which is 26 characters. The
// rows start at offsets 0, 10 and 15, and most expected offsets below are counted from that.
const QStringList threeLines { QStringLiteral("alpha one"), QStringLiteral("beta"), QStringLiteral("gamma three") };

// What the platform bridge would have got.
struct Heard
{
    QAccessible::Event type;
    int position = -1; // text events: where; caret: the caret; selection: its start
    int end = -1;      // selection: its end
    QString text;      // inserted or removed
};

// A global log filled by listen. Showing a view and earlier steps also produce events, so each
// test clears the log just before the step it checks.
std::vector<Heard> heard;

// Records only text, caret and selection events. The event's type decides which Qt event subclass
// it is read as, and that subclass supplies the positions and the text.
void listen(QAccessibleEvent *event)
{
    Heard entry { event->type(), -1, -1, {} };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        entry.position = inserted->changePosition();
        entry.text = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        entry.position = removed->changePosition();
        entry.text = removed->textRemoved();
        break;
    }
    case QAccessible::TextUpdated:
        entry.position = static_cast<QAccessibleTextUpdateEvent *>(event)->changePosition();
        break;
    case QAccessible::TextCaretMoved:
        entry.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        entry.position = selection->selectionStart();
        entry.end = selection->selectionEnd();
        break;
    }
    default:
        // These events are ignored, so they never reach the log.
        return; // focus, state and the rest are Qt's own
    }
    heard.push_back(entry);
}

// Returns the logged events of one type in the order they were heard.
std::vector<Heard> heardOf(QAccessible::Event type)
{
    std::vector<Heard> found;
    for (const Heard &entry : heard)
        if (entry.type == type)
            found.push_back(entry);
    return found;
}

// Waits until the window is exposed so that character rectangles and scrolling have a laid-out
// viewport. Rows with no style listed get the ordinary style. The final flushDisplay makes the
// appended lines visible to the text interface and to listeners.
std::unique_ptr<TraceView> shownView(const QStringList &lines, const std::vector<TraceLineStyle> &styles = {})
{
    auto view = std::make_unique<TraceView>();
    view->resize(500, 300);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("trace view not exposed");
    for (qsizetype i = 0; i < lines.size(); ++i)
        view->appendTraceLine(lines[i], size_t(i) < styles.size() ? styles[size_t(i)] : ordinary);
    view->flushDisplay();
    return view;
}

// Returns null when the view has no accessible interface, so callers QVERIFY the result.
QAccessibleTextInterface *textOf(TraceView &view)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    return accessible ? accessible->textInterface() : nullptr;
}

// Returns the whole text only while it fits under TraceView::accessibleTextChars, because
// oneAnswerIsCapped shows that longer answers are cut.
QString wholeText(QAccessibleTextInterface *text)
{
    return text->text(0, text->characterCount());
}

} // namespace

class TraceViewAccessibleTest : public QObject
{
    Q_OBJECT
private:
    // Holds the receiver that was in place before init, so cleanup can put it back.
    TraceViewAccessible::EventReceiver m_previousReceiver = nullptr;

private Q_SLOTS:
    // The log is cleared and listen installed before accessibility is switched on, so the
    // activation itself is already routed to listen.
    void init()
    {
        heard.clear();
        m_previousReceiver = TraceViewAccessible::setEventReceiver(listen);
        TraceViewAccessible::install(); // so that it hears the activation
        QAccessible::setActive(true);
    }
    // Undoes init in reverse order: listening stops first, then the earlier receiver is restored.
    void cleanup()
    {
        QAccessible::setActive(false);
        TraceViewAccessible::setEventReceiver(m_previousReceiver);
    }

    void readOnlyMultiLineTextNamedTrace()
    {
        const auto view = shownView(threeLines);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view.get());
        QVERIFY(accessible);
        // EditableText is what the AT-SPI bridge exposes as the role "text"; read-only makes it a view.
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QVERIFY(accessible->state().readOnly);
        QVERIFY(accessible->state().multiLine);
        QVERIFY(accessible->state().focusable);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Trace"));
        QCOMPARE(accessible->text(QAccessible::Description),
                 QStringLiteral("Trace lines of the framework programs, newest at the end"));
        QAccessibleTextInterface *text = accessible->textInterface();
        QVERIFY(text);
        const QString joined = threeLines.join(QLatin1Char('\n'));
        QCOMPARE(text->characterCount(), joined.size());
        QCOMPARE(wholeText(text), joined);
        // Offsets 6 to 14 cover "one\nbet", which crosses the newline at offset 9.
        QCOMPARE(text->text(6, 14), joined.mid(6, 8)); // across a line end
        QCOMPARE(text->text(10, -1), joined.mid(10));  // -1: to the end
        // A start beyond the end gives an empty string.
        QCOMPARE(text->text(14, 3), QString());
        // An end past characterCount is clipped to the text's end.
        QCOMPARE(text->text(0, 10000), joined);
    }

    void textAroundAnOffset_data()
    {
        QTest::addColumn<int>("where"); // -1 before, 0 at, 1 after
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // "alpha one\nbeta\ngamma three": rows start at 0, 10 and 15.
        const int line = QAccessible::LineBoundary;
        QTest::newRow("line at the first character") << 0 << 0 << line << "alpha one\n" << 0 << 10;
        // Offset 9 is the newline, which belongs to the first line, so the line is still 0 to 10.
        QTest::newRow("line at a line end") << 0 << 9 << line << "alpha one\n" << 0 << 10;
        QTest::newRow("line at a row start") << 0 << 10 << line << "beta\n" << 10 << 15;
        // The last row ends at 26, the character count, because no newline follows it.
        QTest::newRow("last line has no line end") << 0 << 20 << line << "gamma three" << 15 << 26;
        QTest::newRow("line at the very end") << 0 << 26 << line << "gamma three" << 15 << 26;
        QTest::newRow("line before") << -1 << 12 << line << "alpha one\n" << 0 << 10;
        // When there is no such line, both bounds come back as -1 and the text is empty.
        QTest::newRow("no line before the first") << -1 << 3 << line << "" << -1 << -1;
        QTest::newRow("line after") << 1 << 12 << line << "gamma three" << 15 << 26;
        QTest::newRow("no line after the last") << 1 << 18 << line << "" << -1 << -1;
        // Offset -1 stands for the end of the text, so it selects the last line.
        QTest::newRow("-1 is the end") << 0 << -1 << line << "gamma three" << 15 << 26;
        QTest::newRow("paragraph is a line") << 0 << 11 << int(QAccessible::ParagraphBoundary) << "beta\n" << 10 << 15;
        QTest::newRow("character") << 0 << 11 << int(QAccessible::CharBoundary) << "e" << 11 << 12;
        QTest::newRow("word") << 0 << 17 << int(QAccessible::WordBoundary) << "gamma" << 15 << 20;
        // The word after offset 2 (inside "alpha") is the single space at 5 to 6, so a space
        // counts as a word of its own.
        QTest::newRow("word after") << 1 << 2 << int(QAccessible::WordBoundary) << " " << 5 << 6;
        // Offset 27 is one past the count of 26, so nothing is found.
        QTest::newRow("beyond the end") << 0 << 27 << line << "" << -1 << -1;
    }
    void textAroundAnOffset()
    {
        QFETCH(int, where);
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(QString, expected);
        QFETCH(int, start);
        QFETCH(int, end);
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        const auto type = QAccessible::TextBoundaryType(boundary);
        // The -2 starting values show when the interface leaves the bounds unset, since no
        // expected value is -2.
        int gotStart = -2;
        int gotEnd = -2;
        const QString got = where < 0 ? text->textBeforeOffset(offset, type, &gotStart, &gotEnd)
            : where > 0               ? text->textAfterOffset(offset, type, &gotStart, &gotEnd)
                                      : text->textAtOffset(offset, type, &gotStart, &gotEnd);
        QCOMPARE(got, expected);
        QCOMPARE(gotStart, start);
        QCOMPARE(gotEnd, end);
    }

    void caretAndSelectionGoBothWays()
    {
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        QCOMPARE(text->selectionCount(), 0);

        // Offset 12 is row 1, column 2 ("beta" starts at 10), so the view's position is {1, 2} and
        // no selection is made.
        text->setCursorPosition(12);
        QCOMPARE(text->cursorPosition(), 12);
        QVERIFY(!view->hasSelection());
        QCOMPARE(view->selectionStart(), (TraceView::TextPos { 1, 2 }));

        // Selecting offsets 6 to 13 gives "one\nbet", and the caret goes to the selection's end.
        text->setSelection(0, 6, 13);
        QCOMPARE(view->selectedText(), QStringLiteral("one\nbet"));
        QCOMPARE(text->selectionCount(), 1);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, 6);
        QCOMPARE(end, 13);
        QCOMPARE(text->cursorPosition(), 13);

        // The user's own selection reads back by offsets.
        view->setSelection(2, 6, 1, 1);
        // The view's selection above runs backwards, from row 2 column 6 (offset 21) to row 1
        // column 1 (offset 11). It reads back ordered as 11 to 21, while the caret stays at the
        // second pair, offset 11.
        text->selection(0, &start, &end);
        QCOMPARE(start, 11);
        QCOMPARE(end, 21);
        QCOMPARE(text->cursorPosition(), 11);

        // Removing the only selection leaves none in both the interface and the view. A new one
        // can then be added by offsets: 15 to 20 is "gamma".
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
        QVERIFY(!view->hasSelection());
        text->addSelection(15, 20);
        QCOMPARE(view->selectedText(), QStringLiteral("gamma"));
    }

    void specialLinesTellTheirKind_data()
    {
        // Each row gives an offset, attribute fragments that must appear or must not, and the line
        // range the attributes cover.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // "alpha one\nbeta\ngamma three", the first an error, the last obsolete.
        QTest::newRow("error") << 3 << QStringList { "zenq-line-kind:error;", "font-weight:bold;", "color:rgb(" }
                               << QStringList {} << 0 << 10;
        // The newline at offset 9 carries the attributes of the line it ends, and the reported
        // range includes that newline.
        QTest::newRow("error's line end") << 9 << QStringList { "zenq-line-kind:error;" } << QStringList {} << 0 << 10;
        // An ordinary line reports neither a kind nor a colour.
        QTest::newRow("ordinary") << 12 << QStringList {} << QStringList { "zenq-line-kind", "color" } << 10 << 15;
        // An obsolete line is struck through, not bold.
        QTest::newRow("obsolete") << 20 << QStringList { "zenq-line-kind:obsolete;", "text-line-through-type:single;" }
                                  << QStringList { "font-weight" } << 15 << 26;
    }
    void specialLinesTellTheirKind()
    {
        QFETCH(int, offset);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);
        QFETCH(int, start);
        QFETCH(int, end);
        const auto view = shownView(threeLines, { errorLine, ordinary, obsoleteLine });
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        int gotStart = -2;
        int gotEnd = -2;
        const QString attributes = text->attributes(offset, &gotStart, &gotEnd);
        // On failure the full attribute string is printed.
        for (const QString &attribute : wanted)
            QVERIFY2(attributes.contains(attribute), qPrintable(attributes));
        for (const QString &attribute : unwanted)
            QVERIFY2(!attributes.contains(attribute), qPrintable(attributes));
        QCOMPARE(gotStart, start);
        QCOMPARE(gotEnd, end);
    }

    void charactersAreWhereTheyArePainted()
    {
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        QRect previous;
        // Offsets 0 and 3 lie on row 0, 10 and 12 on row 1, and 15 and 20 on row 2.
        for (const int offset : { 0, 3, 10, 12, 15, 20 }) {
            const QRect rect = text->characterRect(offset);
            QVERIFY2(rect.isValid(), qPrintable(QString::number(offset)));
            // A point a quarter of the width left of the centre still lies inside the character,
            // so offsetAtPoint must map it back to the same offset. Both calls work in screen
            // coordinates.
            QCOMPARE(text->offsetAtPoint(rect.center() - QPoint(rect.width() / 4, 0)), offset);
            if (offset == 10)
                QVERIFY(rect.top() > previous.top()); // the next row lies below
            previous = rect;
        }
        // A point above and to the left of the viewport, in screen coordinates, matches no
        // character.
        QCOMPARE(text->offsetAtPoint(view->viewport()->mapToGlobal(QPoint(-50, -50))), -1);
    }

    void offScreenRowsHaveNoRectAndScrollIntoView()
    {
        QStringList lines;
        // Two hundred rows do not fit in the 300-pixel-high view, so the first rows are scrolled
        // out.
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("row %1").arg(i);
        const auto view = shownView(lines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        int start = -1;
        int end = -1;
        // Asking at characterCount gives the last line and its start offset.
        text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end);
        QVERIFY(text->characterRect(start).isValid()); // the view follows the end
        // Row 0 is scrolled out of sight, so its character has no rectangle.
        QVERIFY(!text->characterRect(0).isValid());
        // Scrolling to offsets 0 to 5 puts row 0 at the top and gives it a rectangle again.
        text->scrollToSubstring(0, 5);
        QCOMPARE(view->topRow(), 0);
        QVERIFY(text->characterRect(0).isValid());
    }

    // Between two refreshes any number of lines is one insert event, carrying the tail of what came at the
    // offsets where it is.
    void aFloodIsOneInsertEventPerRefresh_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        // Five thousand lines are more text than TraceView::accessibleEventChars, so only the tail
        // can be carried.
        QTest::newRow("a flood beyond the event's cap") << 5000;
    }
    void aFloodIsOneInsertEventPerRefresh()
    {
        QFETCH(int, lines);
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        // The log is cleared after shownView so that the three starting lines are not counted.
        heard.clear();
        for (int i = 0; i < lines; ++i)
            view->appendTraceLine(QStringLiteral("flood %1").arg(i), ordinary);
        view->flushDisplay();
        const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), size_t(1));
        const Heard &event = inserted.front();
        QVERIFY(event.text.endsWith(QStringLiteral("flood %1").arg(lines - 1)));
        QVERIFY(event.text.size() <= TraceView::accessibleEventChars);
        // The carried text ends at characterCount, so its position marks where that tail starts,
        // not where the flood began.
        QCOMPARE(event.position + event.text.size(), text->characterCount());
        QCOMPARE(text->text(event.position, text->characterCount()), event.text);
        // A single line is sent with the newline that separates it from "gamma three", inserted at
        // offset 26.
        if (lines == 1)
            QCOMPARE(event.text, QStringLiteral("\nflood 0"));

        // A flush with no new lines must produce no insert event.
        heard.clear();
        view->flushDisplay();
        QVERIFY(heardOf(QAccessible::TextInserted).empty()); // nothing new, nothing heard
    }

    void nothingIsHeardWhileNoOneListens()
    {
        const auto view = shownView(threeLines);
        // With accessibility off, appending, selecting and clearing must not produce any event.
        QAccessible::setActive(false);
        heard.clear();
        for (int i = 0; i < 100; ++i)
            view->appendTraceLine(QStringLiteral("unheard %1").arg(i), ordinary);
        view->flushDisplay();
        view->setSelection(0, 0, 1, 1);
        view->clear();
        QVERIFY(heard.empty());
        // A listener that comes later hears only what comes after it.
        QAccessible::setActive(true);
        // The view was cleared while no one listened, so the new line starts at offset 0 without a
        // leading newline.
        view->appendTraceLine(QStringLiteral("heard"), ordinary);
        view->flushDisplay();
        const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), size_t(1));
        QCOMPARE(inserted.front().text, QStringLiteral("heard"));
        QCOMPARE(inserted.front().position, 0);
    }

    void clearTellsWhatWent_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("withText"); // short enough to be carried
        // Three lines are short enough for the remove event to carry all the text that went,
        // starting at 0.
        QTest::newRow("three lines") << 3 << true;
        // With 2000 lines the text is too long to carry, so a single update event is expected
        // instead of a remove.
        QTest::newRow("more than the event carries") << 2000 << false;
    }
    void clearTellsWhatWent()
    {
        QFETCH(int, lines);
        QFETCH(bool, withText);
        QStringList shown;
        for (int i = 0; i < lines; ++i)
            shown << threeLines[i % 3];
        const auto view = shownView(shown);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        const QString before = wholeText(text);
        heard.clear();
        view->clear();
        QCOMPARE(text->characterCount(), 0);
        if (withText) {
            const std::vector<Heard> removed = heardOf(QAccessible::TextRemoved);
            QCOMPARE(removed.size(), size_t(1));
            QCOMPARE(removed.front().position, 0);
            QCOMPARE(removed.front().text, before);
        } else {
            QCOMPARE(heardOf(QAccessible::TextUpdated).size(), size_t(1));
        }
        // After clear, the first new line again starts at offset 0.
        view->appendTraceLine(QStringLiteral("after"), ordinary);
        view->flushDisplay();
        QCOMPARE(wholeText(text), QStringLiteral("after"));
        QCOMPARE(heardOf(QAccessible::TextInserted).back().position, 0);
    }

    void caretAndSelectionMovesAreHeard()
    {
        const auto view = shownView(threeLines);
        heard.clear();
        // The anchor is row 1 column 1 (offset 11) and the caret is row 2 column 3 (offset 18), so
        // one caret event at 18 and one selection event from 11 to 18 are expected.
        view->setSelection(1, 1, 2, 3);
        std::vector<Heard> caret = heardOf(QAccessible::TextCaretMoved);
        std::vector<Heard> selection = heardOf(QAccessible::TextSelectionChanged);
        QCOMPARE(caret.size(), size_t(1));
        QCOMPARE(caret.front().position, 18);
        QCOMPARE(selection.size(), size_t(1));
        QCOMPARE(selection.front().position, 11);
        QCOMPARE(selection.front().end, 18);

        heard.clear();
        view->setSelection(1, 1, 2, 3); // no change, nothing heard
        QVERIFY(heard.empty());

        // A click near the first character moves the caret to 0 and drops the selection, which
        // gives one event of each kind.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        caret = heardOf(QAccessible::TextCaretMoved);
        selection = heardOf(QAccessible::TextSelectionChanged);
        QCOMPARE(caret.size(), size_t(1));
        QCOMPARE(caret.front().position, 0);
        QCOMPARE(selection.size(), size_t(1)); // the selection went
    }

    // Dropped oldest lines leave the offsets counting from the oldest line kept, and the listener hears
    // what went.
    void droppedLinesKeepOffsetsRight()
    {
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        QCOMPARE(wholeText(text), threeLines.join(QLatin1Char('\n'))); // the index exists before the drop
        // The limit of three rows makes the two appends drop "alpha one" and "beta". The remove
        // event carries them with their newlines, 15 characters at offset 0.
        view->setMaxLines(3);
        heard.clear();
        view->appendTraceLine(QStringLiteral("delta"), ordinary);
        view->appendTraceLine(QStringLiteral("epsilon"), ordinary);
        view->flushDisplay();
        const QString kept = QStringLiteral("gamma three\ndelta\nepsilon");
        QCOMPARE(wholeText(text), kept);
        QCOMPARE(text->characterCount(), kept.size());
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), QStringLiteral("delta\n"));
        QCOMPARE(start, 12);
        QCOMPARE(end, 18);
        const std::vector<Heard> removed = heardOf(QAccessible::TextRemoved);
        QCOMPARE(removed.size(), size_t(1));
        QCOMPARE(removed.front().position, 0);
        QCOMPARE(removed.front().text, QStringLiteral("alpha one\nbeta\n"));
        const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), size_t(1));
        QCOMPARE(inserted.front().text, QStringLiteral("\ndelta\nepsilon"));
        // The insert is counted after the drop: "gamma three" now spans 0 to 11, so
        // "\ndelta\nepsilon" goes in at 11 and the text totals 25 characters.
        QCOMPARE(inserted.front().position, 11);

        // Many more than the limit at once: the offsets still start at the oldest kept line.
        for (int i = 0; i < 1000; ++i)
            view->appendTraceLine(QStringLiteral("more %1").arg(i), ordinary);
        // After a thousand appends at once only the last three rows remain, and offset 0 is the
        // start of "more 997".
        view->flushDisplay();
        QCOMPARE(wholeText(text), QStringLiteral("more 997\nmore 998\nmore 999"));
        QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), QStringLiteral("more 997\n"));
    }

    void filterExposesOnlyShownRows()
    {
        const auto view = shownView(threeLines);
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        // Before filtering, all 26 characters are exposed.
        QCOMPARE(text->characterCount(), 26);
        heard.clear();
        // Every row contains "a", so this filter shows all three rows. "t" then drops "alpha one",
        // and "m" leaves only "gamma three".
        QVERIFY(view->setFilter({ QStringLiteral("a"), false, true, false }, nullptr));
        QCOMPARE(wholeText(text), QStringLiteral("alpha one\nbeta\ngamma three"));
        QVERIFY(view->setFilter({ QStringLiteral("t"), false, true, false }, nullptr));
        QCOMPARE(wholeText(text), QStringLiteral("beta\ngamma three"));
        QVERIFY(view->setFilter({ QStringLiteral("m"), false, true, false }, nullptr));
        QCOMPARE(wholeText(text), QStringLiteral("gamma three"));
        // Each filter change is heard as one update event, three in all.
        QCOMPARE(heardOf(QAccessible::TextUpdated).size(), size_t(3));
        heard.clear();
        // "hidden" does not match "m" and is not shown. Only "more" is exposed, so its insert
        // lands at 11 right after "gamma three", and offsets skip the hidden row.
        view->appendTraceLine(QStringLiteral("hidden"), ordinary);
        view->appendTraceLine(QStringLiteral("more"), ordinary);
        view->flushDisplay();
        QCOMPARE(wholeText(text), QStringLiteral("gamma three\nmore"));
        const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), size_t(1));
        QCOMPARE(inserted.front().text, QStringLiteral("\nmore"));
        QCOMPARE(inserted.front().position, 11);
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(13, QAccessible::LineBoundary, &start, &end), QStringLiteral("more"));
        QCOMPARE(start, 12);
    }

    // A reader asking for everything gets at most the cap, from where it asked.
    void oneAnswerIsCapped()
    {
        // Two lines of half the cap each, plus two newlines and "tail", make more text than
        // TraceView::accessibleTextChars.
        const QString longLine(int(TraceView::accessibleTextChars / 2), QLatin1Char('x'));
        const auto view = shownView({ longLine, longLine, QStringLiteral("tail") });
        QAccessibleTextInterface *text = textOf(*view);
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 2 * longLine.size() + 2 + 4);
        const QString all = text->text(0, text->characterCount());
        // Asking from offset 0 for everything returns exactly the cap, counted from offset 0.
        QCOMPARE(all.size(), TraceView::accessibleTextChars);
        QVERIFY(all.startsWith(QStringLiteral("xxx")));
        // The end stays readable when asked for from near the end: the last six characters are
        // "x\ntail".
        QCOMPARE(text->text(text->characterCount() - 6, text->characterCount()), QStringLiteral("x\ntail"));
    }
};

ZENQ_TEST_CLASS(TraceViewAccessibleTest);
#include "TraceViewAccessibleTest.moc"
