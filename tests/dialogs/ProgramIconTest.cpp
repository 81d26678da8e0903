// The programs' icon: the compiled-in SVG renders at every size a desktop asks for.
#include "support/TestMain.h"

#include "dialogs/ProgramIcon.h"

#include <QImage>
#include <QSet>
#include <QTest>

class ProgramIconTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rendersTheDrawingAtEachSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("menu") << 16;
        QTest::newRow("task bar") << 32;
        QTest::newRow("launcher") << 48;
        QTest::newRow("large") << 256;
    }

    void rendersTheDrawingAtEachSize()
    {
        QFETCH(int, size);
        const QIcon icon = programIcon();
        QVERIFY2(!icon.isNull(), "the SVG resource is missing or does not parse");
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        // A window on a transparent ground: the corner shows through, the middle is drawn.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() >= 5, "frame, body and trace lines each have colours of their own");
    }
};

ZENQ_TEST_CLASS(ProgramIconTest);
#include "ProgramIconTest.moc"
