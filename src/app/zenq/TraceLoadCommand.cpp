// zenq load: trace load for benchmarks and reliability tests, written the way framework programs do.
#include "Command.h"

#include "framework/ZenqTextEncoding.h"
#include "framework/ZenqTrace.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <type_traits>

namespace {

// The command's name, used in every usage error and failure this file reports.
constexpr const char *name = "load";

// Characters of every width in each encoding, so that a lost or doubled byte shows.
const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ 0123456789 äöüß €ñ");

// Appends the decimal digits of a value that is not negative, without building a temporary string.
// For 42: digits[19]='2', digits[18]='4', at=18, and two characters are appended.
void appendNumber(QString &out, qint64 value)
{
    // Twenty places hold the 19 digits of the largest qint64. The do-while loop writes "0" for
    // zero.
    char16_t digits[20];
    int at = 20;
    do {
        digits[--at] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    out.append(QStringView(digits + at, 20 - at));
}

// The value of a number option, checked against its range; false with the usage error's text.
template <typename Number>
[[nodiscard]] bool numberOption(const zenqtool::CommandLine &line, const QString &option, Number &number,
                                Number minimum, QString *error)
{
    // An option that is not set leaves the caller's default untouched and counts as success.
    if (!line.isSet(option))
        return true;
    bool ok = false;
    const QString text = line.value(option);
    // The parser is picked at compile time by type; any type other than double and quint32 is
    // parsed as int.
    if constexpr (std::is_same_v<Number, double>)
        number = text.toDouble(&ok);
    else if constexpr (std::is_same_v<Number, quint32>)
        number = text.toUInt(&ok);
    else
        number = text.toInt(&ok);
    // Text that does not parse, or a value below the minimum such as --length=0, fills the error
    // and returns false.
    if (ok && number >= minimum)
        return true;
    *error = QStringLiteral("bad value for --%1: '%2'").arg(option, text);
    return false;
}

int loadCommand(const zenqtool::CommandLine &line)
{
    qint64 count = -1;
    int length = 100;
    int batch = 1000;
    double rate = 0;
    quint32 seed = 1;
    QString error;
    // The first failing option stops the chain, so the error names that option.
    if (!numberOption(line, QStringLiteral("length"), length, 1, &error)
        || !numberOption(line, QStringLiteral("batch"), batch, 1, &error)
        || !numberOption(line, QStringLiteral("rate"), rate, 0.0, &error)
        || !numberOption(line, QStringLiteral("seed"), seed, 0u, &error))
        return zenqtool::usageError(name, error);
    // numberOption admits a rate of 0. Refusing it here means that a rate is positive exactly when
    // --rate was given, which the pacing below relies on.
    if (line.isSet(QStringLiteral("rate")) && rate <= 0)
        return zenqtool::usageError(
            name, QStringLiteral("bad value for --rate: '%1'").arg(line.value(QStringLiteral("rate"))));
    const bool randomLength = line.isSet(QStringLiteral("random-length"));
    const QString writer = line.value(QStringLiteral("writer"), QStringLiteral("W"));
    // The writer becomes the first space-separated field of "ID SEQUENCE PAYLOAD", so it must be
    // one nonempty word.
    if (writer.isEmpty() || writer.contains(QLatin1Char(' ')))
        return zenqtool::usageError(name, QStringLiteral("bad value for --writer: '%1'").arg(writer));
    zenqtool::HandOverTarget target;
    if (!zenqtool::readHandOverTarget(line, target, &error))
        return zenqtool::usageError(name, error);
    // Only COUNT is positional. A second word is refused before a missing COUNT is reported.
    if (line.positional().size() > 1)
        return zenqtool::usageError(name, QStringLiteral("unexpected argument %1").arg(line.positional().at(1)));
    if (line.positional().isEmpty())
        return zenqtool::usageError(name, QStringLiteral("how many lines? (COUNT)"));
    bool ok = false;
    // COUNT 0 passes: the loop below writes nothing and the command returns 0.
    count = line.positional().first().toLongLong(&ok);
    if (!ok || count < 0)
        return zenqtool::usageError(name, QStringLiteral("bad value for COUNT: '%1'").arg(line.positional().first()));

    // A fixed seed repeats the same random payloads on every run with it.
    QRandomGenerator random(seed);
    const ZenqTraceSettingsSnapshot settings = ZenqReadTraceSettings();
    QElapsedTimer clock;
    clock.start();
    QString block;
    QString fixedPayload;
    // The fixed payload cycles through the first 26 characters: a length of 30 gives "abc…z"
    // followed by "abcd".
    for (int c = 0; c < length; ++c)
        fixedPayload += alphabet.at(c % 26);
    // One text buffer for every line: a writer of a flood should cost little more than its bytes.
    QString text;
    QString payload = fixedPayload;
    const QString writerField = writer + QLatin1Char(' ');
    // sequence advances only in the inner loop; each outer pass writes one block.
    for (qint64 sequence = 0; sequence < count;) {
        block.resize(0); // keeps the capacity, unlike clear()
        // The last block is shorter: COUNT 2500 with batch 1000 gives blocks of 1000, 1000 and
        // 500.
        const qint64 end = std::min(count, sequence + batch);
        for (; sequence < end; ++sequence) {
            if (randomLength) {
                // QRandomGenerator::bounded excludes its upper bound, so sizes run from 1 to
                // 2*length-1. Each character is drawn from the whole alphabet, including the
                // non-ASCII ones.
                const int size = static_cast<int>(random.bounded(1, 2 * length));
                payload.resize(size);
                for (int c = 0; c < size; ++c)
                    payload[c] = alphabet.at(static_cast<int>(random.bounded(alphabet.size())));
            }
            text.resize(0);
            text += writerField;
            // The sequence counts from 0, so lines carry 0 to COUNT-1.
            appendNumber(text, sequence);
            text += QLatin1Char(' ');
            text += payload;
            // The formatted line is appended to block; the line break is added separately after
            // it.
            ZenqAppendTraceLine(block, text, 0, settings);
            block += wCRLFs_;
        }
        // A failed append ends the run with a failure; blocks written before it stay in the file.
        if (!ZenqAppendToHandOver(target.location, block, target.encoding, &error))
            return zenqtool::failure(name, error);
        if (rate > 0) {
            // This is the time by which sequence lines should be written. At 5000 lines a second,
            // 1000 lines are due at 200 ms; if 50 ms have passed, it sleeps 150 ms.
            const qint64 due = static_cast<qint64>(static_cast<double>(sequence) * 1000.0 / rate);
            if (due > clock.elapsed())
                QThread::msleep(static_cast<unsigned long>(due - clock.elapsed()));
        }
    }
    return 0;
}

} // namespace

ZENQ_COMMAND(
    loadCommand,
    { .name = "load",
      .synopsis = "COUNT",
      .summary = "Write generated trace lines, for benchmarks and reliability tests.",
      .description = "Generate trace load: COUNT lines \"ID SEQUENCE PAYLOAD\" (formatted by the trace settings, mixed "
                     "scripts), appended to the hand-over file in blocks under the trace lock, optionally at a steady "
                     "rate.",
      .options = { { .name = "length",
                     .valueName = "N",
                     .meaning = "Characters of payload per line.",
                     .defaultText = "100" },
                   { .name = "random-length", .meaning = "Payloads of 1 to 2N characters, chosen at random." },
                   { .name = "batch",
                     .valueName = "K",
                     .meaning = "Lines appended in one block.",
                     .defaultText = "1000" },
                   { .name = "rate",
                     .valueName = "LINES_PER_SECOND",
                     .meaning = "Write at this steady rate.",
                     .defaultText = "as fast as possible" },
                   { .name = "writer",
                     .valueName = "ID",
                     .meaning = "The writer's name at the start of each "
                                "line (no spaces).",
                     .defaultText = "W" },
                   { .name = "seed", .valueName = "S", .meaning = "Seed of the random payloads.", .defaultText = "1" },
                   zenqtool::locationOption(),
                   zenqtool::encodingOption() },
      .example = "zenq load 100000 --random-length --rate 5000 --writer=A" });
