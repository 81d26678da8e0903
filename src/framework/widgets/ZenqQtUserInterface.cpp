#include "ZenqQtUserInterface.h"

#include "ZenqDialogOwner.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// A modal dialog must not show the wait cursor of the work that asked it.
class NormalCursorWhileAsking
{
public:
    NormalCursorWhileAsking()
    {
        if (QApplication::overrideCursor()) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
            m_pushed = true;
        }
    }
    ~NormalCursorWhileAsking()
    {
        if (m_pushed)
            QApplication::restoreOverrideCursor();
    }

private:
    bool m_pushed = false;
};

// The framework's input box, with its "&Ok" and "&Cancel" whatever language Qt's defaults are in; a
// combo box offering `items` when there are any. On the heap: its parent may go while it is open.
bool askForText(const QString &title, const QString &prompt, QString &value, const QStringList &items = {})
{
    NormalCursorWhileAsking cursor;
    const QPointer<QInputDialog> dialog = new QInputDialog(ZenqDialogOwner());
    dialog->setWindowTitle(title);
    dialog->setLabelText(prompt);
    if (!items.isEmpty()) {
        dialog->setComboBoxItems(items);
        dialog->setComboBoxEditable(true);
    }
    dialog->setTextValue(value);
    dialog->setOkButtonText(QStringLiteral("&Ok"));
    dialog->setCancelButtonText(QStringLiteral("&Cancel"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return false;
    if (accepted)
        value = dialog->textValue();
    delete dialog.data();
    return accepted;
}

// A box as wide as its text leaves the window manager too little room for the title beside its buttons:
// "Not yet implemented" under "Zenq - Console" showed "Zen…sole". Room for the title in a bold face (as
// title bars mostly have it), the window icon and three buttons, each about two lines high, and the
// frame's padding; never wider than the screen.
void makeRoomForTitle(QMessageBox *box)
{
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    int width = metrics.horizontalAdvance(box->windowTitle()) + 9 * metrics.height();
    if (const QScreen *screen = box->screen())
        width = std::min(width, screen->availableGeometry().width() * 9 / 10);
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

ZenqQtUserInterface::~ZenqQtUserInterface()
{
    for (const auto &window : std::as_const(m_progressWindows))
        delete window.data();
}

JMessageResult ZenqQtUserInterface::message(const QString &text, int flags)
{
    return messageWithCaption(QApplication::applicationName(), text, flags);
}

JMessageResult ZenqQtUserInterface::messageWithCaption(const QString &caption, const QString &text, int flags)
{
    NormalCursorWhileAsking cursor;
    // On the heap, as the input box: its owner may go while it is open, and takes the box with it.
    const QPointer<QMessageBox> box = new QMessageBox(ZenqDialogOwner());
    box->setWindowTitle(caption);
    box->setTextFormat(Qt::PlainText); // messages carry names from files and databases, shown as written
    box->setText(text);
    switch (flags & 0xF0) {
    case static_cast<int>(JMessageFlag::IconError):
        box->setIcon(QMessageBox::Critical);
        break;
    case static_cast<int>(JMessageFlag::IconQuestion):
        box->setIcon(QMessageBox::Question);
        break;
    case static_cast<int>(JMessageFlag::IconWarning):
        box->setIcon(QMessageBox::Warning);
        break;
    case static_cast<int>(JMessageFlag::IconInformation):
        box->setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    // The answer when the box goes with its owner: never a consent the user did not give.
    JMessageResult unanswered = JMessageResult::Ok;
    switch (flags & 0xF) {
    case static_cast<int>(JMessageFlag::OkCancel):
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        unanswered = JMessageResult::Cancel;
        break;
    case static_cast<int>(JMessageFlag::YesNoCancel):
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        unanswered = JMessageResult::Cancel;
        break;
    case static_cast<int>(JMessageFlag::YesNo):
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        unanswered = JMessageResult::No;
        break;
    default:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    }
    makeRoomForTitle(box);
    if (flags & static_cast<int>(JMessageFlag::DefaultSecond))
        box->setDefaultButton(box->button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel);
    const int button = box->exec();
    if (!box)
        return unanswered;
    delete box.data();
    switch (button) {
    case QMessageBox::Yes:
        return JMessageResult::Yes;
    case QMessageBox::No:
        return JMessageResult::No;
    case QMessageBox::Cancel:
        return JMessageResult::Cancel;
    default:
        return JMessageResult::Ok;
    }
}

bool ZenqQtUserInterface::inputQuery(const QString &title, const QString &prompt, QString &value)
{
    return askForText(title, prompt, value);
}

bool ZenqQtUserInterface::inputQueryWithPreviousValues(const QString &title, const QString &prompt, QString &value,
                                                       const QStringList &previousValues)
{
    QStringList items { value };
    for (const QString &previous : previousValues)
        if (!items.contains(previous))
            items << previous;
    return askForText(title, prompt, value, items);
}

void ZenqQtUserInterface::waitCursor()
{
    ++m_waitDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ZenqQtUserInterface::defaultCursor()
{
    if (m_waitDepth == 0)
        return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
}

int ZenqQtUserInterface::showProgressMessage(const QString &text)
{
    // Owned like every dialog, so it shows above the window whose work it announces and goes with it.
    auto *window = new QLabel(text, ZenqDialogOwner());
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFrameStyle(QFrame::Box | QFrame::Plain);
    window->setMargin(12);
    window->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // paint it before the work starts
    const int handle = m_nextHandle++;
    m_progressWindows.insert(handle, window);
    return handle;
}

void ZenqQtUserInterface::closeProgressMessage(int handle)
{
    delete m_progressWindows.take(handle).data();
}

void ZenqQtUserInterface::bringToFront()
{
    if (QWidget *window = ZenqDialogOwner()) {
        window->raise();
        window->activateWindow();
    }
}

namespace {

// Asks for a file name; "Description (*.ext)|*.ext|..." filters become Qt's "Description (*.ext)" list.
QString askFileName(QWidget *parent, const QString &title, const QString &filter, const QString &defaultSuffix,
                    QFileDialog::AcceptMode mode, const QString &directory = {})
{
    NormalCursorWhileAsking cursor;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList qtFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        qtFilters << parts.at(i);
    // On the heap: its owner may go while it is open, and takes the dialog with it; that is a cancel.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, title, directory);
    const bool open = mode == QFileDialog::AcceptOpen;
    dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setAcceptMode(mode);
    dialog->setNameFilters(qtFilters);
    dialog->setDefaultSuffix(defaultSuffix);
    if (open)
        dialog->setOption(QFileDialog::ReadOnly);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    return accepted && !chosen.isEmpty() ? chosen.first() : QString();
}

} // namespace

QString ZenqQtUserInterface::openFileName(const QString &title, const QString &filter, const QString &defaultSuffix,
                                          const QString &directory)
{
    return askFileName(ZenqDialogOwner(), title, filter, defaultSuffix, QFileDialog::AcceptOpen, directory);
}

QString ZenqQtUserInterface::saveFileName(const QString &title, const QString &filter, const QString &defaultSuffix)
{
    return askFileName(ZenqDialogOwner(), title, filter, defaultSuffix, QFileDialog::AcceptSave);
}

namespace {

// What the opener says on standard error is kept up to this length for the failure message; a program
// it started inherits the pipe and may write on for hours.
constexpr qsizetype openerErrorLimit = 1000;

void showOpenFailure(const QString &target, const QString &reason)
{
    // Not modal: the failure arrives at some later moment, in the middle of whatever the user does then.
    auto *box =
        new QMessageBox(QMessageBox::Warning, QApplication::applicationName(),
                        QStringLiteral("The desktop could not open %1\n%2\nOpen it by hand.").arg(target, reason),
                        QMessageBox::Ok, ZenqDialogOwner());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->show();
}

// Runs the opener without waiting for it; a start failure or an exit code other than 0 is shown naming
// `target`. Deliberately without a parent and never deleted while it runs: destroying a QProcess kills
// its child, and an opener that waits for the program it started would take the user's editor with it
// when the console ends.
void startOpener(const QString &openerPath, const QString &target)
{
    const QString opener = QFileInfo(openerPath).fileName();
    auto *process = new QProcess;
    process->setProgram(openerPath);
    process->setArguments({ target });
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto errorText = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errorText] {
        const QByteArray chunk = process->readAllStandardError();
        if (errorText->size() < openerErrorLimit)
            errorText->append(chunk.left(openerErrorLimit - errorText->size()));
    });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, opener, target](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // a crash also ends in finished()
            showOpenFailure(target, QStringLiteral("%1 could not be started: %2").arg(opener, process->errorString()));
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::finished, process,
                     [process, opener, target, errorText](int exitCode, QProcess::ExitStatus status) {
                         errorText->append(process->readAllStandardError().left(openerErrorLimit));
                         const QString said = QString::fromLocal8Bit(errorText->left(openerErrorLimit)).trimmed();
                         if (status == QProcess::CrashExit)
                             showOpenFailure(target, QStringLiteral("%1 crashed.").arg(opener));
                         else if (exitCode != 0)
                             showOpenFailure(
                                 target,
                                 QStringLiteral("%1 ended with exit code %2%3")
                                     .arg(opener)
                                     .arg(exitCode)
                                     .arg(said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
                         process->deleteLater();
                     });
    process->start();
}

} // namespace

bool ZenqQtUserInterface::openWithDesktop(const QString &fileOrUrl)
{
    // The opener, not QDesktopServices: that reports success as soon as the opener starts, even when no
    // program on the desktop takes the file.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || fileOrUrl.isEmpty())
        return false;
    QString target;
    if (QFileInfo::exists(fileOrUrl)) {
        target = QFileInfo(fileOrUrl).absoluteFilePath(); // never taken for one of the opener's options
    } else {
        const QUrl url(fileOrUrl, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().size() < 2) // a missing file, or a drive letter
            return false;
        target = url.toString();
    }
    startOpener(opener, target);
    return true;
}
