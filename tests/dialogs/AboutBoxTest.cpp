// The about box: its lines, the versions, and the ways it closes.
#include "support/TestMain.h"

#include "DialogTestSupport.h"

#include "dialogs/ZenqAbout.h"
#include "framework/ZenqPaths.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using zenqtest::ModalRunnerScope;
using zenqtest::showActive;

namespace {

// Returns the first descendant label whose object name matches, or null when there is none; the
// tests use its result without a check.
QLabel *label(const QWidget &box, const char *name)
{
    return box.findChild<QLabel *>(QLatin1String(name));
}

} // namespace

class AboutBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The four strings given to the constructor must land in Label1 to Label4 in the same order.
    // Label5 is built by the box rather than taken from the caller.
    void showsTheLinesAndVersions()
    {
        const TAboutDlg box(nullptr, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"),
                            QStringLiteral("Vantrel"), QStringLiteral("for"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
        QVERIFY(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(label(box, "Label1")->text(), QStringLiteral("ZenqConsole"));
        QCOMPARE(label(box, "Label2")->text(), QStringLiteral("Written by"));
        QCOMPARE(label(box, "Label3")->text(), QStringLiteral("Vantrel"));
        QCOMPARE(label(box, "Label4")->text(), QStringLiteral("for"));
        // The version line joins the compile-time ZENQ_VERSION literal with the runtime
        // ZenqGetVersion() string, so a mismatch between the two shows here.
        QCOMPARE(label(box, "Label5")->text(),
                 QStringLiteral("Version " ZENQ_VERSION " / Zenq-Version ") + ZenqGetVersion());
        QVERIFY(label(box, "Label1")->font().bold());
        QVERIFY(!label(box, "Label5")->font().bold());
        QVERIFY(label(box, "Label1a")->isHidden());
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("OKButton"))->text(), QStringLiteral("OK"));
    }

    // The application font is set to the missing face only while the box is built, so whatever
    // font choice the box makes must already be settled inside its constructor. Each label then
    // expects the platform's general family at its own pixel size (19 for the program name, 13 for
    // the three middle lines, 11 for the version line), and so does the OK button.
    void fontsTheProgramNamesAreExchangedWhenMissing()
    {
        // A program configured with the Windows face it was designed with, on a desktop without that face.
        const QString face = QStringLiteral("MS Sans Serif");
        // An installed face is kept as it is, so there would be no exchange to check.
        if (QFontDatabase::families().contains(face, Qt::CaseInsensitive))
            QSKIP("the face is installed here, so it is kept");
        const QFont previous = QApplication::font();
        QApplication::setFont(QFont(face, 8));
        const TAboutDlg box(nullptr, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"),
                            QStringLiteral("Vantrel"), QStringLiteral("for"));
        // Restoring at once keeps the changed application font away from the other tests and from
        // the later asserts.
        QApplication::setFont(previous);

        const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        const struct
        {
            const char *name;
            int pixelSize;
        } lines[] = { { "Label1", 19 }, { "Label2", 13 }, { "Label3", 13 }, { "Label4", 13 }, { "Label5", 11 } };
        for (const auto &line : lines) {
            QCOMPARE(label(box, line.name)->font().family(), general);
            QCOMPARE(label(box, line.name)->font().pixelSize(), line.pixelSize);
        }
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("OKButton"))->font().family(), general);
    }

    void linesAreStackedAboveTheImages_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("grows");
        QTest::newRow("one-line author") << "Vantrel" << false;
        // A string of 40 spaces with each space replaced by "word " gives "word " forty times, 200
        // characters, long enough to wrap in the author line.
        QTest::newRow("author that wraps")
            << QString(40, QLatin1Char(' ')).replace(QLatin1Char(' '), QStringLiteral("word ")) << true;
    }
    // With a one-line author the box keeps its height of at most 225; a wrapping author makes
    // Label3 taller and must push Label4 and the box down with it, while the width stays fixed at
    // 370.
    void linesAreStackedAboveTheImages()
    {
        QFETCH(QString, author);
        QFETCH(bool, grows);
        const TAboutDlg box(nullptr, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"), author,
                            QStringLiteral("for"));
        const QRect writtenBy = label(box, "Label2")->geometry();
        const QRect authorLine = label(box, "Label3")->geometry();
        const QRect forLine = label(box, "Label4")->geometry();
        // QRect::bottom() is top() + height() - 1, so bottom() + 1 as the next top means the lines
        // touch with no gap and no overlap.
        QCOMPARE(authorLine.top(), writtenBy.bottom() + 1);
        QCOMPARE(forLine.top(), authorLine.bottom() + 1);
        QVERIFY(forLine.bottom() < label(box, "Image1")->geometry().top());
        QVERIFY(forLine.bottom() < label(box, "Label5")->geometry().top());
        QCOMPARE(box.width(), 370);
        QCOMPARE(box.height() > 225, grows);
    }

    void closes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("OK") << "OKButton";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Enter") << "Enter";
        // Besides the button and the two keys, a click on any label, image or panel must also
        // close the box.
        for (const char *name : { "Label1", "Label2", "Label3", "Label4", "Label5", "Image1", "Image2", "Panel1" })
            QTest::newRow(name) << name;
    }
    void closes()
    {
        QFETCH(QString, action);
        bool closed = false;
        // The callback acts on the box while ShowAboutBox is running. It records whether the
        // action hid the box and then rejects it, so the call returns even when the action did
        // nothing.
        ModalRunnerScope runner([&](QDialog &box) {
            QVERIFY(showActive(box));
            if (action == QLatin1String("Esc"))
                QTest::keyClick(&box, Qt::Key_Escape);
            else if (action == QLatin1String("Enter"))
                QTest::keyClick(&box, Qt::Key_Return);
            else
                QTest::mouseClick(box.findChild<QWidget *>(action), Qt::LeftButton, {}, QPoint(2, 2));
            // The state is read before reject(), which would hide the box whatever the action did.
            closed = !box.isVisible();
            // Every way of closing, OK included, leaves the result at Rejected.
            QCOMPARE(box.result(), int(QDialog::Rejected));
            box.reject();
        });
        ShowAboutBox(nullptr, QStringLiteral("ZenqConsole"), QStringLiteral("Written by"), QStringLiteral("Vantrel"),
                     QStringLiteral("for"));
        QVERIFY(closed);
    }
};

ZENQ_TEST_CLASS(AboutBoxTest);
#include "AboutBoxTest.moc"
