/*
 * Chooses the encoding of a byte text from its first bytes, then converts between bytes and
 * QString as UTF-16LE, UTF-8 or the system's 8-bit code page. ZenqDetectEncoding is the one place
 * that decides, both for ZenqDecodeText and for direct callers, and it reports how many mark bytes
 * to skip. ZenqEncodeText and ZenqByteOrderMark take that result so that text can be written back
 * in the same form.
 */
#include "ZenqTextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool looksLikeUtf16LE(QByteArrayView head, qint64 totalSize)
{
    // A text of odd length, or shorter than one unit, is never guessed as UTF-16LE.
    if (totalSize < 2 || totalSize % 2 != 0)
        return false;
    const qsizetype probe = std::min<qsizetype>({ head.size(), ZenqEncodingProbeBytes, qsizetype(totalSize) });
    qsizetype zeroHigh = 0;
    // The odd offsets hold the high byte of each little-endian unit; Latin-1 characters have it
    // zero.
    for (qsizetype i = 1; i < probe; i += 2)
        zeroHigh += head.at(i) == '\0';
    // With a probe of 100 bytes (50 units), at least 25 zero high bytes are needed.
    return zeroHigh * 2 >= probe / 2; // at least half of the probed characters are Latin-1
}

} // namespace

int ZenqDetectEncoding(QByteArrayView head, qint64 totalSize, int options, qsizetype *markLength)
{
    int found = ZenqEncodingAnsi;
    qsizetype skip = 0;
    // The checks run in a fixed order: a mark first, then the UTF-16 guess, then the UTF-8
    // default; each is enabled only by its own option bit, and when none applies the result is
    // Ansi.
    if ((options & ZenqLoadHonourBom) && head.startsWith("\xFF\xFE")) {
        found = ZenqEncodingUtf16LE;
        skip = 2;
    } else if ((options & ZenqLoadHonourBom) && head.startsWith(UTF8Header)) {
        found = ZenqEncodingUtf8;
        // The UTF-8 mark is three bytes long, and the decoder skips exactly that many.
        skip = 3;
    } else if ((options & ZenqLoadGuessUtf16) && looksLikeUtf16LE(head, totalSize)) {
        found = ZenqEncodingUtf16LE;
    } else if (options & ZenqLoadDefaultUtf8) {
        found = ZenqEncodingUtf8;
    }
    if (markLength)
        *markLength = skip;
    return found;
}

QString ZenqDecodeText(const QByteArray &bytes, int options, int *encoding)
{
    qsizetype skip = 0;
    const int found = ZenqDetectEncoding(bytes, bytes.size(), options, &skip);
    if (encoding)
        *encoding = found;
    // Decoding starts after the mark, so the mark never appears in the returned text.
    const QByteArrayView body(bytes.constData() + skip, bytes.size() - skip);
    switch (found) {
    case ZenqEncodingUtf16LE: {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder.decode(body);
    }
    case ZenqEncodingUtf8:
        return QString::fromUtf8(body);
    default:
        // Ansi and any unrecognised value both fall back to the system code page.
        return JAnsiToWide(body.toByteArray());
    }
}

QByteArray ZenqEncodeText(const QString &text, int encoding)
{
    switch (encoding) {
    case ZenqEncodingUtf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        return encoder.encode(text);
    }
    case ZenqEncodingUtf8:
        return text.toUtf8();
    default:
        return JWideToAnsi(text);
    }
}

QByteArray ZenqByteOrderMark(int encoding)
{
    switch (encoding) {
    case ZenqEncodingUtf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case ZenqEncodingUtf8:
        return UTF8Header;
    default:
        return {};
    }
}

QString JAnsiToWide(const QByteArray &ansi)
{
    // QStringConverter::System uses the locale's code page, so the same bytes can decode
    // differently on another machine.
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(ansi);
}

QByteArray JWideToAnsi(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}
