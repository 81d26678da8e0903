#pragma once
// The logging category of the service manager's logic. Its detail for a problem report is turned on with
// QT_LOGGING_RULES="zenq.servicemanager.debug=true".
#include <QLoggingCategory>

// The documentation-and-test connection and the changes of the samples table.
Q_DECLARE_LOGGING_CATEGORY(lcServiceManager)
