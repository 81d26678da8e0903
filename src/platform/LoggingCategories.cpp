#include "LoggingCategories.h"

namespace platform {

// Debug lines are off until a rule turns them on: they follow every message.
Q_LOGGING_CATEGORY(lcBus, "zenq.bus", QtInfoMsg)

} // namespace platform
