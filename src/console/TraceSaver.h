#pragma once
// "Save displayed trace as...": the lines a trace display shows written to a file the user names, as
// UTF-8, each ended by LF. A regular file gets them in one step once complete and synced, so a cancelled or
// failed save leaves what it held; a device, a FIFO being read or a link to a file is written into. The
// lines must not change while it runs.
#include "ShownTraceLines.h"

#include <QString>

#include <functional>

class TraceSaver
{
public:
    // The file is written and synced in pieces of about this size; progress is told after each.
    static constexpr qsizetype chunkBytes = 8 * 1024 * 1024;

    // Writes every row of `lines` to `path` (a new file readable by its owner only). `progress` gets the
    // rows written and the total after each piece and answers false to stop. False with the reason on a
    // write error or when stopped.
    [[nodiscard]] static bool save(const ShownTraceLines &lines, const QString &path, QString *error,
                                   const std::function<bool(qsizetype, qsizetype)> &progress = {});
};
