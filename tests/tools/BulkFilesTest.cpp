// Bulk encryption and UTF-16/code-page conversion of every file matching a specifier.
#include "support/TestMain.h"

#include "framework/ZenqBulkFiles.h"
#include "framework/ZenqCrypt.h"
#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqXmlFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Holds a non-ASCII character, so a conversion that mishandles non-ASCII text shows up in the byte
// comparisons.
const QString configText = QStringLiteral("<Zenq><Setting Value=\"K\u00e4se\"/></Zenq>");

void writeBytes(const QString &file, const QByteArray &bytes)
{
    // Missing parent directories are created, so paths under sub/ can be written directly.
    QDir().mkpath(QFileInfo(file).path());
    QFile output(file);
    QVERIFY(output.open(QIODevice::WriteOnly));
    output.write(bytes);
}

QByteArray readBytes(const QString &file)
{
    QFile input(file);
    // A file that cannot be opened reads as an empty array.
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

QByteArray utf16WithBom(const QString &text)
{
    return ZenqByteOrderMark(ZenqEncodingUtf16LE) + ZenqEncodeText(text, ZenqEncodingUtf16LE);
}

QByteArray encrypted(const QString &text)
{
    return JCRYPT_PChar(text, ZenqStandardCryptKey(), ZenqStandardSecurityLevel());
}

bool cryptFiles(const QString &specifier, bool subDirectories, bool encrypt, ZenqBulkReport *report = nullptr,
                const ZenqBulkProgress &progress = {})
{
    // Uses the standard key and security level; the report and the progress callback are optional.
    return JCRYPT_Files(specifier, subDirectories, encrypt, ZenqStandardCryptKey(), ZenqStandardSecurityLevel(), false,
                        progress, report);
}

} // namespace

class BulkFilesTest : public QObject
{
    Q_OBJECT

    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // Matches a.Zenqc and b.Zenqc at the top, and sub/c.Zenqc only when sub-directories are
    // included.
    QString specifier() const { return path(QStringLiteral("*.Zenqc")); }

    // a.Zenqc, b.Zenqc, sub/c.Zenqc and a non-matching note.txt, all with the same plain content.
    void makeTree(const QByteArray &content)
    {
        // note.txt never matches *.Zenqc, so it shows that the mask is honoured.
        for (const char *name : { "a.Zenqc", "b.Zenqc", "sub/c.Zenqc", "note.txt" })
            writeBytes(path(QString::fromLatin1(name)), content);
    }

