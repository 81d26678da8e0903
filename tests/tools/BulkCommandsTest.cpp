// The "Crypting" commands: remembered specifiers, the sub-directory flag and the result messages.
#include "support/ScriptedUserInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include "framework/ZenqCrypt.h"
#include "framework/ZenqPaths.h"
#include "framework/ZenqRegistry.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqXmlFile.h"
#include "tools/ZenqBulkCommands.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// One small document in every form the commands convert between; only its encoding ever changes.
const QString configText = QStringLiteral("<Zenq><Setting Value=\"1\"/></Zenq>");
// Failures are matched by this prefix, because the failure message goes on to give a reason.
const QString succeeded = QStringLiteral("Every file was successfully processed.");
const QString failed = QStringLiteral("An error occurred while processing.");

// QVERIFY in a helper returns only from the helper, so a file that cannot be opened is recorded as
// a failure while the test function keeps running.
void writeBytes(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile output(file);
    QVERIFY(output.open(QIODevice::WriteOnly));
    output.write(bytes);
}

// Encrypted with the standard key and level, UTF-16 little-endian behind its byte-order mark, or,
// for any other type, the code page through JWideToAnsi.
QByteArray inForm(int fileType)
{
    switch (fileType) {
    case ZenqXMLFileEncrypted:
        return JCRYPT_PChar(configText, ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
    case ZenqXMLFileUtf16:
        return ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(configText, ZenqEncodingUtf16LE);
    default:
        return JWideToAnsi(configText);
    }
}

} // namespace

// Lets ZenqBulkCommand be a QTest data column read back with QFETCH.
Q_DECLARE_METATYPE(ZenqBulkCommand)

class BulkCommandsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<zenqtest::TestEnvironment> m_env;

    QString dataDir() const { return m_env->path() + QStringLiteral("/data"); }

