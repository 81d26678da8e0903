// The user-interface service's do-nothing defaults: what a program without a window system answers,
// and what a service that overrides only its messages still does everywhere else.
#include "support/TestMain.h"

#include "framework/ZenqUserInterface.h"

#include <QTest>

#include <memory>

namespace {

// Overrides the message alone, as the zenq tool's command-line services do.
class MessagesOnly final : public ZenqUserInterface
{
public:
    // Records every text it is asked to show and answers Cancel to each, so the test can see which
    // convenience calls reach message and what a Cancel turns into for each of them.
    JMessageResult message(const QString &text, int) override
    {
        messages << text;
        return JMessageResult::Cancel;
    }
    // Texts in the order message received them; JUserExtMessage adds only its text here, not its
    // caption, which is why "Warning" is never expected.
    QStringList messages;
};

// Installs a service for its lifetime and puts the previous one back.
class ScopedService
{
public:
    // Keeps whatever ZenqSetUserInterface hands back, so that each test leaves the global service
    // exactly as it found it, whether it installed nullptr or its own service.
    explicit ScopedService(std::unique_ptr<ZenqUserInterface> ui) : m_previous(ZenqSetUserInterface(std::move(ui))) {}
    ~ScopedService() { ZenqSetUserInterface(std::move(m_previous)); }
    // Not copyable, so only one destructor restores the saved service.
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

private:
    std::unique_ptr<ZenqUserInterface> m_previous;
};

// Ors the enum values into the int that JUserMessage takes; {OkCancel, IconQuestion} gives the
// union of both bits, and an empty list gives 0.
int flagsOf(std::initializer_list<JMessageFlag> flags)
{
    int combined = 0;
    for (const JMessageFlag flag : flags)
        combined |= static_cast<int>(flag);
    return combined;
}

} // namespace

class UserInterfaceDefaultsTest : public QObject
{
    Q_OBJECT

private slots:
    // Only the Yes/No button sets expect No; every other set, OK/Cancel included, expects Ok, so
    // the defaults never answer Cancel.
    void withoutAServiceQuestionsAreAnsweredNo_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("answer");
        const int ok = int(JMessageResult::Ok), no = int(JMessageResult::No);
        QTest::newRow("plain message") << flagsOf({ JMessageFlag::Ok }) << ok;
        QTest::newRow("error message") << flagsOf({ JMessageFlag::IconError }) << ok;
        QTest::newRow("ok or cancel") << flagsOf({ JMessageFlag::OkCancel, JMessageFlag::IconQuestion }) << ok;
        QTest::newRow("yes or no") << flagsOf({ JMessageFlag::YesNo }) << no;
        QTest::newRow("yes, no or cancel") << flagsOf({ JMessageFlag::YesNoCancel, JMessageFlag::IconWarning }) << no;
    }
    void withoutAServiceQuestionsAreAnsweredNo()
    {
        QFETCH(int, flags);
        QFETCH(int, answer);
        ScopedService defaults(nullptr); // null puts the defaults in place
        // The plain and the captioned entry points must agree on the default answer for the same
        // flags.
        QCOMPARE(int(JUserMessage(QStringLiteral("text"), flags)), answer);
        QCOMPARE(int(JUserExtMessage(QStringLiteral("Error"), QStringLiteral("text"), flags)), answer);
    }

    void aServiceOverridingOnlyMessagesDoesNothingElse()
    {
        auto ui = std::make_unique<MessagesOnly>();
        MessagesOnly *service = ui.get();
        ScopedService installed(std::move(ui));

        QCOMPARE(JUserExtMessage(QStringLiteral("Warning"), QStringLiteral("captioned")), JMessageResult::Cancel);
        QVERIFY(!JUserOKCANCELQuestion(QStringLiteral("sure?")));
        QCOMPARE(service->messages, (QStringList { QStringLiteral("captioned"), QStringLiteral("sure?") }));

        QString value = QStringLiteral("initial");
        QVERIFY(!ZenqUI().inputQuery(QStringLiteral("title"), QStringLiteral("prompt"), value));
        QVERIFY(!ZenqUI().inputQueryWithPreviousValues(QStringLiteral("title"), QStringLiteral("prompt"), value,
                                                       { QStringLiteral("earlier") }));
        QCOMPARE(value, QStringLiteral("initial"));
        // The default progress message gives handle 0, and that handle is what gets closed; the
        // calls after it have no result to compare and only have to return.
        QCOMPARE(ZenqUI().showProgressMessage(QStringLiteral("informing")), 0);
        ZenqUI().closeProgressMessage(0);
        JWaitCursorScope wait;
        ZenqUI().bringToFront();
        // The default file dialog answers with an empty string, which means that no file was
        // chosen.
        QCOMPARE(ZenqUI().openFileName(QStringLiteral("Open"), QStringLiteral("Text (*.txt)|*.txt"),
                                       QStringLiteral("txt"), QStringLiteral("/tmp")),
                 QString());
        QVERIFY(!ZenqUI().openWithDesktop(QStringLiteral("page.html")));
    }
};

ZENQ_TEST_CLASS(UserInterfaceDefaultsTest);
#include "UserInterfaceDefaultsTest.moc"
