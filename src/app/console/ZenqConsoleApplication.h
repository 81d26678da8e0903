#pragma once
// The console's application object: every exception that reaches the event loop is shown in one error
// box (named after the configuration being read, if any) instead of ending the program. GUI thread.
#include <QApplication>

class ZenqConsoleApplication final : public QApplication
{
public:
    // The desktop entry's name: a Wayland compositor finds the entry's name and icon for the windows by it.
    ZenqConsoleApplication(int &argc, char **argv) : QApplication(argc, argv)
    {
        setDesktopFileName(QStringLiteral("zenq-console"));
    }
    bool notify(QObject *receiver, QEvent *event) override;

    // The text of the error box for the exception being handled; only inside a catch block.
    static QString currentErrorText();
    // Shows the exception being handled in the error box; only inside a catch block.
    static void showCurrentError();
};
