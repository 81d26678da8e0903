/*
 * Lays out a result label that stretches on the left and three permanent labels on the right:
 * dropped lines, line count and follow state. The count and follow labels are redrawn from the
 * view's viewStateChanged signal. The dropped count is only stored per call and drawn when a 200
 * ms single-shot timer fires. setTraceOff resets that count and redraws everything at once.
 */
#include "ConsoleStatusBar.h"

#include "TraceView.h"

#include "framework/widgets/ResultLabel.h"

#include <QLabel>
#include <QTime>

namespace {

// A count that runs with a flood of dropped lines is redrawn at most this often.
constexpr int droppedRefreshMs = 200;

} // namespace

ConsoleStatusBar::ConsoleStatusBar(TraceView &view, QWidget *parent) : QStatusBar(parent), m_view(view)
{
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(false); // as the service manager's: the window manager's frame resizes
    setAccessibleName(tr("Status"));
    m_result = new ResultLabel(tr("Result of the last command"), this);
    m_result->setObjectName(QStringLiteral("StatusResult"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse); // a file name to copy and open by hand
    // A long result is cut rather than widening the window.
    m_result->setMinimumWidth(1);
    m_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_dropped = new QLabel(this);
    m_dropped->setObjectName(QStringLiteral("StatusDropped"));
    // Hidden until setTraceOff(true) has updateDroppedField show it.
    m_dropped->hide();
    m_lines = new QLabel(this);
    m_lines->setObjectName(QStringLiteral("StatusLines"));
    m_follow = new QLabel(this);
    m_follow->setObjectName(QStringLiteral("StatusFollow"));
    addWidget(m_result, 1);
    addPermanentWidget(m_dropped);
    addPermanentWidget(m_lines);
    addPermanentWidget(m_follow);
    connect(&m_view, &TraceView::viewStateChanged, this, &ConsoleStatusBar::updateViewFields);
    m_droppedTimer.setSingleShot(true);
    m_droppedTimer.setInterval(droppedRefreshMs);
    connect(&m_droppedTimer, &QTimer::timeout, this, &ConsoleStatusBar::updateDroppedField);
    // Fills the count and follow labels before the view's first state signal comes.
    updateViewFields();
}

void ConsoleStatusBar::setTraceOff(bool off)
{
    m_traceOff = off;
    m_droppedLines = 0;
    // A pending redraw is useless: the count was just reset and is drawn right below.
    m_droppedTimer.stop();
    updateDroppedField();
    updateViewFields();
}

void ConsoleStatusBar::setDroppedWhileTraceOff(qint64 lines)
{
    m_droppedLines = lines;
    // The timer is not restarted while it runs, so a steady stream still redraws every 200 ms
    // rather than never; calls at 0, 50 and 150 ms all show at 200 ms with the value from 150 ms.
    if (!m_droppedTimer.isActive())
        m_droppedTimer.start();
}

void ConsoleStatusBar::updateDroppedField()
{
    m_dropped->setVisible(m_traceOff);
    // With trace on the label is hidden and its text cleared, which is why droppedText is empty
    // then.
    m_dropped->setText(!m_traceOff               ? QString()
                           : m_droppedLines == 1 ? tr("1 line dropped while trace is off")
                                                 : tr("%L1 lines dropped while trace is off").arg(m_droppedLines));
}

void ConsoleStatusBar::showResult(const QString &text)
{
    m_result->setToolTip(text);
    // The tooltip keeps the full text without the time, so it can still be read when the clipped
    // label cuts it.
    m_result->showResult(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text);
}

void ConsoleStatusBar::showProgress(const QString &text)
{
    m_result->setText(text);
    m_result->setToolTip(text);
    // The text is painted now, not queued with update(), because the caller keeps the event loop
    // busy and a queued paint would wait until it is done.
    if (isVisible())
        repaint();
}

QString ConsoleStatusBar::resultText() const
{
    return m_result->text();
}

QString ConsoleStatusBar::linesText() const
{
    return m_lines->text();
}

QString ConsoleStatusBar::followText() const
{
    return m_follow->text();
}

QString ConsoleStatusBar::droppedText() const
{
    return m_dropped->text();
}

void ConsoleStatusBar::updateViewFields()
{
    m_lines->setText(m_view.isFiltered() ? tr("%L1 of %L2 lines").arg(m_view.shownLineCount()).arg(m_view.lineCount())
                                         : tr("%L1 lines").arg(m_view.lineCount()));
    // Trace off replaces the follow state entirely, while the line count above keeps updating.
    if (m_traceOff) {
        m_follow->setText(tr("Trace is off"));
        m_follow->setToolTip(tr("New trace lines are dropped; check \"Trace on\" in the Tracing menu to show them."));
        return;
    }
    const bool following = m_view.isFollowingEnd();
    m_follow->setText(following ? tr("Following") : tr("Paused"));
    m_follow->setToolTip(following ? tr("New lines scroll into view; scroll up to stop there.")
                                   : tr("New lines are kept below; scroll to the end to follow them again."));
}
