/*
 * Keeps two process-wide tables behind mutexes, message names mapped to numbers from 0xC000 and
 * atom numbers mapped to texts, and uses them on both ends of a bus delivery. The sender checks
 * the name, shows feedback through a scoped ZenqDeliveryFeedback, hands name, wParam and text to
 * platform::deliverToWindowClass, and turns a text answer into a fresh atom. The receiving
 * ZenqWindow creates its endpoint on first open, maps each arriving name to a registered number,
 * lends the text to the procedure as an atom and turns the procedure's answer back into a bus
 * answer.
 */
#include "ZenqMessages.h"

#include "LoggingCategories.h"
#include "ZenqUserInterface.h"
#include "ZenqWindowClasses.h"
#include "platform/MessageBus.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <stdexcept>

namespace {

constexpr quint32 firstNumber = 0xC000;
// 0xC000 + 0x4000 = 0x10000, so every number handed out fits in 16 bits and the last one is
// 0xFFFF.
constexpr quint32 numberCount = 0x4000; // up to 0xFFFF, as the original's message and atom ranges

struct MessageTable
{
    QMutex mutex;
    // Keys are case-folded, so "Refresh" and "REFRESH" share one number, while names keeps the
    // spelling that was registered first.
    QHash<QString, quint32> byFoldedName;
    QStringList names; // index = number - firstNumber
};

MessageTable &messageTable()
{
    // A function-local static is built on first use and its initialization is thread-safe, so the
    // table exists before any lock is taken.
    static MessageTable table;
    return table;
}

// 0 when the name is unknown; never registers.
quint32 registeredNumber(const QString &name)
{
    MessageTable &table = messageTable();
    QMutexLocker lock(&table.mutex);
    return table.byFoldedName.value(name.toCaseFolded(), 0);
}

struct AtomTable
{
    QMutex mutex;
    QHash<quint16, QString> texts;
    quint32 next = firstNumber; // moves on after every add, so a just-deleted number is not handed out again soon
};

AtomTable &atomTable()
{
    static AtomTable table;
    return table;
}

} // namespace

ZenqDeliveryFeedback::ZenqDeliveryFeedback(TZenqMessageOptions options) : m_options(options)
{
    if (m_options.testFlag(TZenqMessageOption::WaitCursor))
        JWaitCursor();
    if (m_options.testFlag(TZenqMessageOption::ProgressMessage))
        m_progress = ZenqUI().showProgressMessage(ZenqInformingOtherApplicationsText);
}

ZenqDeliveryFeedback::~ZenqDeliveryFeedback()
{
    // The order of the broadcast's closing step: the program comes forward while the cursor still says busy.
    if (m_options.testFlag(TZenqMessageOption::ProgressMessage))
        ZenqUI().closeProgressMessage(m_progress);
    if (m_options.testFlag(TZenqMessageOption::BringToFront))
        ZenqUI().bringToFront();
    if (m_options.testFlag(TZenqMessageOption::WaitCursor))
        JDefaultCursor();
}

quint32 RegisterWindowMessage(const QString &name)
{
    // Empty and overlong names are turned away before the lock with 0, the value that stands for
    // no message.
    if (name.isEmpty() || name.size() > platform::maxMessageNameLength)
        return 0;
    MessageTable &table = messageTable();
    const QString folded = name.toCaseFolded();
    QMutexLocker lock(&table.mutex);
    if (const quint32 known = table.byFoldedName.value(folded, 0))
        return known;
    // Numbers are never freed, so the count of names fixes the next number: the third name gets
    // 0xC000 + 2 = 0xC002, and once 0x4000 names exist registration answers 0.
    if (static_cast<quint32>(table.names.size()) >= numberCount)
        return 0;
    const quint32 number = firstNumber + static_cast<quint32>(table.names.size());
    table.names.append(name);
    table.byFoldedName.insert(folded, number);
    return number;
}

QString ZenqRegisteredMessageName(quint32 message)
{
    MessageTable &table = messageTable();
    QMutexLocker lock(&table.mutex);
    // The unsigned subtraction is reached only when message >= firstNumber, so it cannot wrap;
    // 0xC001 with two names gives index 1.
    if (message < firstNumber || message - firstNumber >= static_cast<quint32>(table.names.size()))
        return {};
    return table.names.at(static_cast<qsizetype>(message - firstNumber));
}

quint16 JGlobalAddAtom(const QString &text)
{
    if (text.isEmpty())
        return 0;
    AtomTable &table = atomTable();
    QMutexLocker lock(&table.mutex);
    // Fullness is decided by the table's size, not by next, so whenever this passes the probe loop
    // below finds a free number.
    if (static_cast<quint32>(table.texts.size()) >= numberCount)
        return 0;
    // Numbers still held are skipped, and the wrap goes from 0xFFFF back to 0xC000, never to 0,
    // which stays the failure value.
    while (table.texts.contains(static_cast<quint16>(table.next)))
        table.next = table.next == 0xFFFF ? firstNumber : table.next + 1;
    const auto atom = static_cast<quint16>(table.next);
    // Next moves past the atom just given, so after adding 0xC000 and deleting it the following
    // add gives 0xC001.
    table.next = table.next == 0xFFFF ? firstNumber : table.next + 1;
    table.texts.insert(atom, text);
    return atom;
}

