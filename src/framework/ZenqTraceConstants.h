#pragma once
// What travels inside the trace stream besides ordinary text: console commands and special lines.
#include <QString>
#include <array>

// Console commands: a trace line that contains one of these texts is executed by the console, not
// shown. Each contains "xC:"; the console tests them by containment in this order, so the longer
// "...MemoryConsumptionFree" must be tested before "...MemoryConsumption".
inline const QString ZenqConsoleCommandMarker = QStringLiteral("xC:");
inline const QString wZenqConsoleCommand_NoOfRequests_ = QStringLiteral("xC:NoOfRequests");
inline const QString wZenqConsoleCommand_RestoreWindow_ = QStringLiteral("xC:RestoreWindow");
inline const QString wZenqConsoleCommand_MemoryConsumptionFree_ = QStringLiteral("xC:MemoryConsumptionFree");
inline const QString wZenqConsoleCommand_MemoryConsumption_ = QStringLiteral("xC:MemoryConsumption");

// Whether the line holds ZenqConsoleCommandMarker: a vectorised search for its middle character, which
// ordinary lines have seldom (unlike the colons of every time of day), instead of a substring search
// through every line of a flood.
inline bool ZenqContainsConsoleCommand(QStringView line)
{
    const QStringView marker = ZenqConsoleCommandMarker;
    const qsizetype middle = marker.size() / 2;
    const QChar key = marker.at(middle);
    for (qsizetype at = line.indexOf(key, middle); at >= 0 && at + (marker.size() - middle) <= line.size();
         at = line.indexOf(key, at + 1))
        if (line.sliced(at - middle, marker.size()) == marker)
            return true;
    return false;
}

// Special lines start with a three-character marker; the console shows them from the fourth
// character in the marker's colour (0xRRGGBB) and font style.
enum ZenqTraceFontStyle : int {
    ZenqStyleBold = 1,
    ZenqStyleItalic = 2,
    ZenqStyleUnderline = 4,
    ZenqStyleStrikeOut = 8,
};

inline const std::array<QString, 6> ZenqTraceSpecialMarkers {
    QStringLiteral("#E#"), // error
    QStringLiteral("#W#"), // warning
    QStringLiteral("#I#"), // information
    QStringLiteral("#S#"), // success
    QStringLiteral("#H#"), // heading
    QStringLiteral("#O#"), // obsolete: struck out
};
// What each marker says, as assistive technology names the line's kind.
inline constexpr std::array<const char *, 6> ZenqTraceSpecialKinds { "error",   "warning", "information",
                                                                     "success", "heading", "obsolete" };
inline constexpr std::array<quint32, 6> TRACESPECCOLORS_ { 0xC00000, 0xB35900, 0x0040C0, 0x007000, 0x000000, 0x808080 };
inline constexpr std::array<int, 6> TRACESPECSTYLE_ {
    ZenqStyleBold, ZenqStyleBold, 0, 0, ZenqStyleBold | ZenqStyleUnderline, ZenqStyleStrikeOut,
};
// 1-based character position from which a special line is shown.
inline constexpr std::array<int, 6> TRACESPECSHOWFROM_ { 4, 4, 4, 4, 4, 4 };

// Index of the special line's marker, or -1 for an ordinary line.
inline int TRACEIsSpecialString_(QStringView line)
{
    if (line.isEmpty() || line.front() != QLatin1Char('#')) // every marker starts with it: most lines end here
        return -1;
    for (size_t i = 0; i < ZenqTraceSpecialMarkers.size(); ++i)
        if (line.startsWith(ZenqTraceSpecialMarkers[i]))
            return static_cast<int>(i);
    return -1;
}
