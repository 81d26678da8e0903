// The one-pass check and narrowing of ASCII lines agrees with the plain rule at every position, in the
// vectorised blocks and behind them.
#include "support/TestMain.h"

#include "console/AsciiText.h"

#include <QTest>

class AsciiTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void narrowsOnlyLinesWithinTheRange_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        // Each value sits at or just beside a bound of the two ranges. 0x100 and 0x8000 have low
        // bytes inside [0x00, 0x7F], so only their full 16-bit value keeps them out.
        const char16_t edges[] = { 0x00, 0x09, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF };
        const std::pair<int, int> ranges[] = { { 0x20, 0x7E }, { 0x00, 0x7F } };
        // The lengths lie on and beside 16 and 32, and 40 leaves a remainder after whole blocks.
        for (const int length : { 0, 1, 15, 16, 17, 31, 32, 40 }) {
            const QString plain(length, QLatin1Char('m'));
            for (const auto &[low, high] : ranges) {
                QTest::addRow("%d plain, [%x, %x]", length, low, high) << plain << low << high;
                // One row for each position and each value, so every place in a block and after it
                // is tried.
                for (int at = 0; at < length; ++at)
                    for (const char16_t edge : edges) {
                        QString line = plain;
                        line[at] = QChar(edge);
                        QTest::addRow("%d with %x at %d, [%x, %x]", length, edge, at, low, high) << line << low << high;
                    }
            }
        }
    }
    void narrowsOnlyLinesWithinTheRange()
    {
        QFETCH(QString, line);
        QFETCH(int, low);
        QFETCH(int, high);
        // The plain rule: the line is within only if every character is. The expected bytes are
        // each character's low 8 bits.
        bool within = true;
        QByteArray expected;
        for (const QChar c : line) {
            within = within && c.unicode() >= low && c.unicode() <= high;
            expected += char(c.unicode());
        }
        QByteArray out(line.size(), '\0');
        QCOMPARE(NarrowAsciiRange(out.data(), line, char16_t(low), char16_t(high)), within);
        // The narrowed bytes are compared only when the line is within the range.
        if (within)
            QCOMPARE(out, expected);
    }
};

ZENQ_TEST_CLASS(AsciiTextTest);
#include "AsciiTextTest.moc"
