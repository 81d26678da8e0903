#include "ZenqTrace.h"

#include "ZenqClock.h"
#include "ZenqConfig.h"
#include "ZenqFiles.h"
#include "ZenqGlobals.h"
#include "ZenqLocks.h"
#include "ZenqMessages.h"
#include "ZenqPaths.h"
#include "ZenqTextEncoding.h"
#include "ZenqTraceConstants.h"
#include "ZenqWindowClasses.h"
#include "platform/GuardedFile.h"
#include "platform/Processes.h"
#include "platform/ShortCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace {

// A writer waits this long for the console to finish a take-up; the console holds the lock only for a
// rename and a read, so running out means something is wrong and the line is reported as not written.
constexpr int handOverLockTimeoutMs = 10000;

QMutex stateMutex;
QString moduleName;
int indentationLevel = 0;
ZenqMutexHandle tracerSync;

ZenqMutexHandle tracerSyncHandle()
{
    QMutexLocker lock(&stateMutex);
    if (!tracerSync)
        tracerSync = ZenqOpenAMutex(ZenqTracerSyncMutexName);
    return tracerSync;
}

int encodingOfExistingFile(int fd, qint64 size, int fallback)
{
    if (size == 0)
        return fallback;
    char head[3] = {};
    if (platform::readGuardedFileAt(fd, head, sizeof head, 0) < 2)
        return ZenqEncodingAnsi;
    const QByteArray start(head, sizeof head);
    if (start.startsWith("\xFF\xFE"))
        return ZenqEncodingUtf16LE;
    if (start.startsWith(UTF8Header))
        return ZenqEncodingUtf8;
    return ZenqEncodingAnsi;
}

// What must come before new lines so that they start a line of their own: a writer killed in the middle
// of a block leaves its last line open, and the next line would be glued onto it. Only the end of the
// file is read (one pread). A UTF-16 file cut inside a code unit gets a NUL to complete it first, or every
// later character would be read shifted by a byte.
QByteArray openLineEnd(int fd, qint64 size, int encoding)
{
    if (size == 0)
        return {};
    const bool utf16 = encoding == ZenqEncodingUtf16LE;
    const QByteArray lineEnd = utf16 ? QByteArrayLiteral("\r\0\n\0") : QByteArrayLiteral("\r\n");
    char tail[4] = {};
    const qint64 want = std::min<qint64>(size, sizeof tail);
    if (platform::readGuardedFileAt(fd, tail, want, size - want) != want)
        return lineEnd; // unreadable: an empty line at worst, never a glued one
    const QByteArray end(tail, static_cast<qsizetype>(want));
    if (utf16 && size % 2 != 0)
        return QByteArrayLiteral("\0") + lineEnd;
    const QByteArray cr = utf16 ? QByteArrayLiteral("\r\0") : QByteArrayLiteral("\r");
    // A CR ends a line for the console; a LF behind it belongs to it. A file of only its mark holds no line.
    if (end.endsWith(lineEnd) || end.endsWith(cr) || end == ZenqByteOrderMark(encoding))
        return {};
    return lineEnd;
}

[[nodiscard]] bool appendLocked(TraceLocation location, const QByteArray *raw, const QString *text, int encoding,
                                QString *error)
{
    const QString fileName = ZenqHandOverFileName(location);
    JMakeDir(QFileInfo(fileName).absolutePath());
    ZenqMutexLocker lock(tracerSyncHandle(), handOverLockTimeoutMs);
    if (!lock.isLocked()) {
        if (error)
            *error = QStringLiteral("the trace lock \"%1\" could not be taken").arg(ZenqTracerSyncMutexName);
        return false;
    }
    // The directory may be writable by others: never append through a planted link, FIFO or device.
    platform::GuardedFileInfo info;
    QString reason;
    const int fd = platform::openGuardedFile(fileName, platform::GuardedAccess::ReadAndAppend, 0666, &info, &reason);
    if (fd < 0) {
        if (error)
            *error = reason;
        return false;
    }
    QByteArray bytes;
    if (raw) {
        bytes = *raw;
    } else {
        const int used = encodingOfExistingFile(fd, info.size, encoding);
        bytes = info.size == 0 ? ZenqByteOrderMark(used) : openLineEnd(fd, info.size, used);
        bytes += ZenqEncodeText(*text, used);
    }
    const bool written = platform::writeGuardedFile(fd, bytes.constData(), bytes.size(), &reason);
    if (!written) {
        // A full disk can take part of the block: cut it off again, so the console never reads half a line
        // that the next batch would continue, and take away a file this call made and could not fill. Both
        // under the lock, so no other writer's lines are in between.
        if (platform::truncateGuardedFile(fd, info.size) && info.size == 0)
            (void)platform::removeName(fileName); // left empty at worst, which a reader takes as no lines
    }
    platform::closeGuardedFile(fd);
    if (!written) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(fileName, reason);
        return false;
    }
    return true;
}

