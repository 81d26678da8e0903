#pragma once
// A shown trace line as an RFC 5424 syslog message: facility user, severity from the line's special
// kind, APP-NAME zenq-console, MSGID the kind, structured data "zenq@32473" with the trace location and,
// where the line carries them, the module and process id of the program that wrote it; MSG is the line
// in UTF-8 without a BOM. Pure functions, any thread.
#include "framework/ZenqTypes.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct SyslogLine
{
    QString text;                          // as shown: without its special marker
    int special = -1;                      // index into ZenqTraceSpecialMarkers, -1 for an ordinary line
    std::optional<TraceLocation> location; // none for the console's own lines
    qint64 msecsSinceEpoch = 0;            // when it was shown
};

// The sending console.
struct SyslogOrigin
{
    QByteArray hostname;
    qint64 processId = 0;
};

// The module and process id at the start of a line, behind its date and time (or elapsed-time) field, as
// the framework writes them: "MODULE (PID) ". A module is recognised only together with its process id:
// on its own it cannot be told from the first word of the text.
struct TraceLineFields
{
    QString module;
    QString processId;
};

namespace syslog {

inline constexpr int facilityUser = 1;
inline constexpr int severityError = 3;
inline constexpr int severityWarning = 4;
inline constexpr int severityInformational = 6;
inline constexpr char appName[] = "zenq-console";
inline constexpr char structuredDataId[] = "zenq@32473";

int severity(int special);
TraceLineFields lineFields(QStringView text);
// At most maxBytes (the MSG is cut at a character boundary to fit).
QByteArray format(const SyslogLine &line, const SyslogOrigin &origin, qsizetype maxBytes);
// What a trace location is called in the structured data.
QString locationName(TraceLocation location);

} // namespace syslog