    std::unique_ptr<QTemporaryDir> m_dir;

private Q_SLOTS:
    // A new directory for every function and data row; replacing the pointer deletes the previous
    // one.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void subDirectoriesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("subDirectories");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("this directory only") << false << QStringList { "a.Zenqc", "b.Zenqc" };
        QTest::newRow("with sub-directories") << true << QStringList { "a.Zenqc", "b.Zenqc", "sub/c.Zenqc" };
    }
    void subDirectoriesOnlyWhenAsked()
    {
        QFETCH(bool, subDirectories);
        QFETCH(QStringList, changed);
        makeTree(configText.toUtf8());
        ZenqBulkReport report;
        QVERIFY(cryptFiles(specifier(), subDirectories, true, &report));
        QCOMPARE(report.changed.size(), changed.size());
        // Each file must be encrypted exactly when the row lists it; note.txt never is.
        for (const char *name : { "a.Zenqc", "b.Zenqc", "sub/c.Zenqc", "note.txt" }) {
            const bool expectEncrypted = changed.contains(QString::fromLatin1(name));
            QCOMPARE(JGetTypeOfXMLFile(path(QString::fromLatin1(name))) == ZenqXMLFileEncrypted, expectEncrypted);
        }

        // The report filled above is reused, yet only note.txt may be listed, so each run must
        // leave only its own results in it; sub holds no .txt file.
        QVERIFY(JUNICODEtoANSI_Files(path(QStringLiteral("*.txt")), subDirectories, true, {}, &report));
        QCOMPARE(report.changed, QStringList { path(QStringLiteral("note.txt")) });
    }

    void encryptionRoundTripKeepsTextAndSkipsFilesAlreadyInForm()
    {
        // Starting from UTF-16 with a mark shows what form decryption gives back.
        makeTree(utf16WithBom(configText));
        ZenqBulkReport report;
        QVERIFY(cryptFiles(specifier(), true, true, &report));
        QCOMPARE(report.changed.size(), 3);
        const QByteArray once = readBytes(path(QStringLiteral("a.Zenqc")));
        // A second encryption finds all three already encrypted and must not touch their bytes.
        QVERIFY(cryptFiles(specifier(), true, true, &report));
        QCOMPARE(report.unchanged.size(), 3);
        QCOMPARE(readBytes(path(QStringLiteral("a.Zenqc"))), once); // not encrypted twice

        QVERIFY(cryptFiles(specifier(), true, false, &report));
        QCOMPARE(report.changed.size(), 3);
        // Decryption writes the text back as UTF-8, not as the UTF-16 the tree started with.
        QCOMPARE(readBytes(path(QStringLiteral("sub/c.Zenqc"))), configText.toUtf8());
    }

    void corruptedEncryptedFileFailsAloneAndStaysAsItWas()
    {
        makeTree(encrypted(configText));
        QByteArray corrupted = readBytes(path(QStringLiteral("b.Zenqc")));
        // XOR with 0x5A flips bits of the third byte from the end, so b no longer decrypts.
        corrupted[corrupted.size() - 3] = static_cast<char>(corrupted.at(corrupted.size() - 3) ^ 0x5A);
        writeBytes(path(QStringLiteral("b.Zenqc")), corrupted);

        ZenqBulkReport report;
        // The run fails as a whole because of b, yet a and sub/c are still decrypted and b keeps
        // its corrupted bytes.
        QVERIFY(!cryptFiles(specifier(), true, false, &report));
        QCOMPARE(report.failed, QStringList { path(QStringLiteral("b.Zenqc")) });
        QCOMPARE(readBytes(path(QStringLiteral("b.Zenqc"))), corrupted);
        QCOMPARE(readBytes(path(QStringLiteral("a.Zenqc"))), configText.toUtf8());
        QCOMPARE(readBytes(path(QStringLiteral("sub/c.Zenqc"))), configText.toUtf8());
        // QDir::Files lists only the top directory's files, sorted by name, so a temporary file
        // left beside b would appear here.
        const QStringList leftovers = QDir(m_dir->path()).entryList(QDir::Files);
        QCOMPARE(leftovers, (QStringList { "a.Zenqc", "b.Zenqc", "note.txt" })); // no temporary file remains
    }

    // A container whose header lost a few bytes is neither decryptable nor text: converting or
    // encrypting it as text would destroy it, calling it unchanged would hide it.
    void damagedEncryptionHeaderIsAFailure_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<char>("replacement");
        QTest::addColumn<bool>("encrypt");
        // The rows put a replacement at the first byte, the version and the line break; encryption
        // is checked with the first byte only.
        QTest::newRow("first byte, decrypt") << 0 << 'X' << false;
        QTest::newRow("version, decrypt") << 15 << '7' << false;
        QTest::newRow("line break, decrypt") << 16 << ' ' << false;
        QTest::newRow("first byte, encrypt") << 0 << 'X' << true;
    }
    void damagedEncryptionHeaderIsAFailure()
    {
        QFETCH(int, position);
        QFETCH(char, replacement);
        QFETCH(bool, encrypt);
        QByteArray damaged = encrypted(configText);
        damaged[position] = replacement;
        writeBytes(path(QStringLiteral("a.Zenqc")), damaged);
        // b is in the form the run converts from, so its change shows the run goes on past the
        // damaged file.
        writeBytes(path(QStringLiteral("b.Zenqc")), encrypt ? configText.toUtf8() : encrypted(configText));

        ZenqBulkReport report;
        QVERIFY(!cryptFiles(specifier(), false, encrypt, &report));
        QCOMPARE(report.failed, QStringList { path(QStringLiteral("a.Zenqc")) });
        QCOMPARE(report.reasons.size(), 1);
        // Exactly one reason, for a, and it must call the file damaged.
        QVERIFY2(report.reasons.first().contains(QLatin1String("damaged")), qPrintable(report.reasons.first()));
        QCOMPARE(report.changed, QStringList { path(QStringLiteral("b.Zenqc")) });
        QCOMPARE(readBytes(path(QStringLiteral("a.Zenqc"))), damaged);

        // Conversion in either direction reports success yet must leave the damaged bytes
        // untouched.
        for (const bool toUnicode : { true, false }) {
            QVERIFY(JUNICODEtoANSI_Files(path(QStringLiteral("a.Zenqc")), false, toUnicode, {}, &report));
            QCOMPARE(readBytes(path(QStringLiteral("a.Zenqc"))), damaged);
        }
    }

    void conversion_data()
    {
        QTest::addColumn<bool>("toUnicode");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("UTF-16 to code page") << false << utf16WithBom(configText) << JWideToAnsi(configText);
        QTest::newRow("code page to UTF-16") << true << JWideToAnsi(configText) << utf16WithBom(configText);
        QTest::newRow("code page stays") << false << JWideToAnsi(configText) << JWideToAnsi(configText);
        QTest::newRow("UTF-16 stays") << true << utf16WithBom(configText) << utf16WithBom(configText);
        // A UTF-8 file led by UTF8Header is read as text and converted like the others.
        QTest::newRow("UTF-8 with mark to UTF-16")
            << true << UTF8Header + configText.toUtf8() << utf16WithBom(configText);
        // Encrypted files stay byte for byte in either direction.
        QTest::newRow("encrypted never converted to code page") << false << encrypted(configText) << QByteArray();
        QTest::newRow("encrypted never converted to UTF-16") << true << encrypted(configText) << QByteArray();
    }
    void conversion()
    {
        QFETCH(bool, toUnicode);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // An empty expectation means the bytes must stay as they were.
        if (after.isEmpty())
            after = before;
        writeBytes(path(QStringLiteral("x.Zenqc")), before);
        QVERIFY(JUNICODEtoANSI_Files(specifier(), false, toUnicode));
        QCOMPARE(readBytes(path(QStringLiteral("x.Zenqc"))), after);
    }

    void cancelledBetweenFilesLeavesTheRestAlone()
    {
        makeTree(configText.toUtf8());
        QList<qsizetype> seen;
        ZenqBulkReport report;
        const bool ok =
            cryptFiles(specifier(), true, true, &report, [&](qsizetype done, qsizetype total, const QString &) {
                seen << done;
                // Stops once one of three files is done: the callback runs before each file, so it
                // sees 0 and 1, and only a gets encrypted.
                return !(done == 1 && total == 3);
            });
        QVERIFY(!ok);
        QVERIFY(report.cancelled);
        QCOMPARE(seen, (QList<qsizetype> { 0, 1 }));
        QCOMPARE(JGetTypeOfXMLFile(path(QStringLiteral("a.Zenqc"))), int(ZenqXMLFileEncrypted));
        QCOMPARE(JGetTypeOfXMLFile(path(QStringLiteral("b.Zenqc"))), int(ZenqXMLFilePlain));
        QCOMPARE(JGetTypeOfXMLFile(path(QStringLiteral("sub/c.Zenqc"))), int(ZenqXMLFilePlain));
    }

    void progressEndsWithAllDone()
    {
        makeTree(configText.toUtf8());
        QList<qsizetype> seen;
        QVERIFY(cryptFiles(specifier(), false, true, nullptr, [&](qsizetype done, qsizetype, const QString &) {
            seen << done;
            return true;
        }));
        // With two files the callback sees 0 and 1 before each file and 2 once both are done.
        QCOMPARE(seen, (QList<qsizetype> { 0, 1, 2 }));
    }

    void specifiers_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("files");
        // Without sub-directories the two masks together match a, b and note.txt.
        QTest::newRow("several masks") << "*.Zenqc;*.txt" << true << 3;
        QTest::newRow("mask matching nothing") << "*.none" << true << 0;
        // A bare directory path counts all three top-level files.
        QTest::newRow("directory alone means every file") << "" << true << 3;
        // A missing directory fails and sets directoryMissing, while a mask matching nothing still
        // succeeds.
        QTest::newRow("missing directory") << "missing/*.Zenqc" << false << 0;
    }
    void specifiers()
    {
        QFETCH(QString, relative);
        QFETCH(bool, ok);
        QFETCH(int, files);
        makeTree(configText.toUtf8());
        ZenqBulkReport report;
        QCOMPARE(cryptFiles(relative.isEmpty() ? m_dir->path() : path(relative), false, true, &report), ok);
        QCOMPARE(report.directoryMissing, !ok);
        QCOMPARE(int(report.changed.size()), files);
    }
};

// Registers the class with the shared main under the name --class selects.
ZENQ_TEST_CLASS(BulkFilesTest);
#include "BulkFilesTest.moc"
