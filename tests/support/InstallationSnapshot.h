#pragma once
// What an installation holds, to compare it with itself before and after a change: every file below the
// root by its relative path and content (encrypted files by their decrypted text; the trace directories, the database
// files and the change lock left out), and the application names of the rows of D_TESTS and D_XMLBEHAVIOUR.
#include <QMap>
#include <QString>
#include <QStringList>

namespace zenqtest {

struct InstallationSnapshot
{
    QMap<QString, QByteArray> files;
    QStringList rows; // "D_TESTS Orders", sorted
    bool operator==(const InstallationSnapshot &other) const = default;
    // The first difference to `other`, for a failure message; empty when they are equal.
    QString differenceTo(const InstallationSnapshot &other) const;
};

InstallationSnapshot takeInstallationSnapshot(const QString &root);

} // namespace zenqtest
