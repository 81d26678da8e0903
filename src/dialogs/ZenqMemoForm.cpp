/*
 * Implements the memo dialog in two kinds built by one private constructor: a frameless cell
 * editor with OK and an optional Cancel placed at the cell, and a titled read-only text dialog
 * that a click closes. The constructor builds the memo above a painted blue panel, arranges them,
 * connects the buttons and installs the form as an event filter on its controls, so keys pass
 * through TntFormKeyDown first. The factories then place, size and fill the form, and the free
 * functions run it through ZenqRunModal, read the result and delete it. With a maximum length,
 * MemoEdit asks fittingLength how much of each insertion fits, and updateLengthState disables OK
 * while the text is too long.
 */
#include "ZenqMemoForm.h"

#include "ZenqMemoFormLogic.h"
#include "ZenqModalRunner.h"

#include "framework/widgets/ZenqDialogOwner.h"
#include "framework/widgets/ZenqFonts.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// Size used until a cell editor is placed; kMinimumSize is also the lower bound when a text
// dialog's size is clamped.
constexpr QSize kInitialSize(395, 230);
constexpr QSize kMinimumSize(174, 111);
constexpr QSize kButtonSize(65, 22);
constexpr int kPanelHeight = 37;
constexpr int kPanelLineHeight = 2;
constexpr int kMemoLeftMargin = 15;
// Delay of the single-shot timer that raises the open text dialog.
constexpr int kFrontDelayMs = 500;
// The Windows dialog face the form was designed with; ExchangeFonts puts the platform's dialog font in its
// place where it is not installed, at the same size.
const char *const kDialogFace = "MS Shell Dlg 2";
constexpr int kDialogPointSize = 8;
constexpr int kLinkPointSize = 7; // the link "Ok" is set smaller than the text
const QColor kPanelColour(0, 145, 220);
const QColor kPanelLineColour(240, 240, 240);
const QColor kBorderColour(128, 128, 128);

// The window of the text dialog that is open; Timer1Timer brings it to the front.
QPointer<TZenqMemoForm_Form> &textDialogHandle()
{
    // One handle is shared by all forms; QPointer clears itself when the dialog is destroyed, so a
    // destroyed window is never raised.
    static QPointer<TZenqMemoForm_Form> handle;
    return handle;
}

// The blue bottom panel with its light line at the top.
class MemoPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kPanelColour);
        // The light line across the top; the button row's top margin has the same height, which
        // keeps the controls off it.
        painter.fillRect(QRect(0, 0, width(), kPanelLineHeight), kPanelLineColour);
    }
};

