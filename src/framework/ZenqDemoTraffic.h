#pragma once
// Trace of the demo installation's services, to show the console at work: a few ordinary lines a second
// from several services running in several processes, in turn each kind of special line, memory reports
// and request statistics of the server processes, and now and then a burst of a few thousand lines. It only
// composes the text (formatted by the framework's trace settings); the caller hands it over. The process
// ids are made up from a base the caller gives. Not thread-safe.
#include "ZenqTrace.h"
#include "ZenqTypes.h"

#include <QList>
#include <QString>

struct ZenqDemoTrafficOptions
{
    double linesPerSecond = 4;     // ordinary and special lines
    int burstLines = 3000;         // lines of one burst; 0: no bursts
    int burstIntervalSeconds = 60; // from one burst to the next; the first comes after a third of it
    int reportIntervalSeconds = 5; // memory reports and request statistics of each process
};

class ZenqDemoTraffic
{
public:
    // The text of one hand-over: whole lines with CR LF.
    struct Block
    {
        TraceLocation location = 0;
        QString text;
        qint64 lines = 0;
    };

    ZenqDemoTraffic(const ZenqDemoTrafficOptions &options, qint64 processIdBase);

    // What became due since the last call, `elapsedMs` after the start: one block per trace location
    // that has lines, in a fixed order of locations. Times that go back give nothing.
    QList<Block> due(qint64 elapsedMs);

    // One of the processes whose services trace (defined with the traffic's table).
    struct Process;

private:
    void ordinaryLine(qint64 sequence, QList<Block> &blocks);
    void reports(qint64 round, QList<Block> &blocks);
    void burst(qint64 number, QList<Block> &blocks);
    void append(QList<Block> &blocks, const Process &process, const QString &text, int indentation);

    ZenqDemoTrafficOptions m_options;
    ZenqTraceSettingsSnapshot m_settings; // read at each due(): the console may change them meanwhile
    qint64 m_processIdBase;
    qint64 m_linesWritten = 0;
    qint64 m_reportsWritten = 0;
    qint64 m_burstsWritten = 0;
};
