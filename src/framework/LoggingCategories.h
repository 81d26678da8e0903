#pragma once
// The logging category of the framework's messages to the other framework programs. Its detail for a
// problem report is turned on with QT_LOGGING_RULES="zenq.messages.debug=true".
#include <QLoggingCategory>

// Messages sent to the window classes of the other framework programs: delivered, not delivered.
Q_DECLARE_LOGGING_CATEGORY(lcMessages)
