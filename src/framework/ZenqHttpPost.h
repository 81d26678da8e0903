#pragma once
// One HTTP POST, waited for on the calling thread in a local event loop that takes no user input: one
// deadline for the whole exchange, a cap on the answer, and no redirect followed. For the deliveries to the
// framework's web servers. Any thread with an event dispatcher; reentrant.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QString>

// How one POST ended and what it brought.
struct ZenqHttpAnswer
{
    enum class End {
        Received, // the answer arrived whole; any status, a redirect's included
        Failed,   // the transfer failed: no connection, an error status, a body Qt could not decode
        TimedOut, // the deadline passed first
        TooLarge, // the answer announced or brought more than the cap
    };
    End end = End::Failed;
    int status = 0;       // the HTTP status; 0 when none arrived
    QString reasonPhrase; // the status line's text
    QByteArray body;      // what arrived, at most the cap (an error status's body too); empty for TooLarge
    QString errorString;  // why the transfer failed, for Failed

    // The whole answer of a 2xx status.
    bool succeeded() const { return end == End::Received && status >= 200 && status < 300; }
};

// Posts `body` with the request's URL and headers. A redirect is never followed: its status is the
// answer, so a POST neither turns into a GET nor goes to an address the caller did not give. The answer
// is taken as it arrives, after any decompression, and refused as soon as it shows more than
// `maxAnswerBytes` (announced length or bytes arrived). Past `deadline` the transfer is aborted.
ZenqHttpAnswer ZenqHttpPost(QNetworkRequest request, const QByteArray &body, qint64 maxAnswerBytes,
                            QDeadlineTimer deadline);
