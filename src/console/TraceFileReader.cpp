/*
 * Shows a trace file's lines through the processor. The file is opened with the guarded-file calls
 * and rejected if it is larger than the limit; it is then read in chunks up to the size it had
 * when opened. Each chunk goes in slices through a TraceBatchDecoder into a ReadBack cutter that
 * forms the lines, and the progress callback can stop the reading after any slice. summary turns
 * the result into a message for the user.
 */
#include "TraceFileReader.h"

#include "TraceBatchDecoder.h"
#include "TraceProcessor.h"
#include "framework/ZenqTextEncoding.h"
#include "platform/GuardedFile.h"

#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>

TraceFileReader::Result TraceFileReader::read(const QString &file, TraceProcessor &processor,
                                              const std::function<bool(qint64, qint64)> &progress, qint64 limit)
{
    Result result;
    platform::GuardedFileInfo info;
    const int fd = platform::openGuardedFileForReading(file, &info, &result.error);
    if (fd < 0)
        return result;
    // The guard closes the descriptor on every return below, including the error paths.
    const auto closeFile = qScopeGuard([fd] { platform::closeGuardedFile(fd); });
    if (info.size > limit) {
        result.error = platform::tooLargeFileText(file, limit);
        return result;
    }

    // The encoding is found as for the whole file: a byte-order mark, else a guess of UTF-16, else the
    // system code page.
    TraceBatchDecoder decoder(ZenqLoadHonourBom | ZenqLoadGuessUtf16, info.size);
    TraceProcessor::ReadBack cutter(processor);
    const auto ended = [&](Outcome outcome) {
        result.outcome = outcome;
        result.lines = cutter.lines();
        return result;
    };
    // The buffer holds at least one byte; an empty file skips the loop and only finishes the
    // decoder and the cutter.
    QByteArray chunk(qsizetype(std::min(chunkBytes, std::max<qint64>(info.size, 1))), Qt::Uninitialized);
    // Read up to the size it had when opened: what a writer appends meanwhile is not taken.
    qint64 done = 0;
    while (done < info.size) {
        QString reason;
        const qint64 n =
            platform::readGuardedChunk(fd, chunk.data(), std::min<qint64>(info.size - done, chunk.size()), &reason);
        if (n < 0) {
            result.error = QStringLiteral("Cannot read %1: %2").arg(file, reason);
            return ended(Outcome::Failed);
        }
        if (n == 0)
            break; // the file was shortened meanwhile
        // Slicing each chunk lets progress be called, and a cancel be noticed, after every slice.
        for (qint64 at = 0; at < n; at += sliceBytes) {
            const qint64 size = std::min<qint64>(sliceBytes, n - at);
            cutter.add(decoder.decode(QByteArrayView(chunk.constData() + at, size)));
            done += size;
            // A stop keeps the lines counted so far; bytes still held by the decoder and an
            // unfinished last line are not added.
            if (progress && !progress(done, info.size))
                return ended(Outcome::Stopped);
        }
    }
    // The decoder is finished first, so its held bytes become text before the cutter ends the last
    // line.
    cutter.add(decoder.finish());
    cutter.finish();
    return ended(Outcome::Read);
}

QString TraceFileReader::Result::summary(const QString &file) const
{
    switch (outcome) {
    case Outcome::Read:
        // %L1 formats the count with the locale's digit grouping.
        return QStringLiteral("%L1 lines read from %2").arg(lines).arg(file);
    case Outcome::Stopped:
        return QStringLiteral("Opening %2 cancelled: its first %L1 lines are shown").arg(lines).arg(file);
    case Outcome::Failed:
        break;
    }
    // A failure with no lines read gives an empty summary.
    return lines > 0 ? QStringLiteral("%L1 lines read from %2 before an error").arg(lines).arg(file) : QString();
}
