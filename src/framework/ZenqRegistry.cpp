#include "ZenqRegistry.h"

#include "ZenqFiles.h"
#include "ZenqTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace {

const QString zenqPrefix = QStringLiteral("Software\\Vantrel\\Zenq\\");

// A FIFO would hold QSettings for ever, a device (or a link to one) feed it without end. Links to a
// regular file are followed, as QSettings does.
[[nodiscard]] bool settingsFileUsable(const QString &file, QString *error)
{
    const QFileInfo info(file);
    if (!info.exists() || info.isFile() || info.isDir()) // a directory fails the write with its own reason
        return true;
    if (error)
        *error = QStringLiteral("cannot use the settings file %1: it is not a regular file").arg(file);
    return false;
}

// A settings file that cannot be used reads as empty: every value has its default. Only a write says why,
// as a reader may be the trace itself.
QSettings openSettings()
{
    const QString file = ZenqSettingsFileName();
    return QSettings(settingsFileUsable(file, nullptr) ? file : QString(), QSettings::IniFormat);
}

// QSettings keeps the mode of the file it rewrites but would create it readable by everyone.
// A directory that cannot be made is left to the write, whose failure settingsWritten explains.
[[nodiscard]] bool settingsFileWritable(QString *error)
{
    const QString file = ZenqSettingsFileName();
    if (!settingsFileUsable(file, error))
        return false;
    if (!JMakeDir(QFileInfo(file).absolutePath()) || QFileInfo(file).exists())
        return true;
    return JCreateOwnerOnlyFile(file, error);
}

// QSettings only tells "access error"; a trial write beside the file (then discarded) tells why.
[[nodiscard]] bool settingsWritten(const QSettings &settings, QString *error)
{
    if (settings.status() == QSettings::NoError)
        return true;
    if (error) {
        QString reason;
        if (settings.status() == QSettings::FormatError) {
            reason = QStringLiteral("the file is not in settings format");
        } else {
            QSaveFile trial(settings.fileName());
            if (!trial.open(QIODevice::WriteOnly) || trial.write(QByteArray(4096, ' ')) < 0 || !trial.flush())
                reason = trial.errorString();
            trial.cancelWriting();
            if (reason.isEmpty())
                reason = QStringLiteral("access error");
        }
        *error = QStringLiteral("cannot write the settings file %1: %2").arg(settings.fileName(), reason);
    }
    return false;
}

} // namespace

QString ZenqSettingsFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(config + QStringLiteral("/Vantrel/Zenq.conf"));
}

QString ZenqRegistryGroup(const QString &key)
{
    QString group =
        key.startsWith(zenqPrefix, Qt::CaseInsensitive) ? key.mid(zenqPrefix.size()) : QStringLiteral("Other\\") + key;
    group.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (group.endsWith(QLatin1Char('/')))
        group.chop(1);
    return group;
}

int JGetRegistryInt(const QString &key, const QString &name, int defaultValue)
{
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    bool ok = false;
    const int value = settings.value(name).toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

void JSetRegistryInt(const QString &key, const QString &name, int value)
{
    QString error;
    if (!settingsFileWritable(&error)) {
        ZenqDS(QStringLiteral("The setting %1 is not stored: %2").arg(name, error));
        return;
    }
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    settings.setValue(name, value);
}

QString JGetRegistryString(const QString &key, const QString &name, const QString &defaultValue)
{
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    const QVariant value = settings.value(name);
    return value.isValid() ? value.toString() : defaultValue;
}

bool JSetRegistryString(const QString &key, const QString &name, const QString &value, QString *error)
{
    if (!settingsFileWritable(error))
        return false;
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    settings.setValue(name, value);
    settings.sync();
    return settingsWritten(settings, error);
}

void JRememberRegistryString(const QString &key, const QString &name, const QString &value)
{
    QString error;
    if (!JSetRegistryString(key, name, value, &error))
        ZenqDS(QStringLiteral("The setting %1 is not stored: %2").arg(name, error));
}

bool JRegistryValueExists(const QString &key, const QString &name)
{
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    return settings.contains(name);
}

QStringList JGetRegistryValueNames(const QString &key)
{
    QSettings settings = openSettings();
    settings.beginGroup(ZenqRegistryGroup(key));
    return settings.childKeys();
}

bool JGetRegistryWindowPlacement(const QString &key, const QString &name, QRect &geometry, int &showState)
{
    const QStringList parts = JGetRegistryString(key, name).split(QLatin1Char(','));
    if (parts.size() != 5)
        return false;
    int numbers[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return false;
    geometry = QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
    showState = numbers[4];
    return true;
}

void JSetRegistryWindowPlacement(const QString &key, const QString &name, const QRect &geometry, int showState)
{
    JRememberRegistryString(key, name,
                            QStringLiteral("%1,%2,%3,%4,%5")
                                .arg(geometry.x())
                                .arg(geometry.y())
                                .arg(geometry.width())
                                .arg(geometry.height())
                                .arg(showState));
}
