#pragma once
// The logging categories of the platform layer. Warnings show by default; the detail for a problem report is
// turned on per category, e.g. QT_LOGGING_RULES="zenq.bus.debug=true".
#include <QLoggingCategory>

namespace platform {

// The message bus: endpoints opened and closed, deliveries, dropped connections.
Q_DECLARE_LOGGING_CATEGORY(lcBus)

} // namespace platform
