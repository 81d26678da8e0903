#pragma once
// The main window's status bar: the last command's result, the lines the trace view shows ("N of M lines"
// under a filter) and whether it follows new lines. The view fields follow the view's own state signal,
// which comes at most once per screen refresh, so a flood of lines costs it nothing per line. GUI thread only.
#include <QStatusBar>

class QLabel;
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

    QString resultText() const;
    QString linesText() const;
    QString followText() const;

private:
    void updateViewFields();

    TraceView &m_view;
    QLabel *m_result = nullptr;
    QLabel *m_lines = nullptr;
    QLabel *m_follow = nullptr;
};
