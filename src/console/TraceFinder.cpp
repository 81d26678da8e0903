#include "TraceFinder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace {

// A place in the store: store line and column; line -1 when there is none.
struct StorePos
{
    qsizetype line = -1;
    qsizetype column = 0;
};

// Calls VISIT(line, lineStart, at, lineEnd) for each match within one line of a run read from the store,
// searching on from the position it returns (negative: stop).
template <typename Visit>
void scanRunForMatches(const TraceLineStore &store, const TextMatcher &matcher, qsizetype first, QStringView text,
                       qsizetype from, Visit visit)
{
    // The run holds the lines from FIRST back to back; a hit that runs on into the next line is none.
    const qsizetype needle = matcher.size();
    qsizetype line = first;
    qsizetype lineStart = 0;
    qsizetype length = store.lineLength(line);
    for (;;) {
        const qsizetype at = matcher.indexIn(text, from);
        if (at < 0)
            return;
        while (lineStart + length <= at) {
            lineStart += length;
            length = store.lineLength(++line);
        }
        if (at + needle > lineStart + length) {
            from = at + 1;
            continue;
        }
        from = visit(line, lineStart, at, lineStart + length);
        if (from < 0)
            return;
    }
}

StorePos findForwardInPart(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype fromLine,
                           qsizetype fromColumn, qsizetype endLine, const std::atomic<bool> &stop)
{
    // One search over the text of many lines at a time, straight from the store, instead of one per line.
    StorePos found;
    const TraceLineStore &store = lines.store();
    store.readRuns(fromLine, endLine, [&](qsizetype first, qsizetype, QStringView text) {
        if (stop)
            return false;
        scanRunForMatches(store, matcher, first, text, first == fromLine ? fromColumn : 0,
                          [&](qsizetype line, qsizetype lineStart, qsizetype at, qsizetype lineEnd) -> qsizetype {
                              if (!lines.isShown(line))
                                  return lineEnd;
                              found = { line, at - lineStart };
                              return -1;
                          });
        return found.line < 0;
    });
    return found;
}

// The first match at or after `fromColumn` of store line `fromLine` in a shown line before `endLine`.
StorePos findForward(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype fromLine, qsizetype fromColumn,
                     qsizetype endLine)
{
    // The later half is searched on a thread of its own; its match counts only when the earlier half has
    // none. The store is only read meanwhile.
    const std::atomic<bool> never { false };
    if (endLine - fromLine < TraceFinder::parallelLines)
        return findForwardInPart(lines, matcher, fromLine, fromColumn, endLine, never);
    const qsizetype middle = fromLine + (endLine - fromLine) / 2;
    std::atomic<bool> earlierFound { false };
    StorePos later;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            later = findForwardInPart(lines, matcher, middle, 0, endLine, earlierFound);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    StorePos earlier;
    try {
        earlier = findForwardInPart(lines, matcher, fromLine, fromColumn, middle, never);
    } catch (...) {
        earlierFound = true;
        worker.join();
        throw;
    }
    earlierFound = earlier.line >= 0;
    worker.join();
    if (earlier.line >= 0)
        return earlier;
    if (failure)
        std::rethrow_exception(failure);
    return later;
}

// The last match in a shown line of store lines [firstLine, lastLine] that starts at or before column
// `lastStart` of `lastLine` (-1: none there).
StorePos findBackward(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype firstLine, qsizetype lastLine,
                      qsizetype lastStart)
{
    // The runs are read forwards, so the lines are searched in stretches from the end, each keeping its
    // last match; the stretches grow, so a match near by is found soon and a far one with few of them.
    const TraceLineStore &store = lines.store();
    qsizetype stretch = 256;
    for (qsizetype end = lastLine + 1; end > firstLine; end = std::max(firstLine, end - stretch), stretch *= 2) {
        const qsizetype begin = std::max(firstLine, end - stretch);
        StorePos found;
        store.readRuns(begin, end, [&](qsizetype first, qsizetype runEnd, QStringView text) {
            scanRunForMatches(store, matcher, first, text, 0,
                              [&](qsizetype line, qsizetype lineStart, qsizetype at, qsizetype lineEnd) -> qsizetype {
                                  if (!lines.isShown(line) || (line == lastLine && at - lineStart > lastStart))
                                      return line + 1 == runEnd ? -1 : lineEnd;
                                  found = { line, at - lineStart }; // the last one in the stretch wins
                                  return at + 1;
                              });
            return true;
        });
        if (found.line >= 0)
            return found;
    }
    return {};
}

} // namespace

TraceFinder::Match TraceFinder::find(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype fromRow,
                                     qsizetype fromColumn, bool forward)
{
    const qsizetype count = lines.count();
    if (matcher.size() == 0 || count == 0 || fromRow < 0 || fromRow >= count)
        return {};
    const auto match = [&lines](const StorePos &at, bool wrapped) {
        return Match { lines.rowOf(at.line), at.column, wrapped };
    };
    const qsizetype fromLine = lines.storeLine(fromRow);
    if (forward) {
        StorePos found = findForward(lines, matcher, fromLine, fromColumn, lines.store().size());
        if (found.line >= 0)
            return match(found, false);
        found = findForward(lines, matcher, 0, 0, fromLine + 1);
        return found.line >= 0 ? match(found, true) : Match {};
    }
    // Backwards: a match must start before the column searched from.
    StorePos found = findBackward(lines, matcher, lines.storeLine(0), fromLine, fromColumn - 1);
    if (found.line >= 0)
        return match(found, false);
    const qsizetype lastLine = lines.storeLine(count - 1);
    found = findBackward(lines, matcher, fromLine, lastLine, lines.store().lineLength(lastLine));
    return found.line >= 0 ? match(found, true) : Match {};
}

qsizetype TraceFinder::countMatches(const ShownTraceLines &lines, const TextMatcher &matcher, qsizetype firstRow,
                                    qsizetype endRow)
{
    const qsizetype needle = matcher.size();
    if (needle == 0)
        return 0;
    qsizetype matches = 0;
    for (qsizetype row = std::max<qsizetype>(0, firstRow); row < std::min(endRow, lines.count()); ++row) {
        const QStringView text = lines.text(row);
        for (qsizetype at = matcher.indexIn(text); at >= 0; at = matcher.indexIn(text, at + needle))
            ++matches;
    }
    return matches;
}
