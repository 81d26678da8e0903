/*
 * Builds a fixed-size information box with the program's name, three authorship lines, a version
 * line and two small images, and closes it on OK, Esc, Enter or a click on its contents. The
 * constructor creates the controls, lets ExchangeFonts swap the fonts, fills the texts and only
 * then calls stackLines. stackLines positions every control by hand from the constants below,
 * because the wrapped labels' heights are known only once font and text are set. eventFilter turns
 * a press on any watched child into reject. ShowAboutBox builds the box, runs it through
 * ZenqRunModal and deletes it if it still exists.
 */
#include "ZenqAbout.h"

#include "ZenqModalRunner.h"

#include "framework/ZenqPaths.h"
#include "framework/widgets/ZenqDialogOwner.h"
#include "framework/widgets/ZenqFonts.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

// Client size of the box as designed; stackLines keeps this width and only lets the height grow
// beyond 225.
constexpr QSize kClientSize(370, 225);
constexpr int kMargin = 8;
constexpr QSize kButtonSize(75, 25);
constexpr int kLogoSize = 40;
constexpr int kSmallImageSize = 16;

// Sizes are set in pixels rather than points, so the text matches the pixel geometry that
// stackLines lays out by hand.
QFont pixelFont(const QFont &base, int pixelSize, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The logo: the framework's blue with a white initial, drawn here so the box needs no image files.
QPixmap logo()
{
    QPixmap pixmap(kLogoSize, kLogoSize);
    // The transparent fill keeps the corners outside the rounded rectangle see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 145, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(pixmap.rect(), 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return pixmap;
}

} // namespace

TAboutDlg::TAboutDlg(QWidget *owner, const QString &name, const QString &writtenBy, const QString &author,
                     const QString &forText)
    // On top, so that a console that stays on top cannot hide its own modal box.
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("TAboutDlg"));
    setWindowTitle(QStringLiteral("Info"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAccessibleName(QStringLiteral("About"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    const QFont base = font();
    // Each line label wraps at the width stackLines gives it and reports its wrapped height
    // through heightForWidth; the installed filter makes a click on it close the box.
    auto line = [this, &base](const char *objectName, int pixelSize, bool bold) {
        auto *label = new QLabel(Panel1);
        label->setObjectName(QLatin1String(objectName));
        label->setFont(pixelFont(base, pixelSize, bold));
        label->setTextFormat(Qt::PlainText); // names from the configuration are shown as written
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        label->installEventFilter(this);
        return label;
    };
    Label1 = line("Label1", 19, true);
    Label1a = line("Label1a", 13, true);
    // Created hidden and without text; stackLines still places it directly under the name.
    Label1a->hide();
    Label2 = line("Label2", 13, true);
    Label3 = line("Label3", 13, true);
    Label4 = line("Label4", 13, true);
    Label5 = line("Label5", 11, false);
    Label5->setAlignment(Qt::AlignLeft | Qt::AlignBottom);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAccessibleName(QStringLiteral("Logo"));
    Image1->setPixmap(logo());
    Image1->installEventFilter(this);
    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setAccessibleName(QStringLiteral("Information"));
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kSmallImageSize));
    Image2->installEventFilter(this);
    Panel1->installEventFilter(this);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // The box answers Cancel whichever way it is closed; nothing depends on the answer.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::reject);

    // Before the lines are stacked: their heights depend on the fonts.
    ExchangeFonts(this);
    Label1->setText(name);
    Label2->setText(writtenBy);
    Label3->setText(author);
    Label4->setText(forText);
    Label5->setText(versionLine());
    stackLines();
}

QString TAboutDlg::versionLine()
{
    return QStringLiteral("Version ") + JGetVersion() + QStringLiteral(" / Zenq-Version ") + ZenqGetVersion();
}

void TAboutDlg::stackLines()
{
    // 338 pixels: the panel's width (370 - 16) less a margin on each side inside it.
    constexpr int lineWidth = kClientSize.width() - 4 * kMargin;
    auto place = [](QLabel *label, int top) {
        label->setGeometry(kMargin, top, lineWidth, label->heightForWidth(lineWidth));
        return top + label->height();
    };
    // Each place call returns the bottom of the label it positioned, so the lines stack without
    // gaps; Label2 starts one margin below the name.
    const int nameBottom = place(Label1, kMargin);
    place(Label1a, nameBottom);
    int bottom = place(Label2, nameBottom + kMargin);
    bottom = place(Label3, bottom);
    bottom = place(Label4, bottom);

    // A long author or "for" text wraps; the box grows rather than letting the lines run under the images.
    const int panelWidth = kClientSize.width() - 2 * kMargin;
    const int designPanelHeight = kClientSize.height() - 3 * kMargin - kButtonSize.height();
    // With the design values the panel is 225 - 24 - 25 = 176 high. It only grows when the stacked
    // lines plus two margins and the logo need more; for example, a bottom of 140 gives 140 + 16 +
    // 40 = 196.
    const int panelHeight = std::max(designPanelHeight, bottom + 2 * kMargin + kLogoSize);
    Panel1->setGeometry(kMargin, kMargin, panelWidth, panelHeight);
    // The logo sits in the panel's bottom-right corner: x = 354 - 8 - 40 = 306, y = panelHeight -
    // 48.
    Image1->setGeometry(panelWidth - kMargin - kLogoSize, panelHeight - kMargin - kLogoSize, kLogoSize, kLogoSize);
    Image2->setGeometry(Image1->x() - kMargin - kSmallImageSize, panelHeight - kMargin - kSmallImageSize,
                        kSmallImageSize, kSmallImageSize);
    // The version text takes the room left of the small image, which is 282 - 16 = 266 pixels at
    // the design size, and is aligned to the panel's bottom margin.
    const int versionWidth = Image2->x() - 2 * kMargin;
    const int versionHeight = Label5->heightForWidth(versionWidth);
    Label5->setGeometry(kMargin, panelHeight - kMargin - versionHeight, versionWidth, versionHeight);

    const int buttonTop = kMargin + panelHeight + kMargin;
    OKButton->setGeometry((kClientSize.width() - kButtonSize.width()) / 2, buttonTop, kButtonSize.width(),
                          kButtonSize.height());
    // At the design height this gives 8 + 176 + 8 + 25 + 8 = 225, the designed client height; a
    // taller panel makes the box taller by the same amount.
    setFixedSize(kClientSize.width(), buttonTop + kButtonSize.height() + kMargin);
}

bool TAboutDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Only the panel, its labels and its images carry this filter, so a press on the box's
    // contents closes it; returning true keeps the press from reaching the child.
    if (event->type() == QEvent::MouseButtonPress && watched != OKButton) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(QWidget *owner, const QString &name, const QString &writtenBy, const QString &author,
                  const QString &forText)
{
    // Guarded: the owner may be destroyed, and the box with it, while the box runs.
    QPointer<TAboutDlg> box = new TAboutDlg(owner ? owner : ZenqDialogOwner(), name, writtenBy, author, forText);
    // Runs until the box is closed; if the owner was destroyed meanwhile, box is null and the
    // delete does nothing.
    ZenqRunModal(*box);
    delete box.data();
}
