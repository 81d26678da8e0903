// Find among the lines a trace display shows, straight from its store: forward and backward from a place,
// on around the ends, hidden lines skipped, nothing across two lines, and a search split over two threads
// lands where one thread would; "Highlight all" counts each row on its own.
#include "support/TestMain.h"

#include "console/ShownTraceLines.h"
#include "console/TraceFinder.h"
#include "console/TraceLineStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <deque>

namespace {

// A store of `lines`, and the filter's list of every line whose text does not start with "hide".
struct Fixture
{
    // Appends the lines in order, so line i of `lines` is store line i; notHidden gets the indices
    // of the lines not starting with "hide", in rising order.
    explicit Fixture(const QStringList &lines)
    {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            store.append(lines[i], TraceLineStyle {});
            if (!lines[i].startsWith(QLatin1String("hide")))
                notHidden.push_back(i);
        }
    }
    ShownTraceLines shown(bool filtered) const
    {
        return filtered ? ShownTraceLines(store, notHidden, 0) : ShownTraceLines(store);
    }
    // Declared before store, so it exists when store is built from its path and is removed only
    // after store is destroyed.
    QTemporaryDir directory;
    TraceLineStore store { directory.path() };
    std::deque<qint64> notHidden;
};

const QStringList smallLines = {
    QStringLiteral("alpha needle"),     // 0
    QStringLiteral("hide needle"),      // 1
    QStringLiteral("beta"),             // 2
    QStringLiteral("nee"),              // 3
    QStringLiteral("dle gamma Needle"), // 4
    QStringLiteral("needle needle"),    // 5
};

} // namespace

class TraceFinderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the place to start from and the expected row and column, with -1 for no
    // match; wrapped tells whether the search had to pass an end of the rows.
    void findsFromAPlaceAroundTheEnds_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("fromRow");
        QTest::addColumn<int>("fromColumn");
        QTest::addColumn<int>("row"); // -1: none
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("wrapped");
        // A match that starts exactly at the place counts going forward: from (0, 6) the "needle"
        // at column 6 of row 0 is found.
        QTest::newRow("forward, at the place") << false << true << true << 0 << 6 << 0 << 6 << false;
        QTest::newRow("forward, past it") << false << true << true << 0 << 7 << 1 << 5 << false;
        QTest::newRow("forward, any case") << false << false << true << 2 << 0 << 4 << 10 << false;
        // From row 2, "nee" on row 3 and "dle" on row 4 are not joined, and "Needle" on row 4
        // fails case-sensitive, so row 5 column 0 is first.
        QTest::newRow("forward, no match across two lines") << false << true << true << 2 << 0 << 5 << 0 << false;
        // From (5, 8) nothing is left on the last row, so the search goes on from row 0 and
        // reports wrapped.
        QTest::newRow("forward, around the end") << false << true << true << 5 << 8 << 0 << 6 << true;
        QTest::newRow("forward, later in the same row") << false << true << true << 5 << 1 << 5 << 7 << false;
        QTest::newRow("forward, hidden line skipped") << true << true << true << 0 << 7 << 4 << 0 << false;
        QTest::newRow("backward") << false << true << false << 5 << 7 << 5 << 0 << false;
        // Backward, the place itself is excluded: from (1, 5) the match starting at that column is
        // passed over and row 0 column 6 comes back.
        QTest::newRow("backward, a match at the place is not before it")
            << false << true << false << 1 << 5 << 0 << 6 << false;
        QTest::newRow("backward, around the top") << false << true << false << 0 << 6 << 5 << 7 << true;
        QTest::newRow("backward, hidden line skipped") << true << true << false << 4 << 0 << 0 << 6 << false;
        QTest::newRow("backward, rows of a filtered display") << true << false << false << 3 << 13 << 3 << 10 << false;
    }
    void findsFromAPlaceAroundTheEnds()
    {
        QFETCH(bool, filtered);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, forward);
        QFETCH(int, fromRow);
        QFETCH(int, fromColumn);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, wrapped);
        Fixture fixture(smallLines);
        const TextMatcher matcher(QStringLiteral("needle"), caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        const TraceFinder::Match found =
            TraceFinder::find(fixture.shown(filtered), matcher, fromRow, fromColumn, forward);
        QCOMPARE(found.row, qsizetype(row));
        QCOMPARE(found.column, qsizetype(column));
        QCOMPARE(found.wrapped, wrapped);
    }

    void findsNothingWhereThereIsNothing()
    {
        Fixture fixture(smallLines);
        for (const bool forward : { true, false }) {
            // Neither a text that occurs nowhere nor an empty search text finds anything, in
            // either direction.
            QVERIFY(!TraceFinder::find(fixture.shown(false), TextMatcher(QStringLiteral("absent"), Qt::CaseSensitive),
                                       2, 0, forward)
                         .found());
            QVERIFY(!TraceFinder::find(fixture.shown(false), TextMatcher(QString(), Qt::CaseSensitive), 2, 0, forward)
                         .found());
        }
        // A store with no lines gives no match, even from row 0.
        Fixture empty({});
        QVERIFY(!TraceFinder::find(empty.shown(false), TextMatcher(QStringLiteral("a"), Qt::CaseSensitive), 0, 0, true)
                     .found());
    }

    // From parallelLines lines on the later half is searched on a thread of its own: its match counts
    // only when the earlier half has none, and its hidden lines stay hidden.
    void splitSearchLandsWhereOneThreadWould_data()
    {
        QTest::addColumn<QList<int>>("needles"); // lines holding "needle"
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("wrapped");
        const int half = int(TraceFinder::parallelLines);
        QTest::newRow("in both halves: the earlier") << QList<int> { half + 10, 20 } << false << 20 << false;
        QTest::newRow("in the later half only") << QList<int> { half + 10 } << false << half + 10 << false;
        QTest::newRow("later one hidden: around the end") << QList<int> { half + 10, 1 } << true << 1 << true;
        // A match on the very last line of the later half still counts.
        QTest::newRow("at the very end") << QList<int> { 2 * half - 1 } << false << 2 * half - 1 << false;
        QTest::newRow("none") << QList<int> {} << false << -1 << false;
    }
    void splitSearchLandsWhereOneThreadWould()
    {
        QFETCH(QList<int>, needles);
        QFETCH(bool, filtered);
        QFETCH(int, row);
        QFETCH(bool, wrapped);
        QStringList lines;
        const qsizetype count = 2 * TraceFinder::parallelLines;
        lines.reserve(count);
        // Every filler line holds "nee dle", which never matches. Lines listed in needles get a
        // real match, and those past index 10 also get the "hide " prefix, which matters only when
        // filtered.
        for (qsizetype i = 0; i < count; ++i)
            lines << QStringLiteral("line %1 nee dle").arg(i);
        for (const int at : needles)
            lines[at] = (at > 10 ? QStringLiteral("hide ") : QString()) + QStringLiteral("a needle %1").arg(at);
        Fixture fixture(lines);
        const TextMatcher matcher(QStringLiteral("needle"), Qt::CaseSensitive);
        const ShownTraceLines shown = fixture.shown(filtered);
        const TraceFinder::Match found = TraceFinder::find(shown, matcher, shown.rowOf(5), 0, true);
        QCOMPARE(found.row, row < 0 ? qsizetype(-1) : shown.rowOf(row));
        QCOMPARE(found.wrapped, wrapped);
    }

    void countsEachRowOnItsOwn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("endRow");
        QTest::addColumn<int>("count");
        QTest::newRow("all rows") << QStringLiteral("needle") << false << 0 << 6 << 4;
        QTest::newRow("hidden rows not counted") << QStringLiteral("needle") << true << 0 << 5 << 3;
        QTest::newRow("a stretch of rows") << QStringLiteral("needle") << false << 1 << 3 << 1;
        // Rows 3 and 4 are "nee" and "dle gamma Needle". The 0 here also shows the end row is
        // excluded, since row 5 would add 2.
        QTest::newRow("nothing across two lines") << QStringLiteral("needle") << false << 3 << 5 << 0;
        // An end past the six rows is held to them: "a" occurs twice in "alpha", once in "beta"
        // and twice in "gamma", 5 in all.
        QTest::newRow("end beyond the rows") << QStringLiteral("a") << false << 0 << 100 << 5;
    }
    void countsEachRowOnItsOwn()
    {
        QFETCH(QString, text);
        QFETCH(bool, filtered);
        QFETCH(int, firstRow);
        QFETCH(int, endRow);
        QFETCH(int, count);
        Fixture fixture(smallLines);
        QCOMPARE(
            TraceFinder::countMatches(fixture.shown(filtered), TextMatcher(text, Qt::CaseSensitive), firstRow, endRow),
            qsizetype(count));
    }
};

ZENQ_TEST_CLASS(TraceFinderTest);
#include "TraceFinderTest.moc"
