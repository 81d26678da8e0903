#pragma once
// The logging categories of the console's logic. Warnings show by default; the detail for a problem report
// is turned on per category, e.g. QT_LOGGING_RULES="zenq.handover.debug=true;zenq.watch.debug=true".
#include <QLoggingCategory>

// The take-up of hand-over files: which location, how much, what was deferred or refused.
Q_DECLARE_LOGGING_CATEGORY(lcHandOver)
// The directory watches: started, stopped, the changes reported.
Q_DECLARE_LOGGING_CATEGORY(lcWatch)
// The forwarding of trace lines to a syslog daemon: connections, outages, lines not forwarded.
Q_DECLARE_LOGGING_CATEGORY(lcSyslog)
