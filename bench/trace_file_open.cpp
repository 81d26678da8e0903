// "Open tracefile..." on a big file, through the window's own code path: a shown console main window
// (offscreen) opens the file with its menu command, the file dialog answered by the program. Prints the
// time, the peak resident memory of the whole process, the longest stall of the event loop (a 10 ms timer's
// longest gap) and the resident memory after "Clear display", as lines "name value" after a readable table.
// bench/trace_file_open.sh runs it beside lnav on the same file.
// Usage: bench_trace_file_open --generate FILE LINES   (a trace file as the console writes one: UTF-8 with
//                                                       its mark, CR LF, date, time, module and process id,
//                                                       every 20th line a special line)
//        bench_trace_file_open FILE
#include "console/widgets/TraceView.h"
#include "console/widgets/ZenqConsole_MainForm.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"
#include "framework/ZenqTraceConstants.h"
#include "framework/ZenqUserInterface.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

// Answers the file dialog with the benchmark's file; shows every message on standard error.
class BenchUserInterface final : public ZenqUserInterface
{
public:
    explicit BenchUserInterface(QString file) : m_file(std::move(file)) {}
    JMessageResult message(const QString &text, int) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++messages;
        return JMessageResult::Ok;
    }
    int messages = 0; // an error box: the figures do not count
    QString openFileName(const QString &, const QString &, const QString &, const QString &) override { return m_file; }

private:
    QString m_file;
};

double processMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return double(line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong()) / 1024;
    return 0;
}

int generate(const QString &path, qint64 lines)
{
    ZenqTraceSettingsSnapshot settings;
    settings.date = true;
    settings.time = true;
    settings.moduleName = true;
    settings.processId = true;
    settings.moduleField = QStringLiteral("ZenqSOAPServer ");
    settings.processIdField = QStringLiteral("(48213) ");
    const QString words = QStringLiteral("request handled for customer account ledger entry posted ok, answer sent "
                                         "to the caller after the lookup in the order book of the branch ");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return 1;
    }
    QByteArray out = UTF8Header;
    for (qint64 i = 0; i < lines; ++i) {
        QString text = QStringLiteral("W%1 %2 ").arg(i % 4).arg(i);
        text += QStringView(words).mid(i % 23, 96 - text.size());
        if (i % 20 == 7)
            text.prepend(ZenqTraceSpecialMarkers[size_t(i / 20 % ZenqTraceSpecialMarkers.size())]);
        out += ZenqFormatTraceLine(text, 0, settings).toUtf8();
        out += "\r\n";
        if (out.size() >= 8 << 20) {
            if (file.write(out) != out.size()) {
                std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
                return 1;
            }
            out.clear();
        }
    }
    return file.write(out) == out.size() && file.flush() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("--generate"))
        return generate(arguments.at(1), arguments.at(2).toLongLong());
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: bench_trace_file_open --generate FILE LINES | bench_trace_file_open FILE\n");
        return 2;
    }
    const QString file = QFileInfo(arguments.at(0)).absoluteFilePath();
    auto ui = std::make_unique<BenchUserInterface>(file);
    const BenchUserInterface &shown = *ui;
    ZenqSetUserInterface(std::move(ui));
    // An installation, runtime directory and settings of its own: the window neither talks to a console
    // that runs nor touches the user's settings.
    QTemporaryDir scratch;
    for (const auto &[variable, sub] :
         { std::pair { "ZENQ_ROOT", "root" }, std::pair { "ZENQ_RUNTIME_DIR", "runtime" },
           std::pair { "ZENQ_SYSTEM_DRIVE", "drive" }, std::pair { "XDG_CONFIG_HOME", "config" } }) {
        const QString path = scratch.filePath(QLatin1String(sub));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(path));
    }
    QDir().mkpath(ZenqGetTraceDir(false));

    TZenqConsole_MainForm form;
    form.resize(1000, 700);
    form.show();
    for (int i = 0; i < 200 && !(form.windowHandle() && form.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
    const double residentBefore = processMiB("VmRSS");

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    form.menuItem(QStringLiteral("MENUOpenTracefile"))->trigger();
    QCoreApplication::processEvents(); // the last paint
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    longestStall = std::max(longestStall, clock.elapsed() - lastTick);
    ticker.stop();
    const qsizetype lines = form.traceWindow()->lineCount();
    const double peak = processMiB("VmHWM");
    const double residentOpen = processMiB("VmRSS");
    form.menuItem(QStringLiteral("MENUClearDisplay"))->trigger();
    QThread::msleep(200); // the display's file is closed in the background
    const double residentCleared = processMiB("VmRSS");

    std::printf("  %-34s %s\n", "lines shown", qPrintable(QLocale(QLocale::English).toString(lines)));
    std::printf("  %-34s %.2f s\n", "time to open", seconds);
    std::printf("  %-34s %lld ms\n", "longest event-loop stall", static_cast<long long>(longestStall));
    std::printf("  %-34s %.0f MiB\n", "peak resident (VmHWM)", peak);
    std::printf("  %-34s %.0f MiB before, %.0f MiB after the open, %.0f MiB after Clear display\n", "resident",
                residentBefore, residentOpen, residentCleared);
    std::printf("lines %lld\nseconds %.3f\nstall_ms %lld\npeak_mib %.1f\nbefore_mib %.1f\ncleared_mib %.1f\n",
                static_cast<long long>(lines), seconds, static_cast<long long>(longestStall), peak, residentBefore,
                residentCleared);
    return lines > 0 && shown.messages == 0 ? 0 : 1;
}
