// Filter and find over a large trace view: LINES trace lines of about 100 characters (10,000,000 by
// default) are put into a shown trace view, then a plain-text filter, an expression filter and a find
// of a line at the far end are timed against their targets, beside `grep -c` on the same text written
// to a file (UTF-8, in the page cache) as the anchor. Usage: bench_trace_filter [LINES]; exits 1 when a
// target is missed.
#include "console/widgets/TraceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// Each of the three filters must finish in under this many seconds.
constexpr double filterTargetSeconds = 1.0;
constexpr double findTargetSeconds = 0.3;

// For i = 42 this gives "12:34:56.042 pid=1000 tid=3 module-42 id=42 …", because 42 % 7 = 0 and 42
// % 13 = 3.
QString line(qint64 i)
{
    // About 100 characters; "id=…7 " in one line of ten, "module-42" in one of a hundred.
    return QStringLiteral("12:34:56.%1 pid=%2 tid=%3 module-%4 id=%5 processing request with some payload text ok")
        .arg(i % 1000, 3, 10, QLatin1Char('0'))
        .arg(1000 + i % 7)
        .arg(i % 13)
        .arg(i % 100)
        .arg(i);
}

// The English locale fixes the separators, so 10000000 prints as 10,000,000 on any system.
QString number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

// Wall-clock seconds for `work`, measured in nanoseconds.
double timed(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds `grep ARGUMENTS FILE` takes, and its output; -1 when grep cannot run.
double grepSeconds(const QStringList &arguments, const QString &file, QByteArray *output)
{
    // The time includes starting the grep process. A grep that cannot start, or that runs past the
    // 600,000 ms wait, yields -1.
    QProcess grep;
    QElapsedTimer clock;
    clock.start();
    grep.start(QStringLiteral("grep"), arguments + QStringList { file });
    if (!grep.waitForFinished(600000))
        return -1;
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    *output = grep.readAllStandardOutput().trimmed();
    return seconds;
}

// Prints one row. With no anchor (negative) both the anchor and the ratio read n/a. The returned
// verdict depends only on `target`.
bool report(const char *label, double seconds, double target, double anchor, const QString &detail)
{
    const bool met = seconds < target;
    std::printf("  %-34s %8s s  target < %s s %-7s anchor %8s s  ratio %s  %s\n", label, qPrintable(number(seconds, 3)),
                qPrintable(number(target, 1)), met ? "ok" : "MISSED",
                anchor < 0 ? "n/a" : qPrintable(number(anchor, 3)),
                anchor > 0 ? qPrintable(number(seconds / anchor, 2)) : "n/a", qPrintable(detail));
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The default is ten million lines.
    const qint64 lines = arguments.isEmpty() ? 10000000 : arguments.first().toLongLong();
    QTemporaryDir directory;
    const QString textFile = directory.filePath(QStringLiteral("trace.txt"));

    TraceView view;
    view.resize(800, 600);
    view.show();
    // Waits up to about one second (200 × 5 ms) for the window to be exposed, so later paints
    // really happen.
    for (int i = 0; i < 200 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    std::printf("== trace filter and find: %s lines of about 100 characters, %d threads\n",
                qPrintable(number(double(lines))), QThread::idealThreadCount());
    {
        QFile file(textFile);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(textFile));
            return 2;
        }
        QByteArray block;
        // The fill time covers the appends to the view and the writes of the grep file.
        const double fill = timed([&] {
            for (qint64 i = 0; i < lines; ++i) {
                // Only the last line holds the needle, so each find must scan every line before
                // it.
                const QString text = i == lines - 1 ? QStringLiteral("the far end: needle-at-the-end") : line(i);
                view.appendTraceLine(text, {});
                block += text.toUtf8();
                block += '\n';
                // The file is written in chunks of just over 8 MiB, so the UTF-8 copy is never
                // held whole in memory.
                if (block.size() > (8 << 20)) {
                    file.write(block);
                    block.clear();
                }
                // Events run every 100,000 lines, so the view can lay out and paint while it
                // fills.
                if (i % 100000 == 0)
                    QCoreApplication::processEvents();
            }
            file.write(block);
            // All appended lines reach the view before any filter is timed.
            view.flushDisplay();
        });
        std::printf("  (filled in %s s, %s MB of UTF-8 text)\n", qPrintable(number(fill, 1)),
                    qPrintable(number(double(file.size()) / 1e6)));
    }
    view.verticalScrollBar()->setValue(0); // find starts at the top, filters keep it

    bool met = true;
    // A refused filter would time nothing: the run fails.
    const auto filter = [&view, &met](const TraceFilter::Pattern &pattern) {
        QString error;
        if (!view.setFilter(pattern, &error)) {
            std::fprintf(stderr, "the filter is refused: %s\n", qPrintable(error));
            met = false;
        }
    };
    QByteArray grepOutput;
    // grep runs before the matching filter, and its count is printed next to the view's shown-line
    // count for comparison.
    const double grepPlain = grepSeconds({ QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("module-42 ") },
                                         textFile, &grepOutput);
    // Copied because grepOutput is overwritten by every later grep call.
    const QByteArray grepPlainCount = grepOutput;
    double seconds = timed([&] { filter({ QStringLiteral("module-42 "), false, true, false }); });
    met &= report("filter, plain text, match case", seconds, filterTargetSeconds, grepPlain,
                  QStringLiteral("%1 shown (grep -c -F: %2)")
                      .arg(view.shownLineCount())
                      .arg(QString::fromLatin1(grepPlainCount)));
    const double grepPlainCase =
        grepSeconds({ QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("-i"), QStringLiteral("MODULE-42 ") },
                    textFile, &grepOutput);
    // With match case off, the upper-case text should select the same lines as the first filter.
    seconds = timed([&] { filter({ QStringLiteral("MODULE-42 "), false, false, false }); });
    met &= report(
        "filter, plain text, any case", seconds, filterTargetSeconds, grepPlainCase,
        QStringLiteral("%1 shown (grep -c -F -i: %2)").arg(view.shownLineCount()).arg(QString::fromLatin1(grepOutput)));
    // This selects lines whose id ends in 7 followed by a space: one line in ten, such as id=17 or
    // id=9999997. The needle line carries no id. grep -P accepts the same \d syntax.
    const QString expression = QStringLiteral("id=\\d*7 ");
    const double grepExpression =
        grepSeconds({ QStringLiteral("-c"), QStringLiteral("-P"), expression }, textFile, &grepOutput);
    seconds = timed([&] { filter({ expression, true, true, false }); });
    met &= report(
        "filter, expression", seconds, filterTargetSeconds, grepExpression,
        QStringLiteral("%1 shown (grep -c -P: %2)").arg(view.shownLineCount()).arg(QString::fromLatin1(grepOutput)));
    // An empty pattern clears the filter. This step is timed without a target.
    seconds = timed([&] { filter({}); });
    std::printf("  %-34s %8s s\n", "filter off again", qPrintable(number(seconds, 3)));

    // The scroll position and selection are reset, so the find starts at the first line and not
    // where the filters left the view.
    view.verticalScrollBar()->setValue(0);
    view.setSelection(0, 0, 0, 0);
    const double grepFind = grepSeconds(
        { QStringLiteral("-n"), QStringLiteral("-m1"), QStringLiteral("-F"), QStringLiteral("needle-at-the-end") },
        textFile, &grepOutput);
    bool found = false;
    // Per its label, the last argument true means match case.
    seconds = timed([&] { found = view.find(QStringLiteral("needle-at-the-end"), true, true); });
    met &= report("find at the far end, match case", seconds, findTargetSeconds, grepFind,
                  QStringLiteral("%1 at row %2 (grep -n -m1 -F)")
                      .arg(found ? QStringLiteral("found") : QStringLiteral("NOT found"))
                      .arg(view.selectionStart().line));
    // A find counts only when it lands on the last row, lines - 1.
    met &= found && view.selectionStart().line == lines - 1;
    // Reset again, so the case-insensitive find also scans from the top.
    view.setSelection(0, 0, 0, 0);
    view.verticalScrollBar()->setValue(0);
    const double grepFindCase = grepSeconds({ QStringLiteral("-n"), QStringLiteral("-m1"), QStringLiteral("-F"),
                                              QStringLiteral("-i"), QStringLiteral("NEEDLE-AT-THE-END") },
                                            textFile, &grepOutput);
    seconds = timed([&] { found = view.find(QStringLiteral("NEEDLE-AT-THE-END"), true, false); });
    met &= report("find at the far end, any case", seconds, findTargetSeconds, grepFindCase,
                  found ? QStringLiteral("found (grep -n -m1 -F -i)") : QStringLiteral("NOT found"));
    std::printf("  (anchor: GNU grep on the same text as a UTF-8 file in the page cache; ratio = ours / grep)\n");
    // A single missed target or refused filter makes the run exit 1.
    return met ? 0 : 1;
}
