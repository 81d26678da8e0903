/*
 * Streams every shown row as a UTF-8 line into a platform::FileReplacement, buffered into chunks
 * of about chunkBytes; each full chunk is written and offered to progress, and the last partial
 * chunk is written and the replacement committed only after the final row.
 */
#include "TraceSaver.h"

#include "platform/FileReplacement.h"

bool TraceSaver::save(const ShownTraceLines &lines, const QString &path, QString *error,
                      const std::function<bool(qsizetype, qsizetype)> &progress)
{
    const qsizetype rows = lines.count();
    platform::FileReplacement output;
    if (!output.open(path, 0600, platform::FileReplacement::SpecialTarget::WriteInto, error))
        return false;
    QByteArray chunk;
    // The extra 64 KiB is room for the row that pushes a chunk past chunkBytes, so that row
    // usually fits without the buffer growing.
    chunk.reserve(chunkBytes + 64 * 1024);
    for (qsizetype row = 0; row < rows; ++row) {
        chunk.append(lines.text(row).toUtf8());
        chunk.append('\n');
        if (chunk.size() >= chunkBytes) {
            if (!output.write(chunk, error))
                return false;
            chunk.clear();
            if (progress && !progress(row + 1, rows)) {
                if (error)
                    *error = output.replacesInOneStep()
                        ? QStringLiteral("The save was cancelled; the file was left as it was.")
                        : QStringLiteral("The save was cancelled after the first %L1 lines.").arg(row + 1);
                return false;
            }
        }
    }
    return output.write(chunk, error) && output.commit(error);
}
