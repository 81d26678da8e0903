#pragma once
// The trace view as assistive technology sees it: a read-only multi-line text, the shown rows joined by
// "\n". Offsets map to rows through the view's index of row starts, so no question copies the store; one
// answer holds at most TraceView::accessibleTextChars characters. UI thread only.
#include <QAccessibleWidget>

class TraceView;

class TraceViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit TraceViewAccessible(TraceView *view);

    // Makes Qt ask this class for every trace view; once per program, later calls do nothing.
    static void install();
    // Whether an assistive technology listens (the platform's bridge or a test turned accessibility on):
    // only then does the view keep its offset index and send text events.
    static bool isListening();
    // Where the views' events go: Qt's accessibility, which hands them to the platform's bridge while it is
    // active. A test or benchmark may take them instead (Qt gives its own update handler nothing while no
    // bridge is active); returns the receiver before, null for Qt.
    using EventReceiver = void (*)(QAccessibleEvent *event);
    static EventReceiver setEventReceiver(EventReceiver receiver);
    static void send(QAccessibleEvent *event);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

private:
    TraceView *view() const;
    // -1 before, 0 at, 1 after the offset.
    QString textNear(int where, int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                     int *endOffset) const;
    QString lineNear(int where, int offset, int *startOffset, int *endOffset) const;
};
