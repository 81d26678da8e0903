/*
 * Takes a snapshot by walking every file below the root, hidden and system ones included, keyed by
 * relative path, and then, when the doc-and-test directory exists, reading the application names
 * from two of its tables. differenceTo checks files first, in key order, then the sorted rows, and
 * returns a message for the first mismatch only.
 */
#include "InstallationSnapshot.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqDocAndTest.h"
#include "framework/ZenqFiles.h"
#include "framework/ZenqPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlQuery>

namespace zenqtest {

InstallationSnapshot takeInstallationSnapshot(const QString &root)
{
    InstallationSnapshot snapshot;
    const QDir base(root);
    const QString database = QFileInfo(ZenqDocAndTestSQLiteFileName()).fileName();
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = base.relativeFilePath(file);
        // Skips the Trace tree, the lock file and every file whose name starts with the database
        // file's name, so files named after it with a suffix are skipped too.
        if (relative.startsWith(QLatin1String("Trace/")) || relative == QLatin1String("ZenqOperation.lock")
            || (!database.isEmpty() && files.fileName().startsWith(database)))
            continue;
        QFile input(file);
        // An unreadable file stays in the snapshot with a marker, so its path still counts.
        QByteArray bytes = input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray("<unreadable>");
        // Each encryption draws a new nonce: encrypted files are compared by what they hold.
        QString text;
        // Content that fails to decrypt is kept as its raw bytes.
        if (ZenqIsEncryptedContent(bytes)
            && JDECRYPT_Bytes(bytes, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), &text))
            bytes = "<encrypted>" + text.toUtf8();
        snapshot.files.insert(relative, bytes);
    }
    if (!JDirExists(ZenqGetApplicationsDocAndTestDir()))
        return snapshot;
    const QString connection = QStringLiteral("InstallationSnapshot");
    {
        QSqlDatabase db = ZenqOpenDocAndTestDatabase(connection);
        for (const char *table : { "D_TESTS", "D_XMLBEHAVIOUR" }) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT APPNAME_ FROM %1").arg(QLatin1String(table))))
                snapshot.rows << QStringLiteral("%1 <cannot be read>").arg(QLatin1String(table));
            while (query.next())
                snapshot.rows << QStringLiteral("%1 %2").arg(QLatin1String(table), query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // Sorting makes the comparison independent of the order the database returns rows in.
    snapshot.rows.sort();
    return snapshot;
}

QString InstallationSnapshot::differenceTo(const InstallationSnapshot &other) const
{
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (!other.files.contains(file.key()))
            return QStringLiteral("%1 is only in the first").arg(file.key());
        if (other.files.value(file.key()) != file.value())
            return QStringLiteral("%1 differs").arg(file.key());
    }
    for (auto file = other.files.cbegin(); file != other.files.cend(); ++file)
        if (!files.contains(file.key()))
            return QStringLiteral("%1 is only in the second").arg(file.key());
    if (rows != other.rows)
        return QStringLiteral("rows differ: %1 / %2")
            .arg(rows.join(QLatin1Char(',')), other.rows.join(QLatin1Char(',')));
    return {};
}

} // namespace zenqtest
