/*
 * Serves an in-memory metabase to code that uses the ADSI provider interface: tests fill entries
 * by full path, and getObject and children count each access and hand out FakeObject views. A
 * FakeObject holds only a reference to the metabase and its path, so get and invoke act on the
 * entry as it is at the time of the call. invoke records every method but GetInfo before checking
 * whether it fails, so failed calls appear in calls too, and it applies a method's effects only on
 * success.
 */
#pragma once
// An in-memory IIS metabase behind the ADSI provider interface, for the IIS helper and its callers.
#include "intercom/ZenqIISHelper.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

namespace zenqtest {

struct FakeEntry
{
    QVariantMap properties;
    QStringList children; // names in enumeration order
    QSet<QString> failingMethods;
    QHash<QString, QVariantMap> effects; // properties that a successful call sets
    // When false, getObject returns null for this path, while children of its parent still lists
    // it.
    bool opens = true;
};

// A metabase of entries by full path. Records every call that could change something.
class FakeMetabase final : public ZenqADSIProvider
{
public:
    bool isAvailable = true;
    QHash<QString, FakeEntry> entries;
    QStringList calls; // "Method path-below-W3SVC", GetInfo left out
    int accesses = 0;  // opens and enumerations

    // For example "1/ROOT" gives the service root plus "/1/ROOT"; an empty string gives the
    // service root itself.
    static QString fullPath(const QString &belowService)
    {
        return belowService.isEmpty() ? ZenqIISServiceRoot : ZenqIISServiceRoot + QLatin1Char('/') + belowService;
    }
    // Inserts a default entry when the path is new, so a test can set its fields at once.
    FakeEntry &entry(const QString &belowService) { return entries[fullPath(belowService)]; }

    bool available() const override { return isAvailable; }
    std::unique_ptr<ZenqADSIObject> getObject(const QString &path) override;
    std::optional<std::vector<std::unique_ptr<ZenqADSIObject>>> children(const QString &path) override;
};

class FakeObject final : public ZenqADSIObject
{
public:
    FakeObject(FakeMetabase &metabase, QString path) : m_metabase(metabase), m_path(std::move(path)) {}
    QString name() const override { return m_path.section(QLatin1Char('/'), -1); }
    std::optional<QVariant> get(const QString &property) override
    {
        const auto found = m_metabase.entries.constFind(m_path);
        if (found == m_metabase.entries.cend() || !found->properties.contains(property))
            return std::nullopt;
        return found->properties.value(property);
    }
    bool invoke(const QString &method) override
    {
        // operator[] creates an empty entry when none exists, so invoking on such a path still
        // succeeds and is recorded.
        FakeEntry &entry = m_metabase.entries[m_path];
        if (method != QLatin1String("GetInfo"))
            m_metabase.calls.append(method + QLatin1Char(' ') + m_path.mid(ZenqIISServiceRoot.size() + 1));
        if (entry.failingMethods.contains(method))
            return false;
        const QVariantMap effects = entry.effects.value(method);
        for (auto it = effects.cbegin(); it != effects.cend(); ++it)
            entry.properties.insert(it.key(), it.value());
        return true;
    }

private:
    FakeMetabase &m_metabase;
    QString m_path;
};

inline std::unique_ptr<ZenqADSIObject> FakeMetabase::getObject(const QString &path)
{
    ++accesses;
    const auto found = entries.constFind(path);
    if (found == entries.cend() || !found->opens)
        return nullptr;
    return std::make_unique<FakeObject>(*this, path);
}

inline std::optional<std::vector<std::unique_ptr<ZenqADSIObject>>> FakeMetabase::children(const QString &path)
{
    ++accesses;
    const auto found = entries.constFind(path);
    if (found == entries.cend())
        return std::nullopt;
    std::vector<std::unique_ptr<ZenqADSIObject>> result;
    // Child objects are made from the name list alone, whether or not an entry exists for them.
    for (const QString &name : found->children)
        result.push_back(std::make_unique<FakeObject>(*this, path + QLatin1Char('/') + name));
    return result;
}

} // namespace zenqtest
