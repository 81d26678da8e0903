#pragma once
// Decodes a hand-over batch that is read in pieces: the text of all pieces together is exactly
// ZenqDecodeText of the whole batch (encoding detection, byte-order marks, invalid and split sequences),
// while only a few bytes are held between pieces (in the system code page: up to the next ASCII byte,
// 1 MiB at most). Not thread-safe.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

class TraceBatchDecoder
{
public:
    // `options` are ZenqLoadOption bits; `totalSize` is the size of the whole batch, which the guess of
    // UTF-16 needs before its end is read.
    TraceBatchDecoder(int options, qint64 totalSize);

    // The text of the next bytes that can be decoded now; what cannot yet (the bytes the encoding guess
    // still needs, the first bytes of a character or of a sequence) waits for the next piece.
    QString decode(QByteArrayView bytes);
    // The text of what is still waiting, once the batch has ended.
    QString finish();

    // Known once the first bytes are decoded (a ZenqTextEncoding code); before, the system code page.
    bool encodingKnown() const { return m_known; }
    int encoding() const { return m_encoding; }

private:
    QString decodeKnown(QByteArrayView bytes, bool last);
    QString decodeUtf8(QByteArrayView piece);
    void detect(QByteArrayView head, qint64 totalSize);

    int m_options;
    qint64 m_totalSize;
    bool m_known = false;
    int m_encoding = 2;       // ZenqEncodingAnsi
    qsizetype m_markLeft = 0; // bytes of the byte-order mark still to skip
    bool m_atStart = true;    // nothing of the body decoded yet
    QByteArray m_waiting;
    QStringDecoder m_decoder;
};
