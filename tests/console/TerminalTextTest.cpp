// Trace text on a terminal: control characters become visible, unpaired surrogates stay on their line.
#include "support/TestMain.h"

#include "console/TerminalText.h"

#include <QTest>

class TerminalTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void controlsAreShownAndSurrogatesRepaired_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const QChar high(0xD83D);
        const QChar low(0xDE00);
        QTest::newRow("plain text and TAB stay") << QStringLiteral("a\tb ä €") << QStringLiteral("a\tb ä €");
        QTest::newRow("screen clear") << QStringLiteral("x\x1b[2Jy") << QStringLiteral("x^[[2Jy");
        QTest::newRow("bell, NUL, CR, LF") << QString::fromUtf16(u"\a\0\r\n", 4) << QStringLiteral("^G^@^M^J");
        QTest::newRow("DEL") << QStringLiteral("\x7f") << QStringLiteral("^?");
        QTest::newRow("C1 CSI and NEL") << QString(QChar(0x9B)) + QChar(0x85) << QStringLiteral("M-^[M-^E");
        QTest::newRow("pair kept") << QString(high) + low << QString(high) + low;
        QTest::newRow("lone high at the end") << QStringLiteral("a") + high << QStringLiteral("a\uFFFD");
        QTest::newRow("lone low at the start") << QString(low) + QStringLiteral("a") << QStringLiteral("\uFFFDa");
        QTest::newRow("two highs then a low") << QString(high) + high + low << QStringLiteral("\uFFFD") + high + low;
    }
    void controlsAreShownAndSurrogatesRepaired()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QCOMPARE(NeedsTerminalEscaping(line), line != shown);
        QCOMPARE(TerminalSafeText(line), shown);
    }
};

ZENQ_TEST_CLASS(TerminalTextTest);
#include "TerminalTextTest.moc"
