#pragma once
// The main window's status bar: the last command's result, the lines the trace view shows ("N of M lines"
// under a filter) and whether it follows new lines, or that trace is off and how many lines went meanwhile.
// The view fields follow the view's own state signal, which comes at most once per screen refresh, and the
// dropped lines a timer, so a flood of lines costs it nothing per line. GUI thread only.
#include <QStatusBar>
#include <QTimer>

class QLabel;
class ResultLabel;
class TraceView;

class ConsoleStatusBar final : public QStatusBar
{
    Q_OBJECT
public:
    explicit ConsoleStatusBar(TraceView &view, QWidget *parent = nullptr);

    // A command's outcome, stamped with the time so a repeated command shows that it ran again; it
    // stays until the next one.
    void showResult(const QString &text);
    // What a command is doing while it keeps the event loop busy: painted at once.
    void showProgress(const QString &text);

    // "Trace on" unchecked: "Trace is off" instead of the follow state, and the dropped lines beside it.
    void setTraceOff(bool off);
    // Lines dropped since trace went off; shown a moment later, so it may be called for every line.
    void setDroppedWhileTraceOff(qint64 lines);

    QString resultText() const;
    QString linesText() const;
    QString followText() const;
    // Empty while trace is on.
    QString droppedText() const;

private:
    void updateViewFields();
    void updateDroppedField();

    TraceView &m_view;
    ResultLabel *m_result = nullptr;
    QLabel *m_dropped = nullptr;
    QLabel *m_lines = nullptr;
    QLabel *m_follow = nullptr;
    bool m_traceOff = false;
    qint64 m_droppedLines = 0;
    QTimer m_droppedTimer;
};
