// The font exchange: Windows faces that are not installed give way to the platform's general or fixed font,
// keeping size and style; installed faces stay.
#include "support/TestMain.h"

#include "framework/widgets/ZenqFonts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace {

QString platformFamily(QFontDatabase::SystemFont kind)
{
    return QFontDatabase::systemFont(kind).family();
}

// The match ignores case, which the "lucida console" row relies on.
bool installed(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

class FontExchangeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingFacesGiveWayToThePlatformsFont_data()
    {
        QTest::addColumn<QString>("face");
        // Exactly one of pointSize and pixelSize is set in each row; the other stays 0.
        QTest::addColumn<int>("pointSize"); // 0: the row uses a pixel size
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("expected"); // "kept", "general" or "fixed"
        // The first family listed by the database is installed by definition, so it must come
        // through the exchange unchanged.
        const QString someInstalledFace = QFontDatabase::families().value(0);
        QTest::newRow("installed face is kept") << someInstalledFace << 8 << 0 << true << "kept";
        QTest::newRow("MS Shell Dlg 2") << "MS Shell Dlg 2" << 8 << 0 << false << "general";
        QTest::newRow("MS Sans Serif, bold") << "MS Sans Serif" << 8 << 0 << true << "general";
        QTest::newRow("Tahoma in pixels") << "Tahoma" << 0 << 13 << true << "general";
        QTest::newRow("Courier New") << "Courier New" << 8 << 0 << false << "fixed";
        QTest::newRow("Lucida Console, other letter case") << "lucida console" << 10 << 0 << false << "fixed";
        QTest::newRow("unknown face") << "Zenq No Such Face" << 9 << 0 << false << "general";
    }
    // Size, boldness and underline must all survive a change of family. The last check requires
    // the single-font function ZenqExchangedFont and the widget pass ExchangeFonts to give the
    // same font for the same input.
    void missingFacesGiveWayToThePlatformsFont()
    {
        QFETCH(QString, face);
        QFETCH(int, pointSize);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(QString, expected);
        // A missing-face row means nothing on a machine that has that face installed, because
        // installed faces stay.
        if (expected != QLatin1String("kept") && installed(face))
            QSKIP("the face is installed here, so it is kept");

        QFont font(face);
        if (pointSize > 0)
            font.setPointSize(pointSize);
        else
            font.setPixelSize(pixelSize);
        font.setBold(bold);
        font.setUnderline(true);
        QWidget window;
        window.setFont(font);
        ExchangeFonts(&window);

        const QFont result = window.font();
        const QString family = expected == QLatin1String("kept") ? face
            : expected == QLatin1String("general")               ? platformFamily(QFontDatabase::GeneralFont)
                                                                 : platformFamily(QFontDatabase::FixedFont);
        QCOMPARE(result.family(), family);
        // QFont reports -1 for the size unit that is not in use, so these two checks prove the
        // exchange keeps points as points and pixels as pixels. For example, the Tahoma row must
        // come back with pointSize -1 and pixelSize 13.
        QCOMPARE(result.pointSize(), pointSize > 0 ? pointSize : -1);
        QCOMPARE(result.pixelSize(), pixelSize > 0 ? pixelSize : -1);
        QCOMPARE(result.bold(), bold);
        QVERIFY(result.underline());
        QCOMPARE(ZenqExchangedFont(font), result);
    }

    // The exchange must reach every descendant, not only the window. A font the children inherit
    // changes with the window's; a font set on a child is exchanged by its own face, so Courier
    // becomes the fixed font and keeps 9 points and bold; an installed face on a child stays at 11
    // points.
    void everyWidgetOfTheWindowIsExchanged()
    {
        // Both faces must be missing, or the expected families here would not hold.
        if (installed(QStringLiteral("MS Shell Dlg 2")) || installed(QStringLiteral("Courier New")))
            QSKIP("the Windows faces are installed here");
        const QString installedFace = QFontDatabase::families().value(0);
        QWidget window;
        window.setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8));
        auto *panel = new QWidget(&window);
        auto *inheriting = new QLabel(QStringLiteral("inherits"), panel);
        auto *fixed = new QLabel(QStringLiteral("fixed"), panel);
        QFont courier(QStringLiteral("Courier New"), 9);
        courier.setBold(true);
        fixed->setFont(courier);
        auto *kept = new QLabel(QStringLiteral("kept"), panel);
        kept->setFont(QFont(installedFace, 11));

        ExchangeFonts(&window);

        const QString general = platformFamily(QFontDatabase::GeneralFont);
        // The cast lets the initializer list deduce a single element type, QWidget const pointer.
        for (const QWidget *widget : { &window, panel, static_cast<QWidget *>(inheriting) }) {
            QCOMPARE(widget->font().family(), general);
            QCOMPARE(widget->font().pointSize(), 8);
        }
        QCOMPARE(fixed->font().family(), platformFamily(QFontDatabase::FixedFont));
        QCOMPARE(fixed->font().pointSize(), 9);
        QVERIFY(fixed->font().bold());
        QCOMPARE(kept->font().family(), installedFace);
        QCOMPARE(kept->font().pointSize(), 11);
    }
};

ZENQ_TEST_CLASS(FontExchangeTest);
#include "FontExchangeTest.moc"
