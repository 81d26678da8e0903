/*
 * Maps store lines to rows by binary search over the ascending shown numbers, offsetting each
 * store index by the dropped count.
 */
#include "ShownTraceLines.h"

#include <algorithm>

bool ShownTraceLines::isShown(qsizetype line) const
{
    return !m_shown || std::binary_search(m_shown->begin(), m_shown->end(), m_dropped + line);
}

qsizetype ShownTraceLines::rowOf(qsizetype line) const
{
    if (!m_shown)
        return line;
    return qsizetype(std::lower_bound(m_shown->begin(), m_shown->end(), m_dropped + line) - m_shown->begin());
}
