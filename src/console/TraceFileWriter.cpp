#include "TraceFileWriter.h"

#include "AsciiText.h"

#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "platform/GuardedFile.h"
#include "platform/ShortCopy.h"

#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Appends the line as ASCII when it is nothing else (nearly every trace line): the same bytes as any
// of the 8-bit encodings, checked and narrowed in one pass without a temporary per line.
// False, with nothing appended, otherwise.
bool appendAscii(QByteArray &out, QStringView line)
{
    const qsizetype at = out.size();
    out.resize(at + line.size() + 2);
    if (!NarrowAsciiRange(out.data() + at, line, 0, 0x7F)) {
        out.resize(at);
        return false;
    }
    std::memcpy(out.data() + at + line.size(), "\r\n", 2);
    return true;
}

void appendEncoded(QByteArray &out, QStringView line, int encoding)
{
    switch (encoding) {
    case ZenqEncodingUtf16LE: {
        const qsizetype at = out.size();
        out.resize(at + (line.size() + 2) * 2);
        char *p = out.data() + at;
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            platform::copyShort(p, line.utf16(), line.size() * 2); // the text in memory is the file's encoding
            p += line.size() * 2;
        } else {
            for (const QChar c : line) {
                *p++ = static_cast<char>(c.unicode() & 0xFF);
                *p++ = static_cast<char>(c.unicode() >> 8);
            }
        }
        std::memcpy(p, "\r\0\n\0", 4);
        return;
    }
    case ZenqEncodingUtf8:
        if (appendAscii(out, line))
            return;
        out += line.toUtf8();
        break;
    default:
        if (appendAscii(out, line))
            return;
        out += JWideToAnsi(line.toString());
        break;
    }
    out += "\r\n";
}

} // namespace

TraceFileWriter::~TraceFileWriter()
{
    flush();
    for (Location &state : m_locations)
        closeLocation(state);
}

QString TraceFileWriter::traceFileName(TraceLocation location)
{
    return ZenqConsoleTraceFileName(location);
}

void TraceFileWriter::append(QStringView line, TraceLocation location, int encoding)
{
    Location &state = m_locations[indexOf(location)];
    if (state.pending.isEmpty())
        state.firstEncoding = encoding;
    const qsizetype before = state.pending.size();
    appendEncoded(state.pending, line, encoding);
    if (state.pending.size() > pendingLimit) {
        state.pending.truncate(before);
        ++state.droppedLines;
    }
    if (state.pending.size() >= blockBytes && !state.failing)
        flushLocation(location);
}

void TraceFileWriter::flush()
{
    for (TraceLocation location : { 1, 0, -1 })
        flushLocation(location);
}

bool TraceFileWriter::writeOut(TraceLocation location)
{
    flushLocation(location);
    return m_locations[indexOf(location)].pending.isEmpty();
}

void TraceFileWriter::closeLocation(Location &state)
{
    platform::closeGuardedFile(state.fd);
    state.fd = -1;
    state.inode = 0;
    state.dropFrom = state.droppedUpTo = 0;
}

void TraceFileWriter::reportProblem(Location &state, const QString &problem)
{
    if (state.reportedProblem == problem)
        return;
    state.reportedProblem = problem;
    if (m_reportProblem)
        m_reportProblem(problem);
}

// The trace file is written once and seldom read back: keeping a whole day of it in the page cache
// only pushes out what others need, and on some machines growing the cache costs more than the write.
// Every few MiB the kernel is asked to start writing the new part and to drop what has reached the
// disk; a page still dirty at one call is dropped at the next. The asking happens on the dropper's
// thread: starting the write-back took the console a good part of its time in a flood.
void TraceFileWriter::dropWrittenPages(Location &state, qint64 end)
{
    if (end - state.droppedUpTo < dropStepBytes)
        return;
    m_cacheDropper.drop(state.fd, state.dropFrom, end - state.dropFrom);
    state.dropFrom = state.droppedUpTo;
    state.droppedUpTo = end;
}

