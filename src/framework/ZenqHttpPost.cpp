/*
 * Sends one POST and blocks in a local event loop until the reply finishes, the deadline fires or
 * the answer passes maxAnswerBytes. Body bytes are taken on each readyRead and once more after the
 * loop, and a Content-Length above the cap refuses early. The end state is chosen in order: timed
 * out, too large, network error, received.
 */
#include "ZenqHttpPost.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <memory>

ZenqHttpAnswer ZenqHttpPost(QNetworkRequest request, const QByteArray &body, qint64 maxAnswerBytes,
                            QDeadlineTimer deadline)
{
    // Redirects are not followed: a redirect status comes back as the answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    ZenqHttpAnswer answer;
    bool timedOut = false;
    bool tooLarge = false;
    QNetworkAccessManager manager;
    // Declared after the manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    const auto refuseAsTooLarge = [&] {
        tooLarge = true;
        answer.body.clear();
        if (!reply->isFinished())
            reply->abort(); // emits finished
    };
    // Taken as it arrives, after Qt's decompression, so the cap holds however the answer is framed or encoded.
    const auto take = [&] {
        if (tooLarge)
            return;
        // Reads at most one byte past the cap, enough to detect an overflow: with a cap of 10 and
        // 8 bytes held it reads up to 3, and reaching 11 refuses.
        answer.body += reply->read(maxAnswerBytes + 1 - answer.body.size());
        if (answer.body.size() > maxAnswerBytes)
            refuseAsTooLarge();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
        // Without the header the value is 0 and never refuses; the cap in take still applies.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxAnswerBytes)
            refuseAsTooLarge();
    });
    reply->setReadBufferSize(1024 * 1024); // Qt's network thread then reads no further ahead of `take`
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort(); // emits finished
    });
    // A deadline of forever starts no timer, so only the reply ends the wait.
    if (!deadline.isForever())
        timer.start(std::chrono::milliseconds(deadline.remainingTime()));
    // A reply that finished before this point would never emit finished into the loop, so the loop
    // is skipped.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents); // no clicks re-enter the caller meanwhile
    timer.stop();
    // Picks up bytes left after the last readyRead; after a timeout the partial body is not topped
    // up.
    if (!timedOut)
        take();

    // Status is 0 when no HTTP response arrived.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (timedOut) {
        answer.end = ZenqHttpAnswer::End::TimedOut;
    } else if (tooLarge) {
        answer.end = ZenqHttpAnswer::End::TooLarge;
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.end = ZenqHttpAnswer::End::Failed;
        answer.errorString = reply->errorString();
    } else {
        answer.end = ZenqHttpAnswer::End::Received;
    }
    return answer;
}