void appendDigits(QString &out, int value, int width)
{
    char16_t digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = static_cast<char16_t>(u'0' + value % 10);
    out.append(QStringView(digits, width));
}

// The local date and time of day of now. Converting to local time is the costly part, so it is done
// once per second of the clock and the milliseconds are added by hand; a flood writes many lines in
// the same millisecond, so the whole field is kept for it.
const QString &dateAndTimeField(bool withDate, bool withTime)
{
    struct FieldCache
    {
        qint64 second = std::numeric_limits<qint64>::min();
        QString date;
        int msOfDay = 0;
        qint64 fieldMs = std::numeric_limits<qint64>::min();
        bool fieldWithDate = false;
        bool fieldWithTime = false;
        QString field;
    };
    thread_local FieldCache cache;
    const qint64 ms = ZenqCurrentClock().currentMSecsSinceEpoch();
    if (ms == cache.fieldMs && withDate == cache.fieldWithDate && withTime == cache.fieldWithTime)
        return cache.field;
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != cache.second) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        cache.second = second;
        cache.date = local.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ');
        cache.msOfDay = local.time().msecsSinceStartOfDay();
    }
    QString &field = cache.field;
    field.resize(0);
    if (withDate)
        field += cache.date;
    if (withTime) {
        const int msOfDay = cache.msOfDay + static_cast<int>(ms - second * 1000);
        appendDigits(field, msOfDay / 3600000, 2);
        field += QLatin1Char(':');
        appendDigits(field, msOfDay / 60000 % 60, 2);
        field += QLatin1Char(':');
        appendDigits(field, msOfDay / 1000 % 60, 2);
        field += QLatin1Char('.');
        appendDigits(field, msOfDay % 1000, 3);
        field += QLatin1Char(' ');
    }
    cache.fieldMs = ms;
    cache.fieldWithDate = withDate;
    cache.fieldWithTime = withTime;
    return field;
}

// One resize and one copy per piece: appending piece by piece cost a flood's writer more than its bytes.
void appendPieces(QString &out, std::initializer_list<QStringView> pieces)
{
    qsizetype total = 0;
    for (const QStringView piece : pieces)
        total += piece.size();
    const qsizetype at = out.size();
    out.resize(at + total);
    QChar *to = out.data() + at;
    for (const QStringView piece : pieces) {
        platform::copyShort(to, piece.data(), static_cast<std::size_t>(piece.size()) * sizeof(QChar));
        to += piece.size();
    }
}

} // namespace

bool ZenqStrToTime(QStringView text, double &time)
{
    if (text.size() < 12)
        return false;
    const auto digit = [&](int i) { return text[i].unicode() >= '0' && text[i].unicode() <= '9'; };
    for (int i : { 0, 1, 3, 4, 6, 7, 9, 10, 11 })
        if (!digit(i))
            return false;
    if (text[2] != QLatin1Char(':') || text[5] != QLatin1Char(':'))
        return false;
    const QChar fraction = text[8];
    if (fraction != QLatin1Char('.') && fraction != QLatin1Char(',') && fraction != QLatin1Char(':'))
        return false;
    if (text.size() > 12 && !text[12].isSpace())
        return false;
    const auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + (text[i].unicode() - '0');
        return value;
    };
    const int hours = number(0, 2);
    const int minutes = number(3, 2);
    const int seconds = number(6, 2);
    if (hours > 23 || minutes > 59 || seconds > 59)
        return false;
    const qint64 total = ((hours * 60LL + minutes) * 60 + seconds) * 1000 + number(9, 3);
    time = static_cast<double>(total) / 86400000.0;
    return true;
}

void ZenqSetTraceModuleName(const QString &name)
{
    QMutexLocker lock(&stateMutex);
    moduleName = name;
}

QString ZenqTraceModuleName()
{
    QMutexLocker lock(&stateMutex);
    if (moduleName.isEmpty())
        moduleName = QFileInfo(platform::currentExecutablePath()).completeBaseName();
    return moduleName;
}

