/*
 * Keeps one level of names as a vector of owned entries, and each entry can own a nested tree
 * built with the same two flags. A sorted level finds names by binary search and inserts a new
 * name after any equal names. An unsorted level scans for names and appends new ones. With
 * duplicates ignored, add first asks indexOf and answers the index already held. On a sorted
 * level, a later add can insert before earlier names and shift the indices already handed out.
 */
#include "ZenqEasyTree.h"

#include <algorithm>

// Held through unique_ptr, so an insertion into the vector moves only pointers; subTree stays null
// until subTreeAt asks for it.
struct TZenqEasyTree::Entry
{
    QString name;
    std::unique_ptr<TZenqEasyTree> subTree;
};

namespace {

// Serves both the sort order and equality, so "abc" and "ABC" are the same name on every level.
int compareNames(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

TZenqEasyTree::TZenqEasyTree(bool sorted, bool ignoreDuplicates)
    : m_sorted(sorted), m_ignoreDuplicates(ignoreDuplicates)
{}

// Defaulted here rather than in the header because destroying unique_ptr<Entry> needs the complete
// Entry type.
TZenqEasyTree::TZenqEasyTree(TZenqEasyTree &&) noexcept = default;
TZenqEasyTree &TZenqEasyTree::operator=(TZenqEasyTree &&) noexcept = default;
TZenqEasyTree::~TZenqEasyTree() = default;

int TZenqEasyTree::count() const
{
    return static_cast<int>(m_entries.size());
}

QString TZenqEasyTree::nameAt(int index) const
{
    // An out-of-range index answers the empty string rather than failing.
    if (index < 0 || index >= count())
        return {};
    return m_entries[static_cast<size_t>(index)]->name;
}

int TZenqEasyTree::indexOf(const QString &name) const
{
    if (m_sorted) {
        // lower_bound stops at the first name not less than the wanted one, which may be a larger
        // name: with "a" and "c" held, "b" stops at "c", the check below fails and the answer is
        // -1.
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                         [](const std::unique_ptr<Entry> &entry, const QString &wanted) {
                                             return compareNames(entry->name, wanted) < 0;
                                         });
        if (at != m_entries.end() && compareNames((*at)->name, name) == 0)
            return static_cast<int>(at - m_entries.begin());
        return -1;
    }
    // The scan answers the first equal name, which is also the oldest one.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (compareNames(m_entries[i]->name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

int TZenqEasyTree::add(const QString &name)
{
    // Without this check, equal names are added again, sorted or not.
    if (m_ignoreDuplicates) {
        const int existing = indexOf(name);
        if (existing >= 0)
            return existing;
    }
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    if (!m_sorted) {
        m_entries.push_back(std::move(entry));
        return count() - 1;
    }
    // After names that compare equal, so that duplicates keep the order they were added in.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), name,
                                     [](const QString &wanted, const std::unique_ptr<Entry> &other) {
                                         return compareNames(wanted, other->name) < 0;
                                     });
    const auto inserted = m_entries.insert(at, std::move(entry));
    return static_cast<int>(inserted - m_entries.begin());
}

TZenqEasyTree *TZenqEasyTree::GetSubTreeAt_(int index) const
{
    // Null both for an index out of range and for a name that owns no sub-tree yet; it never
    // creates one.
    if (index < 0 || index >= count())
        return nullptr;
    return m_entries[static_cast<size_t>(index)]->subTree.get();
}

TZenqEasyTree &TZenqEasyTree::subTreeAt(int index)
{
    auto &subTree = m_entries.at(static_cast<size_t>(index))->subTree; // throws for an index out of range
    // Created on first use with this level's flags, so every level of one tree sorts and
    // deduplicates alike.
    if (!subTree)
        subTree = std::make_unique<TZenqEasyTree>(m_sorted, m_ignoreDuplicates);
    return *subTree;
}

void TZenqEasyTree::clear()
{
    // Destroying the entries also destroys every sub-tree below them.
    m_entries.clear();
}
