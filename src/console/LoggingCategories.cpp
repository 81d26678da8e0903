#include "LoggingCategories.h"

// Debug lines are off until a rule turns them on: they follow every batch and change.
Q_LOGGING_CATEGORY(lcHandOver, "zenq.handover", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWatch, "zenq.watch", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSyslog, "zenq.syslog", QtInfoMsg)
