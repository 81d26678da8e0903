#pragma once
// Configuration sets: named snapshots of the installation's definition and configuration files, kept
// below the framework's configurations directory, saved, saved under a new name and opened again.
// Owned by the main window; UI thread only.
#include <QString>
#include <QStringList>
#include <functional>

class ZenqConfigurationSets
{
public:
    // What the window does: show the set in use (caption and item states), tell every framework
    // program, and hold the compiling flag while a set is opened.
    struct Host
    {
        std::function<void(const QString &caption, bool openEnabled, bool saveEnabled)> showConfiguration;
        std::function<void(const QString &messageName)> fullNotify;
        std::function<void(bool compiling)> setCompiling;
        // Asked, with openQuestion(), before a set replaces the live files; false stops the opening.
        // Empty: no question (a script has named the set on purpose).
        std::function<bool(const QString &question)> confirmOpen;
    };

    ZenqConfigurationSets(QString baseCaption, Host host);

    const QString &configurationInUse() const { return m_inUse; }
    // The directory of a set (configurations directory joined with the name).
    static QString setDirectory(const QString &name);
    // The names of the stored sets (directories whose name is no valid set name are left out).
    static QStringList storedSets();
    // Why a name cannot name a set (empty, a line break or other control character, a path, a leading
    // dot, too long for the file system); empty when it can.
    static QString nameProblem(const QString &name);

    // What opening the stored set `name` does, as a question: the files that replace the live ones and
    // where, the applications' files that come back and the live ones that stay. Plain text.
    static QString openQuestion(const QString &name);

    // Makes a set current: caption " (name)", "Open configuration..." enabled when sets exist,
    // "Save configuration" enabled when a set is in use.
    void SetConfiguration(const QString &name);
    // Copies the *.Zenq and *.Zenqc files directly in `source` to `target`; the first failed copy stops
    // it (with "Error while copying ..." when `report`). True when every copy succeeded. `copied` is
    // called after each file.
    static bool CopyConfigFiles(const QString &source, const QString &target, bool report,
                                const std::function<void()> &copied = {});

    // The three commands; true when they went through (not cancelled, refused or failed).
    bool OpenConfiguration(); // "Open configuration..."
    // Both save all or nothing: a listed set is always complete, and a failure leaves it as it was.
    bool SaveConfiguration();   // "Save configuration"
    bool SaveConfigurationAs(); // "Save configuration as..."

private:
    QString m_baseCaption;
    Host m_host;
    QString m_inUse;
};