QString JGlobalGetAtomName(quint16 atom)
{
    AtomTable &table = atomTable();
    QMutexLocker lock(&table.mutex);
    return table.texts.value(atom);
}

QString JGlobalGetAtomAndDelete(quint16 atom, bool flag)
{
    Q_UNUSED(flag)
    AtomTable &table = atomTable();
    QMutexLocker lock(&table.mutex);
    // take removes and returns in one locked step, so two threads cannot both get the same atom's
    // text.
    return table.texts.take(atom);
}

void JGlobalDeleteAtom(quint16 atom)
{
    AtomTable &table = atomTable();
    QMutexLocker lock(&table.mutex);
    table.texts.remove(atom);
}

qint64 ZenqInterCommunicateWith_AllWindowsOfAWindowClass(const QString &messageName, const QString &windowClass,
                                                         TZenqMessageOptions options, bool post, quintptr wParam,
                                                         const QString &text, ZenqDeliveryReport *report)
{
    // Without a report the outcome goes into a local, so the code below fills outcome on every
    // path; clearing it drops values from an earlier call.
    ZenqDeliveryReport ignored;
    ZenqDeliveryReport &outcome = report ? *report : ignored;
    outcome = {};
    if (messageName.isEmpty() || messageName.size() > platform::maxMessageNameLength) {
        outcome.error = QStringLiteral("not a message name: '%1'").arg(messageName);
        return 0;
    }
    // Built after the name check, so an invalid name shows no cursor or progress; its destructor
    // undoes the feedback on each return below, the catch path included.
    ZenqDeliveryFeedback feedback(options);
    platform::BusDeliveryResult result;
    try {
        result = platform::deliverToWindowClass(windowClass, { messageName, wParam, text, !post });
    } catch (const std::exception &error) {
        outcome.error = QString::fromLocal8Bit(error.what());
        qCWarning(lcMessages, "%s not delivered: %s", qPrintable(messageName), error.what());
        return 0;
    }
    qCDebug(lcMessages, "%s to %s: %d of %d windows reached", qPrintable(messageName), qPrintable(windowClass),
            result.reached, result.endpoints);
    outcome.windows = result.endpoints;
    outcome.reached = result.reached;
    // A post has no answer to wait for, so only the counts are reported.
    if (post)
        return 0;
    // When the atom table is full JGlobalAddAtom gives 0 while textAnswer is still set.
    if (result.answer.text) {
        outcome.textAnswer = true;
        return JGlobalAddAtom(*result.answer.text);
    }
    return result.answer.result;
}

ZenqWindow::ZenqWindow(const QString &windowClass, MessageProcedure procedure)
    : m_windowClass(windowClass), m_procedure(std::move(procedure))
{}

ZenqWindow::~ZenqWindow() = default;

bool ZenqWindow::open(QString *error)
{
    // The endpoint is made once and reused by later opens; its callback captures this, and the
    // unique_ptr destroys it with the window.
    if (!m_endpoint) {
        m_endpoint = std::make_unique<platform::MessageEndpoint>(
            m_windowClass, [this](const platform::BusMessage &message) { return receive(message); });
    }
    return m_endpoint->open(error);
}

void ZenqWindow::close()
{
    if (m_endpoint)
        m_endpoint->close();
}

bool ZenqWindow::isOpen() const
{
    return m_endpoint && m_endpoint->isOpen();
}

QString ZenqWindow::endpointPath() const
{
    return m_endpoint ? m_endpoint->path() : QString();
}

platform::BusAnswer ZenqWindow::receive(const platform::BusMessage &message)
{
    // With m_acceptAnyName every arriving name is registered and grows the table; otherwise an
    // unknown name maps to 0.
    const quint32 number = m_acceptAnyName ? RegisterWindowMessage(message.name) : registeredNumber(message.name);
    if (number == 0)
        return {}; // falls through to the default handling, which answers 0
    // The procedure may destroy this window: nothing below touches it.
    const MessageProcedure procedure = m_procedure;
    // An empty text is passed as lParam 0, the same as no text.
    const quint16 textAtom = message.text.isEmpty() ? 0 : JGlobalAddAtom(message.text);
    // Deletes the lent atom on every exit, also when the procedure throws; if the procedure
    // already took the atom, the delete finds nothing.
    struct LeftAtom
    {
        quint16 atom;
        // Numbers move on after every add, so an atom still under this number is the one given in.
        ~LeftAtom()
        {
            if (atom)
                JGlobalDeleteAtom(atom);
        }
    } leftAtom { textAtom };

    const ZenqMessageAnswer answer =
        procedure ? procedure(number, static_cast<quintptr>(message.wParam), textAtom) : ZenqMessageAnswer();
    platform::BusAnswer reply;
    // The atom of an atom answer is read and removed here, so the procedure gives that atom up; an
    // unknown atom gives an empty text.
    if (answer.isAtom)
        reply.text = JGlobalGetAtomAndDelete(static_cast<quint16>(answer.result));
    else
        reply.result = answer.result;
    return reply;
}
