// The console's single-instance guard as real processes: a runtime directory someone else controls is
// an error that names the directory and the reason, never taken for a console already running.
#include "support/TestEnvironment.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

QString squattedDirectory()
{
    return QDir::cleanPath(QString::fromLocal8Bit(qgetenv("ZENQ_ROOT")) + QStringLiteral("/../squatted"));
}

} // namespace

class StartGuardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        const QByteArray path = QFile::encodeName(squattedDirectory());
        ::unlink(path.constData());
        QDir(squattedDirectory()).removeRecursively();
        QDir(squattedDirectory() + QStringLiteral("-target")).removeRecursively();
    }

    void squattedRuntimeDirectoryIsAnError_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("squat");
        QTest::addColumn<QString>("reason");
        for (const bool window : { false, true }) {
            const char *start = window ? "window" : "headless";
            QTest::addRow("%s, another user's", start) << window << "owner" << "belongs to user 65534";
            QTest::addRow("%s, writable by everyone", start) << window << "mode" << "mode 0777";
            QTest::addRow("%s, a symbolic link", start) << window << "link" << "not a directory";
        }
    }
    void squattedRuntimeDirectoryIsAnError()
    {
        QFETCH(bool, window);
        QFETCH(QString, squat);
        QFETCH(QString, reason);
        const QString directory = squattedDirectory();
        const QByteArray path = QFile::encodeName(directory);
        if (squat == QLatin1String("link")) {
            QVERIFY(QDir().mkpath(directory + QStringLiteral("-target")));
            QCOMPARE(::symlink(QFile::encodeName(directory + QStringLiteral("-target")).constData(), path.constData()), 0);
        } else {
            QVERIFY(QDir().mkpath(directory));
            QCOMPARE(::chmod(path.constData(), squat == QLatin1String("mode") ? 0777 : 0700), 0);
            if (squat == QLatin1String("owner")) {
                if (::geteuid() != 0)
                    QSKIP("giving the directory to another user needs root");
                QCOMPARE(::chown(path.constData(), nobody, nobody), 0);
            }
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENQ_RUNTIME_DIR"), directory);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess console;
        console.setProcessEnvironment(environment);
        console.start(zenqtest::zenqConsolePath(),
                      window ? QStringList()
                             : QStringList { QStringLiteral("--headless"), QStringLiteral("--plain"), QStringLiteral("--once") });
        QVERIFY(console.waitForStarted());
        QByteArray errors;
        QElapsedTimer timer;
        timer.start();
        while (!errors.contains(path) && console.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
            console.waitForReadyRead(50);
            errors += console.readAllStandardError();
        }
        if (window && console.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(console.processId()), SIGTERM); // the window start shows its error in a box
        QVERIFY(console.state() == QProcess::NotRunning || console.waitForFinished(20000));
        errors += console.readAllStandardError();
        QVERIFY2(errors.contains(path) && errors.contains(reason.toUtf8()), errors.constData());
        QVERIFY2(!errors.contains("another console"), errors.constData());
        QCOMPARE(console.exitStatus(), QProcess::NormalExit);
        QVERIFY(console.exitCode() != 0);
        QVERIFY2(QDir(directory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 "nothing is created in a directory others control");
    }
};

ZENQ_TEST_CLASS(StartGuardTest);
#include "StartGuardTest.moc"
