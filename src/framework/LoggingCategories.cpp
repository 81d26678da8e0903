#include "LoggingCategories.h"

// Debug lines are off until a rule turns them on.
Q_LOGGING_CATEGORY(lcMessages, "zenq.messages", QtInfoMsg)
