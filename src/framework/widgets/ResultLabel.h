#pragma once
// The label of a status bar where command results appear, announced to assistive technology. It reports
// role Notification, and every result shown raises a name change and an "object shown" event for it: Qt's
// AT-SPI bridge forwards the first as "object:property-change:accessible-name" and the second as
// "object:state-changed:showing", the event on which screen readers speak a notification without moving the
// focus. A result shown twice in a row is announced twice. GUI thread only.
#include <QLabel>

class ResultLabel final : public QLabel
{
    Q_OBJECT
public:
    // The description says what the label holds, as the accessible description.
    explicit ResultLabel(const QString &description, QWidget *parent = nullptr);

    // Shows the text and, unless it is empty, announces it.
    void showResult(const QString &text);
};