void TraceFileWriter::flushLocation(TraceLocation location)
{
    Location &state = m_locations[indexOf(location)];
    if (state.pending.isEmpty())
        return;
    const QString fileName = traceFileName(location);
    // Someone deleted, renamed or replaced the file since the last block: start the file again.
    if (state.fd >= 0 && platform::inodeAt(fileName) != state.inode)
        closeLocation(state);
    qint64 size = -1; // unknown: no header, nothing to cut back to
    if (state.fd < 0) {
        platform::GuardedFileInfo opened;
        QString problem;
        state.fd = openTraceFile(fileName, opened, problem);
        if (state.fd < 0) {
            state.failing = true;
            reportProblem(state, QStringLiteral("The trace file is not written: %1").arg(problem));
            return;
        }
        state.inode = opened.inode;
        size = opened.size;
    } else {
        size = platform::guardedFileSize(state.fd);
    }
    QByteArray block;
    if (size == 0) {
        block = ZenqByteOrderMark(state.firstEncoding);
        block += state.pending;
    }
    const QByteArray &bytes = block.isEmpty() ? state.pending : block;
    QString problem;
    if (!platform::writeGuardedFile(state.fd, bytes.constData(), bytes.size(), &problem)) {
        // Back to whole lines: the block is written again from its start once there is room.
        if (size < 0 || !platform::truncateGuardedFile(state.fd, size))
            problem += QStringLiteral("; a part of a line may be in the file");
        state.failing = true;
        reportProblem(state, QStringLiteral("Cannot write %1: %2").arg(fileName, problem));
        closeLocation(state);
        return;
    }
    if (size >= 0)
        dropWrittenPages(state, size + bytes.size());
    state.pending.resize(0); // the block's memory serves the next one
    state.failing = false;
    state.reportedProblem.clear();
    if (const qint64 dropped = std::exchange(state.droppedLines, 0); dropped > 0 && m_reportProblem)
        m_reportProblem(QStringLiteral("%1 trace lines are missing from %2: they came while it could not be written, "
                                       "beyond the %3 MiB kept")
                            .arg(dropped)
                            .arg(fileName)
                            .arg(pendingLimit / (1024 * 1024)));
}

int TraceFileWriter::openTraceFile(const QString &fileName, platform::GuardedFileInfo &opened, QString &problem)
{
    int fd = platform::openGuardedFile(fileName, platform::GuardedAccess::Append, 0600, &opened, &problem);
    if (fd >= 0 && opened.owner == platform::effectiveUser())
        return fd;
    if (fd >= 0) {
        platform::closeGuardedFile(fd);
        problem = QStringLiteral("%1 belongs to another user (user id %2)").arg(fileName).arg(opened.owner);
    } else if (platform::inspectGuardedFile(fileName, nullptr)) {
        return -1; // nothing planted: the directory itself is the trouble (rights, a full disk)
    }
    // Planted or left by someone else in a shared directory: its name is the console's, its content is not
    // written into, and the lines go to a new file of this user's.
    if (QString reason; !platform::removeName(fileName, &reason)) {
        problem += QStringLiteral("; it cannot be removed: %1").arg(reason);
        return -1;
    }
    const QString replaced = problem;
    fd = platform::openGuardedFile(fileName, platform::GuardedAccess::AppendToNew, 0600, &opened, &problem);
    if (fd >= 0 && m_reportProblem)
        m_reportProblem(QStringLiteral("%1; it was removed and a new trace file was started").arg(replaced));
    return fd;
}

void TraceFileWriter::startNewRun()
{
    flush();
    for (TraceLocation location : { 1, 0, -1 }) {
        Location &state = m_locations[indexOf(location)];
        closeLocation(state);
        const QString fileName = traceFileName(location);
        bool exists = false;
        if (!platform::inspectGuardedFile(fileName, &exists) || !exists) {
            JDeleteFile(fileName); // no trace file of ours: a link goes itself, never its target
            continue;
        }
        const QString previous = ZenqPreviousConsoleTraceFileName(location);
        if (::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(previous).constData()) != 0) {
            reportProblem(state,
                          QStringLiteral("Cannot keep %1 as %2: %3")
                              .arg(fileName, previous, QString::fromLocal8Bit(std::strerror(errno))));
            JDeleteFile(fileName);
        }
    }
}

void TraceFileWriter::deleteTraceFiles()
{
    flush();
    for (TraceLocation location : { 1, 0, -1 }) {
        closeLocation(m_locations[indexOf(location)]);
        JDeleteFile(traceFileName(location));
    }
}