ZenqTraceSettingsSnapshot ZenqReadTraceSettings()
{
    ZenqTraceSettingsSnapshot settings;
    settings.date = ZenqTraceSettingsWithDate();
    settings.time = ZenqTraceSettingsWithTime();
    settings.moduleName = ZenqTraceSettingsWithModuleName();
    settings.processId = ZenqTraceSettingsWithProcessID();
    settings.threadId = ZenqTraceSettingsWithThreadID();
    settings.indentation = ZenqTraceSettingsWithIndentation();
    settings.moduleField = ZenqTraceModuleName() + QLatin1Char(' ');
    settings.processIdField = QStringLiteral("(%1) ").arg(platform::currentProcessId());
    return settings;
}

QString ZenqFormatTraceLine(const QString &text, int level)
{
    return ZenqFormatTraceLine(text, level, ZenqReadTraceSettings());
}

QString ZenqFormatTraceLine(const QString &text, int level, const ZenqTraceSettingsSnapshot &settings)
{
    // The console reads a command from the start of its line, so commands travel without fields.
    if (ZenqContainsConsoleCommand(text))
        return text;
    QString line;
    line.reserve(48 + text.size());
    ZenqAppendTraceLine(line, text, level, settings);
    return line;
}

void ZenqAppendTraceLine(QString &out, QStringView text, int level, const ZenqTraceSettingsSnapshot &settings)
{
    if (ZenqContainsConsoleCommand(text)) {
        out += text;
        return;
    }
    QStringView special;
    QStringView body = text;
    if (TRACEIsSpecialString_(text) >= 0) {
        special = text.first(3);
        body = body.sliced(3);
    }
    QString threadField;
    if (settings.threadId)
        threadField = QStringLiteral("<%1> ").arg(platform::currentThreadId());
    QString indentation;
    if (settings.indentation && level > 0)
        indentation.fill(QLatin1Char(' '), level * 3);
    appendPieces(
        out,
        { special,
          settings.date || settings.time ? QStringView(dateAndTimeField(settings.date, settings.time)) : QStringView(),
          settings.moduleName ? QStringView(settings.moduleField) : QStringView(),
          settings.processId ? QStringView(settings.processIdField) : QStringView(), threadField, indentation, body });
}

TraceLocation ZenqDefaultTraceLocation()
{
    const TZenqApplicationType type = ZenqGlobalApplicationType();
    const bool server = type >= TZenqApplicationType::ISAPIServer && type <= TZenqApplicationType::XMLHTTPServer;
    return server ? TraceLocationFramework : TraceLocationApplications;
}

int ZenqHandOverEncoding()
{
    switch (ZenqTracingFormat()) {
    case 0:
        return ZenqEncodingUtf16LE;
    case 2:
        return ZenqEncodingUtf8;
    default:
        return ZenqEncodingAnsi;
    }
}

void ZenqDS(const QString &text, int indentationFlag)
{
    int level;
    {
        QMutexLocker lock(&stateMutex);
        if (indentationFlag < 0 && indentationLevel > 0)
            --indentationLevel;
        level = indentationLevel;
        if (indentationFlag > 0)
            ++indentationLevel;
    }
    // Tracing must never disturb the traced program: a line that cannot be handed over is lost, and
    // only the first such loss is said, on standard error.
    QString error;
    if (!ZenqAppendToHandOver(ZenqDefaultTraceLocation(), ZenqFormatTraceLine(text, level) + wCRLFs_,
                              ZenqHandOverEncoding(), &error)) {
        static std::atomic_flag reported = ATOMIC_FLAG_INIT;
        if (!reported.test_and_set())
            std::fprintf(stderr, "Trace lines are not handed over: %s\n", error.toLocal8Bit().constData());
    }
}

bool ZenqAppendToHandOver(TraceLocation location, const QString &text, int encoding, QString *error)
{
    return appendLocked(location, nullptr, &text, encoding, error);
}

bool ZenqAppendRawToHandOver(TraceLocation location, const QByteArray &bytes, QString *error)
{
    return appendLocked(location, &bytes, nullptr, 0, error);
}

bool ZenqTraceSendMessage(const QString &line)
{
    ZenqDeliveryReport report;
    ZenqInterCommunicateWith_AllWindowsOfAWindowClass(QStringLiteral("WM_ZenqConsoleOutput"), ZenqWindowClass::Console,
                                                      {}, true, 0, line, &report);
    return report.reached > 0;
}
