#pragma once
// The lines a trace display shows, as rows: every line of its store, or, while a filter is on, the lines it
// let through, given by their numbers counted since the last clear (ascending) and how many lines were
// dropped from the front since. A view of the display's own data: valid while the store and the list do not
// change. Read-only, so the finder's threads may share one.
#include "TraceLineStore.h"

#include <deque>

class ShownTraceLines
{
public:
    // Every line of `store`.
    explicit ShownTraceLines(const TraceLineStore &store) : m_store(store) {}
    // The lines of `store` whose numbers (store index + dropped) are in `shown`.
    ShownTraceLines(const TraceLineStore &store, const std::deque<qint64> &shown, qint64 dropped)
        : m_store(store), m_shown(&shown), m_dropped(dropped)
    {}

    const TraceLineStore &store() const { return m_store; }
    bool isFiltered() const { return m_shown != nullptr; }
    qsizetype count() const { return m_shown ? qsizetype(m_shown->size()) : m_store.size(); }
    // The store index of row `row` (0 <= row < count()).
    qsizetype storeLine(qsizetype row) const { return m_shown ? qsizetype((*m_shown)[size_t(row)] - m_dropped) : row; }
    QStringView text(qsizetype row) const { return m_store.line(storeLine(row)); }
    // Whether store line `line` is shown, and the row of a shown one (of the next shown one otherwise).
    bool isShown(qsizetype line) const;
    qsizetype rowOf(qsizetype line) const;

private:
    const TraceLineStore &m_store;
    const std::deque<qint64> *m_shown = nullptr;
    qint64 m_dropped = 0;
};
