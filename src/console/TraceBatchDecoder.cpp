#include "TraceBatchDecoder.h"

#include "framework/ZenqTextEncoding.h"

#include <utility>

namespace {

bool isContinuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// The last place where UTF-8 may be cut without changing the text: QString::fromUtf8 of the two parts is
// the text of the whole. Such a place follows an ASCII byte, or it is one the decoder always reaches
// whatever came before: a byte that is no continuation byte, or one behind three continuation bytes
// (no sequence is longer than four). `data` starts at such a place. 0 when there is none yet.
qsizetype lastUtf8Boundary(QByteArrayView data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.data());
    const qsizetype n = data.size();
    if (n == 0)
        return 0;
    if (p[n - 1] < 0x80)
        return n;
    for (qsizetype k = n - 1; k > 0 && k >= n - 4; --k) {
        if (p[k - 1] < 0x80 || !isContinuation(p[k]))
            return k;
        bool behindContinuations = true;
        for (qsizetype j = std::max<qsizetype>(0, k - 3); j < k; ++j)
            behindContinuations = behindContinuations && isContinuation(p[j]);
        if (behindContinuations)
            return k;
    }
    return 0;
}

// What waits for an ASCII byte at most; behind it the text is cut between characters.
constexpr qsizetype longestWait = 1024 * 1024;

// Behind the last ASCII byte: Qt's stateful decoder of the system code page loses text when a
// sequence is split, so it is never given one; 0 when there is no ASCII byte.
qsizetype lastAsciiBoundary(QByteArrayView data)
{
    for (qsizetype k = data.size(); k > 0; --k)
        if (static_cast<uchar>(data[k - 1]) < 0x80)
            return k;
    return 0;
}

} // namespace

TraceBatchDecoder::TraceBatchDecoder(int options, qint64 totalSize) : m_options(options), m_totalSize(totalSize)
{}

QString TraceBatchDecoder::decode(QByteArrayView bytes)
{
    if (m_known)
        return decodeKnown(bytes, false);
    const qint64 wanted = std::min<qint64>(m_totalSize, ZenqEncodingProbeBytes);
    if (m_waiting.size() + bytes.size() < wanted) {
        m_waiting += bytes;
        return {};
    }
    if (m_waiting.isEmpty()) {
        detect(bytes, m_totalSize);
        return decodeKnown(bytes, false);
    }
    QByteArray head = std::exchange(m_waiting, {});
    head += bytes;
    detect(head, m_totalSize);
    return decodeKnown(head, false);
}

QString TraceBatchDecoder::finish()
{
    if (m_known)
        return decodeKnown({}, true);
    // Shorter than announced: the guess sees what there is, as it would have seen the whole file.
    const QByteArray head = std::exchange(m_waiting, {});
    detect(head, head.size());
    return decodeKnown(head, true);
}

void TraceBatchDecoder::detect(QByteArrayView head, qint64 totalSize)
{
    m_encoding = ZenqDetectEncoding(head, totalSize, m_options, &m_markLeft);
    m_known = true;
    if (m_encoding == ZenqEncodingUtf16LE)
        m_decoder = QStringDecoder(QStringConverter::Utf16LE);
    else if (m_encoding != ZenqEncodingUtf8)
        m_decoder = QStringDecoder(QStringConverter::System);
}

QString TraceBatchDecoder::decodeKnown(QByteArrayView bytes, bool last)
{
    if (m_markLeft > 0) {
        const qsizetype skip = std::min(m_markLeft, bytes.size());
        bytes = bytes.sliced(skip);
        m_markLeft -= skip;
    }
    if (m_encoding == ZenqEncodingUtf16LE)
        return m_decoder.decode(bytes); // keeps half a character in its state; left there at the end, as whole
    QByteArray joined;
    QByteArrayView data = bytes;
    if (!m_waiting.isEmpty()) {
        joined = std::exchange(m_waiting, {});
        joined += bytes;
        data = joined;
    }
    const bool utf8 = m_encoding == ZenqEncodingUtf8;
    qsizetype cut = last ? data.size() : utf8 ? lastUtf8Boundary(data) : lastAsciiBoundary(data);
    if (cut == 0 && data.size() > longestWait)
        cut = lastUtf8Boundary(data); // no ASCII far and wide: at least not inside a character
    const QByteArrayView piece = data.first(cut);
    m_waiting = data.sliced(cut).toByteArray();
    if (piece.isEmpty())
        return {};
    return utf8 ? decodeUtf8(piece) : m_decoder.decode(piece);
}

QString TraceBatchDecoder::decodeUtf8(QByteArrayView piece)
{
    if (std::exchange(m_atStart, false))
        return QString::fromUtf8(piece);
    // QString::fromUtf8 drops a byte-order mark at the start of what it is given; inside the batch it is
    // a character.
    QString marks;
    while (piece.startsWith(UTF8Header)) {
        marks += QChar(0xFEFF);
        piece = piece.sliced(UTF8Header.size());
    }
    return marks.isEmpty() ? QString::fromUtf8(piece) : marks + QString::fromUtf8(piece);
}
