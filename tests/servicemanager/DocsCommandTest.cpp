// `zenq docs export` as a script sees it: the page's file name on standard output, the file where asked.
#include "ServiceManagerTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Run = ZenqToolRun;

// Every command in these tests goes through runZenqTool. The run it returns carries the exit code,
// standard output and standard error.
Run zenq(const QStringList &arguments)
{
    return runZenqTool(arguments);
}

} // namespace

class DocsCommandTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows choose between an explicit --output path and letting the tool pick a temporary file
    // itself.
    void writesThePageAndPrintsItsName_data()
    {
        QTest::addColumn<bool>("toOutputFile");
        QTest::newRow("--output") << true;
        QTest::newRow("temporary file") << false;
    }
    void writesThePageAndPrintsItsName()
    {
        QFETCH(bool, toOutputFile);
        ZENQ_FRESH_DEMO(demo);
        const QString output = JMakeFileName(demo.root(), QStringLiteral("page.html"));
        QStringList arguments { QStringLiteral("docs"), QStringLiteral("export"), QStringLiteral("--no-open") };
        if (toOutputFile)
            arguments << QStringLiteral("--output") << output;
        const Run run = zenq(arguments);
        QCOMPARE(run.exitCode, 0);
        // The tool prints the page's path followed by a line end, so the output is trimmed before
        // it is compared or opened.
        const QString file = run.out.trimmed();
        if (toOutputFile)
            QCOMPARE(file, output);
        QVERIFY(file.endsWith(QLatin1String(".html")));
        QFile page(file);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray bytes = page.readAll();
        page.close();
        // Only the temporary page is removed here, because the --output page lies under the demo
        // root.
        if (!toOutputFile)
            QFile::remove(file);
        // The page must start with a UTF-8 byte order mark and use CRLF line ends. It must contain
        // the demo's Orders anchor, must not mention ZenqKernel, and must close with the body and
        // html end tags.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF<html>\r\n"));
        QVERIFY(bytes.contains("<a name=\"Orders\"></a>"));
        QVERIFY(!bytes.contains("ZenqKernel"));
        QVERIFY(bytes.endsWith("</body>\r\n</html>\r\n"));
    }

    void similarGeneratedSamplesAreRemovedFirst()
    {
        ZENQ_FRESH_DEMO(demo);
        const Run exported = zenq({ QStringLiteral("docs"), QStringLiteral("export"), QStringLiteral("--no-open") });
        QCOMPARE(exported.exitCode, 0);
        // Only the export's effect on the samples matters here, so its page is discarded at once.
        QFile::remove(exported.out.trimmed());
        // The demo holds similar generated samples; after the export none are left to remove.
        QCOMPARE(
            zenq({ QStringLiteral("samples"), QStringLiteral("remove-generated"), QStringLiteral("--similar-only") })
                .out,
            QStringLiteral("0 records removed.\n"));
    }

    // An output that is not a regular file is written into or refused, never replaced by a file: as root,
    // `--output /dev/null` must not cost the system its /dev/null.
    void outputThatIsNoRegularFileIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // Each row gives the kind of path made at output, the expected exit code, and a part of
        // the expected error text. An empty text means standard error is not checked.
        QTest::newRow("a FIFO a program reads") << "read fifo" << 0 << QString();
        QTest::newRow("a FIFO nobody reads") << "fifo" << 1 << "no program reads";
        QTest::newRow("a device") << "device" << 0 << QString();
        QTest::newRow("a link to a file") << "link" << 0 << QString();
        QTest::newRow("a link to nothing") << "dangling" << 1 << "does not exist";
        QTest::newRow("a directory") << "directory" << 1 << "is a directory";
    }
    void outputThatIsNoRegularFileIsNeverReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        ZENQ_FRESH_DEMO(demo);
        const QTemporaryDir scratch;
        const QString output = scratch.filePath(QStringLiteral("output"));
        const QString linked = scratch.filePath(QStringLiteral("linked.html"));
        const QByteArray name = QFile::encodeName(output);
        // Both FIFO kinds end in "fifo", so this one branch makes the pipe for either row.
        if (kind.endsWith(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == QLatin1String("device")) {
            if (::geteuid() != 0)
                QSKIP("making a device needs root");
            QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0); // what /dev/null is
        } else if (kind == QLatin1String("link")) {
            QFile file(linked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old content that is longer than nothing");
            file.close();
            QVERIFY(QFile::link(linked, output));
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(linked, output));
        } else {
            // The remaining kind is the directory row.
            QVERIFY(QDir().mkdir(output));
        }
        // lstat, not stat, records a link as the link itself. A link replaced by a regular file
        // would then show a different type or inode.
        struct stat before
        {};
        QCOMPARE(::lstat(name.constData(), &before), 0);

        std::future<QByteArray> readBack;
        // Only the read fifo row starts a reader before the tool runs. The fifo row has no reader
        // and expects exit code 1 together with its message.
        if (kind == QLatin1String("read fifo"))
            readBack = std::async(std::launch::async, [name] {
                QByteArray bytes;
                // A FIFO opened for reading blocks until a writer opens it. The loop then reads
                // until end of file, which comes when the writer closes. A failed open yields an
                // empty result.
                const int fd = ::open(name.constData(), O_RDONLY);
                char buffer[65536];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    bytes.append(buffer, n);
                if (fd >= 0)
                    ::close(fd);
                return bytes;
            });
        const Run run = zenq({ QStringLiteral("docs"), QStringLiteral("export"), QStringLiteral("--no-open"),
                               QStringLiteral("--output"), output });
        QCOMPARE(run.exitCode, exitCode);
        if (!said.isEmpty())
            QVERIFY2(run.err.contains(output) && run.err.contains(said), qPrintable(run.err));

        struct stat after
        {};
        QCOMPARE(::lstat(name.constData(), &after), 0);
        // The same file type and the same inode mean the path was written through or left alone,
        // never unlinked and created anew.
        QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        QCOMPARE(after.st_ino, before.st_ino);
        // get waits for the reader thread, which returns once the tool has closed its end of the
        // pipe.
        if (kind == QLatin1String("read fifo"))
            QVERIFY(readBack.get().endsWith("</body>\r\n</html>\r\n"));
        // For the link row, the target file now holds a whole page in place of its old content,
        // while the link itself kept its inode.
        if (kind == QLatin1String("link")) {
            QFile file(linked);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF<html>\r\n") && bytes.endsWith("</html>\r\n"));
        }
    }

    void badArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Every row is a usage error with exit code 2, unlike the exit code 1 of a refused output
        // path.
        QTest::newRow("no verb") << QStringList { "docs" };
        QTest::newRow("other verb") << QStringList { "docs", "open" };
        QTest::newRow("--output without file") << QStringList { "docs", "export", "--output" };
        QTest::newRow("unknown option") << QStringList { "docs", "export", "--open" };
    }
    void badArgumentsAreRefused()
    {
        QFETCH(QStringList, arguments);
        ZENQ_FRESH_DEMO(demo);
        QCOMPARE(zenq(arguments).exitCode, 2);
    }
};

ZENQ_TEST_CLASS(DocsCommandTest);
#include "DocsCommandTest.moc"
