#pragma once
// The console's application-wide error display: the message of an error that reaches the event loop,
// named after the configuration file being read at that moment. UI thread only.
#include <QString>

// The configuration whose menu info is being read (empty when none).
void ZenqSetConfigurationBeingRead(const QString &name);

// The text of the error box: "Error while reading " + name + ":" + two CR LF + message while a
// configuration is read, else the message alone. Clears the recorded name.
QString ZenqApplicationErrorText(const QString &message);

class QObject;

// Shows each report of an unreadable configuration file in the error display. Readers report from
// worker threads and from the middle of a read, so the box is opened later by `context`'s event loop.
// Until ZenqStopTellingUnreadableFilesInWindows, reports no longer go to standard error.
void ZenqTellUnreadableFilesInWindows(QObject *context);
void ZenqStopTellingUnreadableFilesInWindows();
