#include "TraceFileReader.h"

#include "TraceBatchDecoder.h"
#include "TraceDisplay.h"
#include "TraceProcessor.h"
#include "framework/ZenqTextEncoding.h"
#include "platform/GuardedFile.h"

#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace {

// Cuts decoded text that arrives in pieces into the lines that splitting the whole text at CR LF, CR or
// LF gives (a last empty line dropped), and shows each line as soon as it is complete.
class LineCutter
{
public:
    LineCutter(TraceProcessor &processor, TraceProcessorHost &host) : m_processor(processor), m_host(host) {}

    void add(QStringView text)
    {
        const qsizetype size = text.size();
        qsizetype p = 0;
        if (m_afterCr && size > 0) {
            m_afterCr = false;
            if (text.front() == QLatin1Char('\n'))
                p = 1;
        }
        // Each kind of line end is looked for with one vectorised search that is repeated only once passed:
        // a file without CRs costs one search for them per piece.
        qsizetype cr = text.indexOf(QLatin1Char('\r'), p);
        qsizetype lf = text.indexOf(QLatin1Char('\n'), p);
        while (p < size) {
            if (cr >= 0 && cr < p)
                cr = text.indexOf(QLatin1Char('\r'), p);
            if (lf >= 0 && lf < p)
                lf = text.indexOf(QLatin1Char('\n'), p);
            const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
            if (end < 0) {
                m_open.append(text.sliced(p));
                return;
            }
            if (m_open.isEmpty()) {
                show(text.sliced(p, end - p));
            } else {
                m_open.append(text.sliced(p, end - p));
                show(std::exchange(m_open, {}));
            }
            p = end + 1;
            if (text.at(end) == QLatin1Char('\r')) {
                if (p == size)
                    m_afterCr = true;
                else if (text.at(p) == QLatin1Char('\n'))
                    ++p;
            }
        }
    }

    // The text ended: a line without a line end is the last one.
    void finish()
    {
        if (!m_open.isEmpty())
            show(std::exchange(m_open, {}));
    }

    qint64 lines() const { return m_lines; }

private:
    void show(QStringView line)
    {
        m_host.processPendingMessages();
        // No copy: the display keeps its own, and the line is not kept beyond the call.
        m_processor.ShowTraceLine(QString::fromRawData(line.data(), line.size()), false);
        ++m_lines;
    }

    TraceProcessor &m_processor;
    TraceProcessorHost &m_host;
    QString m_open; // a line that a piece left without its end
    bool m_afterCr = false; // the last piece ended with a CR: a LF in front of the next belongs to it
    qint64 m_lines = 0;
};

} // namespace

TraceFileReader::Result TraceFileReader::read(const QString &file, TraceProcessor &processor,
                                              TraceProcessorHost &host,
                                              const std::function<bool(qint64, qint64)> &progress, qint64 limit)
{
    Result result;
    platform::GuardedFileInfo info;
    const int fd = platform::openGuardedFileForReading(file, &info, &result.error);
    if (fd < 0)
        return result;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (info.size > limit) {
        result.error = platform::tooLargeFileText(file, limit);
        return result;
    }

    // The encoding is found as for the whole file: a byte-order mark, else a guess of UTF-16, else the
    // system code page.
    TraceBatchDecoder decoder(ZenqLoadHonourBom | ZenqLoadGuessUtf16, info.size);
    LineCutter cutter(processor, host);
    const auto ended = [&](Outcome outcome) {
        result.outcome = outcome;
        result.lines = cutter.lines();
        return result;
    };
    QByteArray chunk(qsizetype(std::min(chunkBytes, std::max<qint64>(info.size, 1))), Qt::Uninitialized);
    // Read up to the size it had when opened: what a writer appends meanwhile is not taken.
    qint64 done = 0;
    while (done < info.size) {
        ssize_t n;
        do {
            n = ::read(fd, chunk.data(), size_t(std::min<qint64>(info.size - done, chunk.size())));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            result.error = QStringLiteral("Cannot read %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
            return ended(Outcome::Failed);
        }
        if (n == 0)
            break; // the file was shortened meanwhile
        for (qint64 at = 0; at < n; at += sliceBytes) {
            const qint64 size = std::min<qint64>(sliceBytes, n - at);
            cutter.add(decoder.decode(QByteArrayView(chunk.constData() + at, size)));
            done += size;
            if (progress && !progress(done, info.size))
                return ended(Outcome::Stopped);
        }
    }
    cutter.add(decoder.finish());
    cutter.finish();
    return ended(Outcome::Read);
}
