#pragma once
// When the console tells the framework programs that parameters changed: the clear-cache command, the
// throttled notification after changes in the application directories (with its four directory
// watches), and the rule that recognises the global trace settings. Owned by the main window (or a
// test); UI thread only.
#include <QObject>
#include <QStringList>

#include <functional>

class TDirectoryWatch;

class ConsoleNotifier : public QObject
{
    Q_OBJECT
public:
    explicit ConsoleNotifier(QObject *parent = nullptr);

    // One of the seven global trace settings (case ignored).
    static bool IsTraceSetting(const QString &key);

    // The compiling flag, set by "WM_ZenqIsCompiling" and while a configuration set is opened.
    void setCompilingFlag(const bool *compiling) { m_compiling = compiling; }
    bool compiling() const { return m_compiling && *m_compiling; }
    // Set before the console writes a watched file itself; swallows the next directory event.
    bool ignoreNextChange() const { return m_ignoreNextChange; }
    void setIgnoreNextChange(bool ignore) { m_ignoreNextChange = ignore; }

    // Full notify / service notify of a message name, with the wait cursor and the progress window.
    void fullNotify(const QString &messageName);
    void serviceNotify(const QString &messageName);
    // Forced: service notify now (unless compiling). Not forced: full notify at most once a second.
    void NotifyParameterChanged(bool forced);
    // "Clear cache. Outside ZenqConsole:" and Alt+Y.
    void ClearCache() { NotifyParameterChanged(true); }
    // The change event of the application-directory watches.
    void DirectoryChanged();
    // Watches the applications, SXT, CSS and JavaScript directories that exist. A watch whose tree is
    // too big to watch whole says so once through the problem reporter.
    void startApplicationDirectoryWatches();
    void setProblemReporter(std::function<void(const QString &)> reporter) { m_reportProblem = std::move(reporter); }
    int watchCount() const { return m_watches.size(); }

    // The IIS unload lists from "IISUnloadZenq" and "IISUnloadZenqAppPools" of "ZenqSystem".
    void rebuildIISUnloadLists();
    // What an unload did: the pools listed, whether a local web site was found (not asked without
    // pools) and for how many pools the unload or recycle failed.
    struct IISUnloadOutcome
    {
        int pools = 0;
        bool webServerFound = false;
        int failed = 0;
    };
    // "Unload virtual Directories in MS-IIS": every pool in order; nothing with an empty pool list or
    // without a local web site.
    IISUnloadOutcome UnloadVirtualDirectories();

private:
    const bool *m_compiling = nullptr;
    bool m_ignoreNextChange = false;
    quint32 m_lastBroadcastTick = 0;
    QList<TDirectoryWatch *> m_watches;
    std::function<void(const QString &)> m_reportProblem;
    QStringList m_iisDirectories;
    QStringList m_iisPools;
};
