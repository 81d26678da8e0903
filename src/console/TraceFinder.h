#pragma once
// Find in a trace display: the next or previous occurrence of a text among the lines it shows, read
// straight from the store's text in runs of many lines (a match never runs on from one line into the
// next), and the count of occurrences for "Highlight all". A forward search over many lines is split over
// two threads. Positions are rows of the shown lines and UTF-16 columns. The lines must not change while a
// call runs; any thread.
#include "ShownTraceLines.h"
#include "TraceFilter.h"

class TraceFinder
{
public:
    // A forward search splits its lines over two threads from this many on.
    static constexpr qsizetype parallelLines = 200000;

    struct Match
    {
        qsizetype row = -1; // -1: none
        qsizetype column = 0;
        bool wrapped = false; // found only on around an end
        bool found() const { return row >= 0; }
    };

    // Forward: the first occurrence that starts at or after `fromColumn` of row `fromRow`; backward: the last
    // one that starts before it. Either way on around the end, up to the row searched from, when there is
    // none. 0 <= fromRow < lines.count().
    static Match find(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype fromRow, qsizetype fromColumn,
                      bool forward);

    // Occurrences, not overlapping, in rows [firstRow, endRow), each row on its own.
    static qsizetype countMatches(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype firstRow,
                                  qsizetype endRow);
};
