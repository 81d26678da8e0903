#pragma once
// Reads a trace file back into the display ("Open tracefile..."): opened as a file the user names is (no
// link followed, a regular file only, refused over its size cap), read and decoded a chunk at a time as a
// hand-over batch is, cut at CR, LF or CR LF, and every line shown as it is: no filter, no shortening, no
// elapsed-time rewrite, no trace file (TraceProcessor::ReadBack). What it holds does not grow with the
// file, only with its longest line. Lets the host's messages through between lines. UI thread only.
#include "framework/ZenqFileLimits.h"

#include <QString>

#include <functional>

class TraceProcessor;

class TraceFileReader
{
public:
    enum class [[nodiscard]] Outcome { Read, Stopped, Failed };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        qint64 lines = 0; // shown
        QString error;    // why it failed, the file named
        // What the status bar says of reading `file`: the lines shown, and whether it was cancelled or failed
        // part way; empty when it failed before a line was shown (the error says it all).
        QString summary(const QString &file) const;
    };

    // Bytes read at a time, and decoded and cut in slices of (so the text is still in the cache when cut).
    static constexpr qint64 chunkBytes = 1024 * 1024;
    static constexpr qint64 sliceBytes = 64 * 1024;

    // Shows the lines of `file` through the processor, up to the size the file had when it was opened.
    // `progress` gets the bytes read so far and that size after each slice, and answers false to stop:
    // the lines shown by then stay, a line not yet ended is not shown. A file refused or unreadable from
    // the start shows nothing; a read error later keeps the lines shown before it. Both fail with the reason.
    static Result read(const QString &file, TraceProcessor &processor,
                       const std::function<bool(qint64, qint64)> &progress = {}, qint64 limit = ZenqTraceFileReadLimit);
};
