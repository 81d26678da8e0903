// The test-script reader: a D_TESTS script as a user typed it, run by the service manager's runner
// against an empty documentation-and-test database of an installation without services, so every
// "Execute" and "Sample" ends in an error the runner reports instead of a call.
#include "FuzzSupport.h"
#include "servicemanager/ZenqTestRunner.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <exception>

namespace {
QSqlDatabase &database()
{
    static QSqlDatabase db = [] {
        QSqlDatabase opened = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
        opened.setDatabaseName(QStringLiteral(":memory:"));
        opened.open();
        QSqlQuery(opened).exec(QStringLiteral("CREATE TABLE D_XMLBEHAVIOUR (APPNAME_ VARCHAR(100), SAMPLENAME_ "
                                              "VARCHAR(100), INPUTSAMPLE_ TEXT, OUTPUTSAMPLE_ TEXT)"));
        return opened;
    }();
    return db;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString script = QString::fromUtf8(zenqfuzz::bytesOf(data, size));
    for (const QString &line : ZenqSplitScriptLines(script))
        ZenqParseScriptLine(line);
    ZenqTestRunner runner;
    runner.connection(); // the call object exists before the first line
    try {
        runner.RunTestScript(QStringLiteral("FuzzService"), script, database());
    } catch (const std::exception &) {
        // The window shows the error with its line; nothing else to check here.
    }
    return 0;
}
