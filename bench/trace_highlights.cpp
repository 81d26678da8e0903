// Repainting highlighted lines: a shown trace view (800 x 600) with two highlight rules shows, at its top,
// a line with 4,000 matches, or a 200,000-character line with a match in every line's worth of text; after
// the rules are set the view is repainted once (it matches the lines it shows) and then REPAINTS times, with
// word wrap off (at the left edge and scrolled to the middle of the line) and on. The anchor is a stock
// QPlainTextEdit of the same size showing the same text, repainted in the same way in the same run.
// Prints the first paint, the mean time per repaint after it, the ratio of that to the anchor's, and how
// many lines were matched in the first paint and in all the repaints after it. Targets: a repaint within
// one frame at 60 Hz, and no line matched again. Usage: bench_trace_highlights [REPAINTS]; exits 1 when a
// target is missed.
#include "console/HighlightRules.h"
#include "console/widgets/TraceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double targetRepaintMs = 1000.0 / 60;

QString number(double value, int decimals = 0)
{
    return QLocale(QLocale::English).toString(value, 'f', decimals);
}

void waitForExposed(QWidget &widget)
{
    widget.show();
    for (int i = 0; i < 200 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

double millisecondsSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The mean of `repaints` repaints.
double repaintMs(QWidget *viewport, int repaints)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < repaints; ++i)
        viewport->repaint();
    return millisecondsSince(clock) / repaints;
}

struct Scene
{
    const char *label;
    QString line;
    bool wrap;
    bool middle; // scrolled to the middle of the line
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const int repaints = arguments.isEmpty() ? 20 : std::max(1, arguments.first().toInt());

    HighlightRules rules;
    QString error;
    if (!rules.setRules({ { QStringLiteral("error"), false, false, 0xFFB0B0, false },
                          { QStringLiteral("ledger \\w+"), true, false, 0xB0D0FF, false } },
                        &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QString manyMatches = QStringLiteral("x error ").repeated(4000);
    QString longLine;
    for (int i = 0; longLine.size() < 200000; ++i)
        longLine += QStringLiteral("%1 request handled for customer account ledger entry %2 posted, error ok; ")
                        .arg(i, 6, 10, QLatin1Char('0'))
                        .arg(i % 97);
    longLine.truncate(200000);
    QStringList after;
    for (int i = 0; i < 100; ++i)
        after << QStringLiteral("12:34:56.%1 ordinary line %2 with an error in it")
                     .arg(i % 1000, 3, 10, QLatin1Char('0'))
                     .arg(i);

    const QList<Scene> scenes {
        { "4,000 matches, no wrap", manyMatches, false, false },
        { "4,000 matches, no wrap, middle", manyMatches, false, true },
        { "4,000 matches, word wrap", manyMatches, true, false },
        { "200,000 characters, no wrap", longLine, false, false },
        { "200,000 characters, no wrap, middle", longLine, false, true },
        { "200,000 characters, word wrap", longLine, true, false },
    };
    std::printf("== repainting highlighted lines: 800 x 600, two rules, %d repaints after the first\n", repaints);
    std::printf("  %-38s %12s %12s %12s %8s\n", "", "first paint", "per repaint", "anchor", "ratio");
    bool met = true;
    for (const Scene &scene : scenes) {
        TraceView view;
        view.resize(800, 600);
        view.setWordWrap(scene.wrap);
        view.appendTraceLine(scene.line, {});
        for (const QString &line : after)
            view.appendTraceLine(line, {});
        waitForExposed(view);
        view.flushDisplay();
        view.verticalScrollBar()->setValue(0);
        if (scene.middle) {
            view.viewport()->repaint(); // the view learns the line's width when it paints it
            QCoreApplication::processEvents();
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 2);
        }
        QCoreApplication::processEvents();
        view.setHighlightRules(rules);
        QElapsedTimer clock;
        clock.start();
        view.viewport()->repaint();
        const double firstMs = millisecondsSince(clock);
        const quint64 matchedFirst = view.highlightRules().linesMatched();
        const double ours = repaintMs(view.viewport(), repaints);
        const quint64 matchedLater = view.highlightRules().linesMatched() - matchedFirst;
        view.hide();

        QPlainTextEdit anchor;
        anchor.resize(800, 600);
        anchor.setReadOnly(true);
        anchor.setFont(view.viewport()->font());
        anchor.setLineWrapMode(scene.wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        anchor.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        anchor.setPlainText(scene.line + QLatin1Char('\n') + after.join(QLatin1Char('\n')));
        waitForExposed(anchor);
        anchor.verticalScrollBar()->setValue(0);
        if (scene.middle)
            anchor.horizontalScrollBar()->setValue(anchor.horizontalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
        anchor.viewport()->repaint();
        const double plain = repaintMs(anchor.viewport(), repaints);

        const bool ok = ours < targetRepaintMs && matchedLater == 0;
        met = met && ok;
        std::printf("  %-38s %9s ms %9s ms %9s ms %8s  %-6s lines matched %llu, then %llu\n", scene.label,
                    qPrintable(number(firstMs, 2)), qPrintable(number(ours, 3)), qPrintable(number(plain, 3)),
                    plain > 0 ? qPrintable(number(ours / plain, 2)) : "n/a", ok ? "ok" : "MISSED",
                    static_cast<unsigned long long>(matchedFirst), static_cast<unsigned long long>(matchedLater));
    }
    std::printf("  (targets: a repaint under %s ms and no line matched again; anchor: a QPlainTextEdit with the same\n"
                "   font and text, without highlights; ratio = ours / anchor per repaint)\n",
                qPrintable(number(targetRepaintMs, 1)));
    return met ? 0 : 1;
}