private Q_SLOTS:
    // init runs before every test function and every data row, so each starts in an empty
    // installation; cleanup restores the environment the test main made for this class.
    void init() { m_env = std::make_unique<zenqtest::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void specifierRememberedPerCommand()
    {
        // The default offered is every .Zenqc file in the applications bin directory of this
        // installation.
        const QString standard = JMakeFileName(ZenqGetApplicationsBinDir(), QStringLiteral("*.Zenqc"));
        QCOMPARE(ZenqBulkDefaultSpecifier(), standard);
        const QString other = dataDir() + QStringLiteral("/*.Zenqc");
        QDir().mkpath(dataDir());
        {
            ScopedScriptedUserInterface ui;
            // No input answer is scripted, so inputQuery returns false, which the command takes as
            // cancel.
            QCOMPARE(ZenqExecuteBulkCommand(ZenqBulkCommand::CryptAll, false), ZenqBulkOutcome::Cancelled);
            QVERIFY(ui->messages.isEmpty()); // cancel: no operation, no message
            QCOMPARE(ui->prompts, QStringList { "Enter file-specifier:" });
            QCOMPARE(ui->waitDepth, 0);
            // Even a cancelled run stores the specifier it offered under the command's registry
            // name.
            QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, "MENUCryptAll"), standard); // what was offered
        }
        {
            ScopedScriptedUserInterface ui;
            ui->inputAnswers << other;
            // The data directory is empty, yet a run over no files still counts as success.
            QCOMPARE(ZenqExecuteBulkCommand(ZenqBulkCommand::CryptAll, false), ZenqBulkOutcome::Succeeded);
            QCOMPARE(ui->messages, QStringList { succeeded });
        }
        QCOMPARE(ZenqBulkRememberedSpecifier(ZenqBulkCommand::CryptAll), other);
        // Specifiers are kept per command: storing CryptAll's leaves UncryptAll on the default.
        QCOMPARE(ZenqBulkRememberedSpecifier(ZenqBulkCommand::UncryptAll), standard);
        QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, "MENUCryptAll"), other);
    }

    void commands_data()
    {
        QTest::addColumn<ZenqBulkCommand>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // Each row gives the command's registry name and the form a file starts in and should end
        // in; the last two rows undo the first two.
        QTest::newRow("Crypt all") << ZenqBulkCommand::CryptAll << "MENUCryptAll" << int(ZenqXMLFilePlain)
                                   << int(ZenqXMLFileEncrypted);
        QTest::newRow("Uncrypt all") << ZenqBulkCommand::UncryptAll << "MENUUncryptAll" << int(ZenqXMLFileEncrypted)
                                     << int(ZenqXMLFilePlain);
        QTest::newRow("Unicode to ANSI all") << ZenqBulkCommand::UnicodeToAnsiAll << "MENUUnicodetoANSIAll"
                                             << int(ZenqXMLFileUtf16) << int(ZenqXMLFilePlain);
        QTest::newRow("ANSI to Unicode all") << ZenqBulkCommand::AnsiToUnicodeAll << "MENUANSItoUnicodeAll"
                                             << int(ZenqXMLFilePlain) << int(ZenqXMLFileUtf16);
    }
    // Each command with and without sub-directories: the flag decides whether the nested file changes.
    void commands()
    {
        QFETCH(ZenqBulkCommand, command);
        QFETCH(QString, name);
        QFETCH(int, before);
        QFETCH(int, after);
        QCOMPARE(ZenqBulkCommandName(command), name);
        // top lies in the data directory itself, nested one level below, where only the
        // sub-directory flag reaches.
        const QString top = dataDir() + QStringLiteral("/top.Zenqc");
        const QString nested = dataDir() + QStringLiteral("/sub/nested.Zenqc");
        for (const bool subDirectories : { false, true }) {
            // Both files are rewritten each pass, because the pass without sub-directories already
            // converted top.
            writeBytes(top, inForm(before));
            writeBytes(nested, inForm(before));
            ScopedScriptedUserInterface ui;
            ui->inputAnswers << dataDir() + QStringLiteral("/*.Zenqc");
            QCOMPARE(ZenqExecuteBulkCommand(command, subDirectories), ZenqBulkOutcome::Succeeded);
            QCOMPARE(ui->messages, QStringList { succeeded });
            // An empty caption differs from the application name a plain message() records, so the
            // result must come through messageWithCaption with an empty caption.
            QCOMPARE(ui->captions, QStringList { QString() });
            QCOMPARE(JGetTypeOfXMLFile(top), after);
            QCOMPARE(JGetTypeOfXMLFile(nested), subDirectories ? after : before);
            QCOMPARE(JGetRegistryString(ZenqConsoleRegistryKey, name), dataDir() + QStringLiteral("/*.Zenqc"));
            // Zero means every waitCursor was matched by a defaultCursor.
            QCOMPARE(ui->waitDepth, 0);
        }
    }

    void failureIsReportedAndTheSpecifierStillStored_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("reason");
        // First row: b.Zenqc is truncated and the reason must name it; second row: the directory
        // does not exist, though a, b and c are still written.
        QTest::newRow("corrupted file among good ones") << "/*.Zenqc"
                                                        << "b.Zenqc";
        QTest::newRow("missing directory") << "/missing/*.Zenqc"
                                           << "No directory";
    }
    void failureIsReportedAndTheSpecifierStillStored()
    {
        QFETCH(QString, relative);
        QFETCH(QString, reason);
        QByteArray corrupted = inForm(ZenqXMLFileEncrypted);
        // Dropping the last byte leaves a truncated container that decryption must reject.
        corrupted.chop(1);
        writeBytes(dataDir() + QStringLiteral("/a.Zenqc"), inForm(ZenqXMLFileEncrypted));
        writeBytes(dataDir() + QStringLiteral("/b.Zenqc"), corrupted);
        writeBytes(dataDir() + QStringLiteral("/c.Zenqc"), inForm(ZenqXMLFileEncrypted));
        ScopedScriptedUserInterface ui;
        ui->inputAnswers << dataDir() + relative;
        QCOMPARE(ZenqExecuteBulkCommand(ZenqBulkCommand::UncryptAll, false), ZenqBulkOutcome::Failed);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->captions, QStringList { QString() });
        QVERIFY2(ui->messages.first().startsWith(failed) && ui->messages.first().contains(reason),
                 qPrintable(ui->messages.first()));
        // The specifier is stored even though the run failed.
        QCOMPARE(ZenqBulkRememberedSpecifier(ZenqBulkCommand::UncryptAll), dataDir() + relative);
        QCOMPARE(ui->waitDepth, 0);
    }

    // A stop from the progress window is no error: it says how far the run came; done files stay done.
    void stopSaysHowManyFilesWereDone_data()
    {
        QTest::addColumn<int>("stopBefore");
        QTest::addColumn<QString>("message");
        QTest::newRow("before the first file") << 0 << "Cancelled after 0 of 3 files.";
        QTest::newRow("after two files") << 2 << "Cancelled after 2 of 3 files.";
    }
    void stopSaysHowManyFilesWereDone()
    {
        QFETCH(int, stopBefore);
        QFETCH(QString, message);
        const QStringList files { dataDir() + "/a.Zenqc", dataDir() + "/b.Zenqc", dataDir() + "/c.Zenqc" };
        for (const QString &file : files)
            writeBytes(file, inForm(ZenqXMLFilePlain));
        ScopedScriptedUserInterface ui;
        ui->inputAnswers << dataDir() + QStringLiteral("/*.Zenqc");
        // The callback answers whether to go on: with stopBefore 2 it returns true for done 0 and
        // 1 and false at 2, so a and b end encrypted and c stays plain; with 0 it stops before any
        // file.
        const auto stop = [stopBefore](qsizetype done, qsizetype, const QString &) { return done < stopBefore; };
        QCOMPARE(ZenqExecuteBulkCommand(ZenqBulkCommand::CryptAll, false, stop), ZenqBulkOutcome::Stopped);
        QCOMPARE(ui->messages, QStringList { message });
        QCOMPARE(ui->captions, QStringList { QString() });
        // Expects the files to be processed in name order, a, b, c.
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(JGetTypeOfXMLFile(files.at(i)),
                     i < stopBefore ? int(ZenqXMLFileEncrypted) : int(ZenqXMLFilePlain));
        QCOMPARE(ZenqBulkRememberedSpecifier(ZenqBulkCommand::CryptAll), dataDir() + QStringLiteral("/*.Zenqc"));
        QCOMPARE(ui->waitDepth, 0);
    }

    void toolCommandNamesTheFileThatCannotBeDecrypted()
    {
        QByteArray damaged = inForm(ZenqXMLFileEncrypted);
        // Overwriting the fourth byte damages the encryption header, which the tool must name in
        // its error output.
        damaged[3] = 'X';
        writeBytes(dataDir() + QStringLiteral("/damaged.Zenqc"), damaged);
        QProcess zenq;
        zenq.start(zenqtest::zenqToolPath(), { "crypt", "decrypt", dataDir() + QStringLiteral("/*.Zenqc") });
        // The tool runs as a separate process; 30 seconds bounds a hang.
        QVERIFY(zenq.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(zenq.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(zenq.readAllStandardError());
        // Exit code 1 means a file failed: stdout carries the count, stderr the file and the
        // reason.
        QCOMPARE(zenq.exitCode(), 1);
        QVERIFY2(out.contains(QLatin1String("1 failed")), qPrintable(out));
        QVERIFY2(err.contains(QLatin1String("damaged.Zenqc")) && err.contains(QLatin1String("header is damaged")),
                 qPrintable(err));
    }

    void toolCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("nestedAfter");
        // Exit codes: 0 for a run that succeeds, 2 for an unknown operation or a missing
        // specifier, 1 for a missing directory; only --recursive reaches the nested file.
        QTest::newRow("recursive") << QStringList { "encrypt", "*.Zenqc", "--recursive" } << 0
                                   << int(ZenqXMLFileEncrypted);
        QTest::newRow("this directory only") << QStringList { "encrypt", "*.Zenqc" } << 0 << int(ZenqXMLFilePlain);
        QTest::newRow("unknown operation") << QStringList { "scramble", "*.Zenqc" } << 2 << int(ZenqXMLFilePlain);
        QTest::newRow("missing specifier") << QStringList { "decrypt" } << 2 << int(ZenqXMLFilePlain);
        QTest::newRow("missing directory")
            << QStringList { "encrypt", "missing/*.Zenqc" } << 1 << int(ZenqXMLFilePlain);
    }
    void toolCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(int, nestedAfter);
        writeBytes(dataDir() + QStringLiteral("/sub/nested.Zenqc"), inForm(ZenqXMLFilePlain));
        // The second argument is the specifier, made absolute under the data directory; the row
        // with only an operation has none to prefix.
        if (arguments.size() > 1)
            arguments[1] = dataDir() + QLatin1Char('/') + arguments[1];
        QProcess zenq;
        zenq.start(zenqtest::zenqToolPath(), QStringList { "crypt" } + arguments);
        QVERIFY(zenq.waitForFinished(30000));
        QCOMPARE(zenq.exitCode(), exitCode);
        QCOMPARE(JGetTypeOfXMLFile(dataDir() + QStringLiteral("/sub/nested.Zenqc")), nestedAfter);
    }
};

// Registers the class with the shared main under the name --class selects.
ZENQ_TEST_CLASS(BulkCommandsTest);
#include "BulkCommandsTest.moc"
