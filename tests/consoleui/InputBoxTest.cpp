// The framework's input and message boxes on screen: their buttons, their default button, what an answer
// or a cancel leaves behind, and message boxes wide enough for their title.
#include "support/TestMain.h"

#include "framework/widgets/ZenqQtUserInterface.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `answer` on the box once it is open (its own event loop is running then).
template <typename Box>
void whenTheBoxIsOpen(const std::function<void(Box &)> &answer)
{
    QTimer::singleShot(0, qApp, [answer] {
        if (auto *box = qobject_cast<Box *>(QApplication::activeModalWidget()))
            answer(*box);
        else
            whenTheBoxIsOpen(answer);
    });
}

} // namespace

class InputBoxTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void buttonsAndAnswers_data()
    {
        QTest::addColumn<bool>("withPreviousValues");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain, confirmed") << false << "&Ok" << true << "typed";
        QTest::newRow("plain, cancelled") << false << "&Cancel" << false << "before";
        QTest::newRow("with previous inputs, confirmed") << true << "&Ok" << true << "typed";
        QTest::newRow("with previous inputs, cancelled") << true << "&Cancel" << false << "before";
    }
    void buttonsAndAnswers()
    {
        QFETCH(bool, withPreviousValues);
        QFETCH(QString, button);
        QFETCH(bool, confirmed);
        QFETCH(QString, value);
        QStringList buttons;
        whenTheBoxIsOpen<QInputDialog>([&](QInputDialog &box) {
            QPushButton *clicked = nullptr;
            for (QPushButton *b : box.findChild<QDialogButtonBox *>()->findChildren<QPushButton *>()) {
                buttons << b->text();
                if (b->text() == button)
                    clicked = b;
            }
            box.setTextValue(QStringLiteral("typed"));
            if (clicked)
                clicked->click();
            else
                box.reject();
        });
        ZenqQtUserInterface ui;
        QString answer = QStringLiteral("before");
        const bool result = withPreviousValues
            ? ui.inputQueryWithPreviousValues(QStringLiteral("Title"), QStringLiteral("Prompt:"), answer,
                                              { QStringLiteral("older") })
            : ui.inputQuery(QStringLiteral("Title"), QStringLiteral("Prompt:"), answer);
        buttons.sort();
        QCOMPARE(buttons, (QStringList { "&Cancel", "&Ok" }));
        QCOMPARE(result, confirmed);
        QCOMPARE(answer, value);
    }

    // A title bar shows the title beside the window's icon and buttons, each about two lines high: a box as
    // narrow as a short message cut "Zenq - Console" to "Zen…sole".
    void messageBoxesShowTheirWholeTitle_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("Merge Data") << "Zenq - Console"
                                    << "Not yet implemented";
        QTest::newRow("one word under a long title") << "Zenq - Service Manager: the test of Orders"
                                                     << "Done";
        QTest::newRow("a text wider than its title") << "Error" << QString(60, QLatin1Char('x'));
    }
    void messageBoxesShowTheirWholeTitle()
    {
        QFETCH(QString, caption);
        QFETCH(QString, text);
        int width = 0;
        QString shown;
        whenTheBoxIsOpen<QMessageBox>([&](QMessageBox &box) {
            width = box.width();
            shown = box.text();
            box.accept();
        });
        ZenqQtUserInterface ui;
        ui.messageWithCaption(caption, text, static_cast<int>(JMessageFlag::IconInformation));
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        const int needed = title.horizontalAdvance(caption) + 4 * 2 * title.height();
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 wide, the title needs %2").arg(width).arg(needed)));
        QCOMPARE(shown, text);
    }

    // A question whose Yes cannot be undone makes No the default, so Enter alone changes nothing; the text
    // is shown as written, also where a name looks like markup.
    void questionsAndTheirDefaultButton_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("enterAnswers");
        const int question = int(JMessageFlag::YesNo) | int(JMessageFlag::IconQuestion);
        QTest::newRow("No the default") << (question | int(JMessageFlag::DefaultSecond)) << int(JMessageResult::No);
        QTest::newRow("Yes the default") << question << int(JMessageResult::Yes);
    }
    void questionsAndTheirDefaultButton()
    {
        QFETCH(int, flags);
        QFETCH(int, enterAnswers);
        const QString text = QStringLiteral("<b>Move 'A' into 'B'?</b>");
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        whenTheBoxIsOpen<QMessageBox>([&](QMessageBox &box) {
            format = box.textFormat();
            shown = box.text();
            QTest::keyClick(&box, Qt::Key_Return);
        });
        ZenqQtUserInterface ui;
        QCOMPARE(int(ui.message(text, flags)), enterAnswers);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }
};

ZENQ_TEST_CLASS(InputBoxTest);
#include "InputBoxTest.moc"