QScreen *screenOf(const QRect &globalRect, const QWidget *widget)
{
    // Prefers the screen under the cell's centre, then the grid's own screen, then the primary
    // screen; the result can still be null when there is no screen.
    if (QScreen *screen = QGuiApplication::screenAt(globalRect.center()))
        return screen;
    if (widget)
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

bool isLineBreak(QChar c)
{
    // QTextDocument marks paragraph ends with U+2029 in raw and selected text, so these count as
    // line breaks as well.
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// The memo. With a maximum length it refuses what the user would type, paste, drop or compose beyond the
// form's limit, before it reaches the document, so undo and redo never see a cut insertion.
class MemoEdit final : public QPlainTextEdit
{
public:
    using FittingLength = std::function<qsizetype(const QString &inserted)>;

    MemoEdit(QWidget *parent, FittingLength fittingLength)
        : QPlainTextEdit(parent), m_fittingLength(std::move(fittingLength))
    {
        // Set here and again on every font change, since the stops are measured in the current
        // font's average character width.
        updateTabStops();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateTabStops();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        QString inserted;
        const QString typed = event->text();
        // Return and Enter insert one line break, and printable text or a tab inserts what was
        // typed. Other keys, such as Backspace, arrows or shortcuts, add nothing and pass
        // unchecked.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            inserted = QStringLiteral("\n");
        else if (!typed.isEmpty() && (typed.at(0).isPrint() || typed.at(0) == QLatin1Char('\t')))
            inserted = typed;
        // Only whole keystrokes are accepted: if the typed text does not fit in full, nothing is
        // inserted and the event is consumed, so the base class never sees it.
        if (!inserted.isEmpty() && !isReadOnly() && m_fittingLength(inserted) < inserted.size()) {
            QApplication::beep();
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void insertFromMimeData(const QMimeData *source) override
    {
        if (!source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        const QString text = source->text();
        // For a paste or drop that only partly fits, the fitting prefix is inserted with a beep;
        // for example, 8 characters of a 20-character paste are inserted when 8 places remain.
        const qsizetype fitting = m_fittingLength(text);
        if (fitting == text.size()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QApplication::beep();
        QMimeData cut;
        cut.setText(text.left(fitting));
        QPlainTextEdit::insertFromMimeData(&cut);
    }

    void inputMethodEvent(QInputMethodEvent *event) override
    {
        const QString commit = event->commitString();
        // An empty commit, which carries only preedit text, adds nothing and always passes
        // through.
        const qsizetype fitting = commit.isEmpty() ? 0 : m_fittingLength(commit);
        if (fitting == commit.size()) {
            QPlainTextEdit::inputMethodEvent(event);
            return;
        }
        QApplication::beep();
        // Keeps the preedit string and its attributes and cuts only the committed text.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(commit.left(fitting), event->replacementStart(), event->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
    }

private:
    // Tab stops every eight characters, as in the edit control the stored texts were written in.
    void updateTabStops() { setTabStopDistance(QFontMetricsF(font()).averageCharWidth() * 8); }

    // Callback into the form's fittingLength; it returns how many leading characters of an
    // insertion fit.
    FittingLength m_fittingLength;
};

} // namespace

// Frameless and on top for the cell editor; createTextDialog replaces these flags. The face and
// size set here are the design values that ExchangeFonts adapts later.
TZenqMemoForm_Form::TZenqMemoForm_Form(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TZenqMemoForm_Form"));
    setFont(QFont(QLatin1String(kDialogFace), kDialogPointSize));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    setPalette(white);
    // White background for the form and, through Base, for the memo inside the 1-pixel border.
    setAutoFillBackground(true);

    buildMemoPanel();
    buildButtonPanel();
    arrangePanels();
    connectControls();
    startFrontTimer();
}

void TZenqMemoForm_Form::buildMemoPanel()
{
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setAccessibleName(QStringLiteral("Text pane"));
    // The lambda calls back into this form; Memo is a child of the form and is destroyed with it,
    // so the captured pointer outlives every call.
    Memo = new MemoEdit(Panel3, [this](const QString &inserted) { return fittingLength(inserted); });
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setAccessibleName(QStringLiteral("Text"));
    Memo->setFrameShape(QFrame::NoFrame);
    // Tab inserts a tab character; Ctrl+Tab moves focus instead, through TntFormKeyDown.
    Memo->setTabChangesFocus(false);
    auto *panel3Layout = new QVBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->addWidget(Memo);
}

void TZenqMemoForm_Form::buildButtonPanel()
{
    Panel1 = new MemoPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("Buttons"));
    Panel1->setFixedHeight(kPanelHeight);
    LabelOk = new QLabel(Panel1);
    LabelOk->setObjectName(QStringLiteral("LabelOk"));
    QPalette whiteText = LabelOk->palette();
    whiteText.setColor(QPalette::WindowText, Qt::white);
    LabelOk->setPalette(whiteText);
    QFont linkFont = font();
    linkFont.setPointSize(kLinkPointSize);
    linkFont.setUnderline(true);
    LabelOk->setFont(linkFont);
    LabelOk->hide();
    BtOk = new QPushButton(Panel1);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setFixedSize(kButtonSize);
    BtOk->setDefault(true);
    LabelLength = new QLabel(Panel1);
    LabelLength->setObjectName(QStringLiteral("LabelLength"));
    LabelLength->setPalette(whiteText);
    LabelLength->setAlignment(Qt::AlignCenter);
    LabelLength->hide();
    BtCancel = new QPushButton(Panel1);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setFixedSize(kButtonSize);
    SizeGrip = new QSizeGrip(Panel1);
    SizeGrip->setObjectName(QStringLiteral("SizeGrip"));

    auto *panel1Layout = new QHBoxLayout(Panel1);
    // The top margin equals the light line's height, so the controls sit below the line.
    panel1Layout->setContentsMargins(8, kPanelLineHeight, 0, 0);
    panel1Layout->setSpacing(6);
    panel1Layout->addWidget(LabelOk);
    panel1Layout->addWidget(BtOk);
    // With stretch factor 1, the length label takes the free width and pushes Cancel and the grip
    // to the right.
    panel1Layout->addWidget(LabelLength, 1);
    panel1Layout->addWidget(BtCancel);
    panel1Layout->addWidget(SizeGrip, 0, Qt::AlignBottom | Qt::AlignRight);
}

void TZenqMemoForm_Form::arrangePanels()
{
    auto *memoRow = new QHBoxLayout;
    // The memo is indented 15 pixels, while the blue panel spans the full width.
    memoRow->setContentsMargins(kMemoLeftMargin, 0, 0, 0);
    memoRow->addWidget(Panel3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // room for the thin border that paintEvent draws
    layout->setSpacing(0);
    layout->addLayout(memoRow, 1);
    layout->addWidget(Panel1);

    setMinimumSize(kMinimumSize);
    resize(kInitialSize);
}

void TZenqMemoForm_Form::connectControls()
{
    connect(BtOk, &QPushButton::clicked, this, &TZenqMemoForm_Form::acceptIfNotTooLong);
    connect(BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Every edit re-checks the length, so the warning label and OK's enabled state follow the
    // text.
    connect(Memo, &QPlainTextEdit::textChanged, this, &TZenqMemoForm_Form::updateLengthState);

    // Key preview: the form sees keys before the focused control does.
    for (QWidget *control :
         { static_cast<QWidget *>(Memo), static_cast<QWidget *>(BtOk), static_cast<QWidget *>(BtCancel) })
        control->installEventFilter(this);
    // Mouse presses in a plain text edit arrive at its viewport rather than the edit, so the
    // viewport is watched for click-to-close.
    Memo->viewport()->installEventFilter(this);
    Panel1->installEventFilter(this);
    LabelOk->installEventFilter(this);
}

void TZenqMemoForm_Form::startFrontTimer()
{
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Fires once, 500 ms after any form is created, whichever kind it is.
    Timer1->setSingleShot(true);
    Timer1->setInterval(kFrontDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TZenqMemoForm_Form::Timer1Timer);
    Timer1->start();
}

TZenqMemoForm_Form::~TZenqMemoForm_Form() = default;

std::unique_ptr<TZenqMemoForm_Form> TZenqMemoForm_Form::createCellEditor(QWidget *grid, const QRect &cellRect,
                                                                         const QString &okCaption, int maxLength,
                                                                         int caretPosition, const QString &text,
                                                                         const QString &cancelCaption,
                                                                         ScrollStyle scrollBars)
{
    // Converts the cell to screen coordinates; for example, cellRect at (10, 20) in a grid whose
    // origin is at (300, 200) on screen gives (310, 220).
    const QRect cell(grid ? grid->mapToGlobal(cellRect.topLeft()) : cellRect.topLeft(), cellRect.size());
    // The grid's window opened the editor; it stacks above that window, not above the console behind it.
    std::unique_ptr<TZenqMemoForm_Form> form(new TZenqMemoForm_Form(grid ? grid->window() : ZenqDialogOwner()));

    const QScreen *screen = screenOf(cell, grid);
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kInitialSize);
    // Placement uses the form's initial size, the minimum size and the usable area of the cell's
    // screen, and its result sets both the geometry and a minimum width.
    const ZenqCellEditorPlacement placement = ZenqPlaceCellEditor(cell, form->size(), kMinimumSize, available);
    form->setMinimumWidth(placement.minimumWidth);
    form->setGeometry(placement.geometry);

    ExchangeFonts(form.get());
    form->BtOk->setText(okCaption);
    form->m_cancelCaptionGiven = !cancelCaption.isEmpty();
    // Without a cancel caption the button stays hidden, moveFocus skips it, and cellEditorResult
    // reports false whatever the user did.
    if (form->m_cancelCaptionGiven)
        form->BtCancel->setText(cancelCaption);
    else
        form->BtCancel->hide();

    // Remembered before the text is set, so text() and fittingLength count line breaks in the
    // given text's form.
    form->m_lineBreak = ZenqMemoLineBreak(text);
    form->Memo->setPlainText(text);
    form->m_maxLength = std::max(maxLength, 0);
    // The ceiling lets a text that is already too long stay as given. For example, a maximum of 10
    // and a 14-character text give a ceiling of 14: typing cannot grow the text further, and OK
    // stays disabled until the text is cut to 10.
    form->m_typingCeiling = std::max(form->m_maxLength, static_cast<int>(text.size()));
    form->setScrollBars(scrollBars);
    // setPlainText already emitted textChanged, but before the maximum was set; this call checks
    // against the real limit.
    form->updateLengthState();
    form->Memo->setFocus();
    QTextCursor cursor = form->Memo->textCursor();
    // A negative caret position puts the caret at the start; any other position is converted into
    // a document position first.
    cursor.setPosition(caretPosition >= 0 ? ZenqMemoDocumentPosition(text, caretPosition + 1) : 0);
    form->Memo->setTextCursor(cursor);
    return form;
}

std::unique_ptr<TZenqMemoForm_Form>
TZenqMemoForm_Form::createTextDialog(const QString &caption, const QString &linkCaption, const QString &text,
                                     bool hideCaret, int width, int height, ScrollStyle scrollBars, MemoFont memoFont)
{
    QWidget *owner = ZenqDialogOwner();
    std::unique_ptr<TZenqMemoForm_Form> form(new TZenqMemoForm_Form(owner));
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    // The border in paintEvent is drawn only for the frameless form, so the 1-pixel margin kept
    // for it is dropped.
    form->layout()->setContentsMargins(0, 0, 0, 0); // the window system draws the border now
    form->setWindowTitle(caption);

    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kInitialSize);
    // Each side is clamped between the minimum and the available screen size. For example, a width
    // of 5000 on a 1920-wide area gives 1920, and a width of 100 gives 174; the inner max covers a
    // screen smaller than the minimum.
    const QSize size(std::clamp(width, kMinimumSize.width(), std::max(kMinimumSize.width(), available.width())),
                     std::clamp(height, kMinimumSize.height(), std::max(kMinimumSize.height(), available.height())));
    form->setFixedSize(size);
    form->move(ZenqCentreOnScreen(size, available));

    ExchangeFonts(form.get());
    if (memoFont == MemoFont::FixedPitch) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Keeps the memo's point size from after ExchangeFonts; a font sized in pixels reports a
        // non-positive point size, and the fixed font then keeps its own size.
        if (const qreal points = form->Memo->font().pointSizeF(); points > 0)
            fixed.setPointSizeF(points);
        form->Memo->setFont(fixed);
    }
    form->LabelOk->setText(linkCaption);
    form->LabelOk->setVisible(true);
    form->LabelOk->setCursor(Qt::PointingHandCursor);
    form->BtOk->hide();
    form->BtCancel->hide();
    form->SizeGrip->hide();

    form->Memo->setPlainText(text);
    form->Memo->setReadOnly(true);
    // The caret stays visible (and moves with the arrow keys) unless the caller hides it.
    form->Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (hideCaret)
        form->Memo->setCursorWidth(0);
    form->setScrollBars(scrollBars);
    // The hand cursor over the text and the panel signals that a click closes the dialog.
    form->Memo->viewport()->setCursor(Qt::PointingHandCursor);
    form->Panel1->setCursor(Qt::PointingHandCursor);
    form->m_closeOnClick = true;
    form->Memo->setFocus();
    return form;
}

bool TZenqMemoForm_Form::cellEditorResult(QString &text) const
{
    if (result() != QDialog::Accepted || !m_cancelCaptionGiven)
        return false;
    text = this->text();
    return true;
}

QString TZenqMemoForm_Form::text() const
{
    return ZenqMemoTextFromDocument(Memo->document()->toRawText(), m_lineBreak);
}

bool TZenqMemoForm_Form::isTooLong() const
{
    // A maximum of 0 means no limit; the comparison uses text(), the length in the stored
    // line-break form.
    return m_maxLength > 0 && text().size() > m_maxLength;
}

TZenqMemoForm_Form *TZenqMemoForm_Form::openTextDialog()
{
    return textDialogHandle().data();
}

void TZenqMemoForm_Form::LabelOkClick()
{
    accept();
}

void TZenqMemoForm_Form::MyMouseDown()
{
    accept();
}

void TZenqMemoForm_Form::Timer1Timer()
{
    // Raises whichever text dialog is open, which may be a different form from this one; with none
    // open it does nothing.
    Timer1->stop();
    if (TZenqMemoForm_Form *dialog = textDialogHandle().data()) {
        dialog->raise();
        dialog->activateWindow();
    }
}

bool TZenqMemoForm_Form::eventFilter(QObject *watched, QEvent *event)
{
    // Keys from every watched control go to the form first; returning TntFormKeyDown's result lets
    // keys it does not handle reach the control.
    if (event->type() == QEvent::KeyPress)
        return TntFormKeyDown(static_cast<QKeyEvent *>(event));
    if (event->type() == QEvent::MouseButtonPress && m_closeOnClick) {
        // The memo's scroll bar is not in the list, so a long text can still be scrolled with the mouse.
        if (watched == LabelOk)
            LabelOkClick();
        else if (watched == Memo->viewport() || watched == Panel1)
            MyMouseDown();
        else
            return false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TZenqMemoForm_Form::mousePressEvent(QMouseEvent *event)
{
    // Presses on the form itself, such as on its margins, also close a text dialog.
    if (m_closeOnClick)
        MyMouseDown();
    else
        QDialog::mousePressEvent(event);
}

void TZenqMemoForm_Form::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (windowFlags().testFlag(Qt::FramelessWindowHint)) {
        QPainter painter(this);
        painter.setPen(kBorderColour);
        // The rectangle is shrunk by one pixel so the right and bottom edges fall inside the
        // widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

bool TZenqMemoForm_Form::TntFormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    // Esc cancels in both kinds, even while focus is in the memo.
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (control && (key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        // Ctrl+Shift+Tab usually arrives as Key_Backtab; either that key, or Shift held with
        // Key_Tab, moves focus backwards.
        moveFocus(key == Qt::Key_Tab && !event->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    }
    // Plain Enter in the memo inserts a line break. Ctrl+Enter confirms, but only from the memo,
    // so the buttons keep their own Enter handling.
    if (control && (key == Qt::Key_Return || key == Qt::Key_Enter) && focusWidget() == Memo) {
        acceptIfNotTooLong();
        return true;
    }
    return false;
}

void TZenqMemoForm_Form::moveFocus(bool forward)
{
    QWidget *const cycle[] = { Memo, BtOk, BtCancel };
    constexpr int count = static_cast<int>(std::size(cycle));
    int index = static_cast<int>(std::find(std::begin(cycle), std::end(cycle), focusWidget()) - std::begin(cycle));
    // Focus outside the cycle counts as being in the memo's slot.
    if (index == count)
        index = 0;
    // Visits only the other entries and skips hidden or disabled ones. For example, going forwards
    // from BtOk with Cancel hidden skips BtCancel and gives the memo focus; if no entry qualifies,
    // focus stays where it is.
    for (int step = 1; step < count; ++step) {
        QWidget *next = cycle[(index + (forward ? step : count - step)) % count];
        if (next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

void TZenqMemoForm_Form::acceptIfNotTooLong()
{
    // Ctrl+Enter can call this while OK is disabled, so the length is checked again here.
    if (isTooLong()) {
        QApplication::beep();
        return;
    }
    accept();
}

void TZenqMemoForm_Form::setScrollBars(ScrollStyle scrollBars)
{
    const bool vertical = scrollBars == ScrollStyle::ssVertical || scrollBars == ScrollStyle::ssBoth;
    const bool horizontal = scrollBars == ScrollStyle::ssHorizontal || scrollBars == ScrollStyle::ssBoth;
    Memo->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A horizontal bar comes with no wrapping, so that the bar has something to scroll.
    Memo->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
}

qsizetype TZenqMemoForm_Form::fittingLength(const QString &inserted) const
{
    if (m_maxLength <= 0)
        return inserted.size();
    // The selection will be replaced, so its length is given back; it is first converted to the
    // stored line-break form.
    const QString selected = ZenqMemoTextFromDocument(Memo->textCursor().selectedText(), m_lineBreak);
    // The room left before the insertion; for example, a ceiling of 10, a text of 8 and no
    // selection give 2.
    qsizetype room = m_typingCeiling - (text().size() - selected.size());
    qsizetype fitting = 0;
    while (fitting < inserted.size()) {
        const QChar c = inserted.at(fitting);
        const bool crLf =
            c == QLatin1Char('\r') && fitting + 1 < inserted.size() && inserted.at(fitting + 1) == QLatin1Char('\n');
        const bool lineBreak = crLf || c == QLatin1Char('\r') || c == QLatin1Char('\n') || isLineBreak(c);
        // A line break costs the stored line break's length. With "\r\n" and 2 free places,
        // inserting "x\r\ny" fits x (room 1); the break then makes room -1, so 1 is returned.
        room -= lineBreak ? m_lineBreak.size() : 1;
        if (room < 0)
            break;
        // A CR LF pair is one break but two characters of the insertion.
        fitting += crLf ? 2 : 1;
    }
    return fitting;
}

void TZenqMemoForm_Form::updateLengthState()
{
    const bool tooLong = isTooLong();
    if (tooLong) {
        const qsizetype length = text().size();
        // The counts are shown only while the text exceeds the maximum; otherwise the label is
        // hidden and OK is enabled.
        LabelLength->setText(tr("Too long: %1/%2").arg(length).arg(m_maxLength));
        LabelLength->setToolTip(
            tr("The text has %1 characters; at most %2 can be stored.").arg(length).arg(m_maxLength));
    }
    LabelLength->setVisible(tooLong);
    BtOk->setEnabled(!tooLong);
}

bool EditTextInDialog(QWidget *grid, const QRect &cellRect, const QString &okCaption, int maxLength, int caretPosition,
                      QString &text, const QString &cancelCaption, ScrollStyle scrollBars)
{
    // A guarded pointer: the owner window may close, and take the form with it, while the dialog runs.
    QPointer<TZenqMemoForm_Form> form =
        TZenqMemoForm_Form::createCellEditor(grid, cellRect, okCaption, maxLength, caretPosition, text, cancelCaption,
                                             scrollBars)
            .release();
    // Runs until the form closes; a null form afterwards means its owner destroyed it, and the
    // caller's text is left alone.
    ZenqRunModal(*form);
    if (!form)
        return false;
    const bool confirmed = form->cellEditorResult(text);
    delete form.data();
    return confirmed;
}

void ShowTextDialog(const QString &caption, const QString &linkCaption, const QString &text, bool hideCaret, int width,
                    int height, ScrollStyle scrollBars, MemoFont memoFont)
{
    QPointer<TZenqMemoForm_Form> form =
        TZenqMemoForm_Form::createTextDialog(caption, linkCaption, text, hideCaret, width, height, scrollBars, memoFont)
            .release();
    // Set before running, so the timer that fires 500 ms after creation finds this dialog and
    // raises it.
    textDialogHandle() = form;
    ZenqRunModal(*form);
    // Cleared as soon as the modal run ends, so a later form's timer cannot raise a closing
    // dialog.
    textDialogHandle().clear();
    delete form.data();
}
