/*
 * Sends GET and POST requests through one shared QNetworkAccessManager and turns each reply into
 * an HttpResponse. Each public call builds a request from the URL and raw headers, starts it on
 * the manager and awaits finish. finish arms an optional single-shot timer that aborts the reply,
 * waits for the reply to end, and sorts the outcome into a timeout, an HTTP status with its body,
 * or a transport error. postForm encodes its fields and delegates to post. postMultipart makes the
 * reply the owner of the multipart body, and addCaCertificates changes the process-wide default
 * TLS configuration.
 */
#include "platform/http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

namespace {
// Waits for the reply and classifies it. A negative timeoutMs means no limit. Zero or more starts
// a timer over the whole wait, so with 5000 a download still streaming after five seconds is
// aborted.
QCoro::Task<HttpResponse> finish(QNetworkReply *reply, int timeoutMs)
{
    // The QPointer turns null if the reply object is destroyed during the wait, so the reply is
    // not touched afterwards.
    QPointer<QNetworkReply> guard(reply);
    bool timedOut = false;
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        // The reply is the connection's context, so the lambda is disconnected if the reply dies.
        // The captured flag and the timer both live in this coroutine frame.
        QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            // Aborting finishes the reply, which resumes the await below. The flag lets that case
            // be told apart from other failures.
            reply->abort();
        });
        timer.start(timeoutMs);
    }
    // A reply that has already finished would never signal again, so the await is skipped. The -1
    // disables QCoro's own limit and leaves the time limit to the timer.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    timer.stop();

    HttpResponse r;
    if (!guard) {
        r.error = QStringLiteral("Request cancelled");
        co_return r;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The timeout is checked first because an aborted reply carries no useful status. The text
    // includes the limit, for example "took longer than 5000 ms".
    if (timedOut) {
        r.timedOut = true;
        r.error = QStringLiteral("TimeoutException: request took longer than %1 ms").arg(timeoutMs);
    } else if (status.isValid()) {
        r.status = status.toInt();
        r.body = reply->readAll();
    } else {
        // Without a status no HTTP reply arrived. An empty error string still yields non-empty
        // text, so transportOk() is false.
        r.error = reply->errorString();
        if (r.error.isEmpty())
            r.error = QStringLiteral("Network error");
    }
    // The reply is released through the event loop, together with its children such as a multipart
    // body.
    reply->deleteLater();
    co_return r;
}
} // namespace

QNetworkAccessManager &HttpClient::manager()
{
    // Created on the first call and never deleted, so it lasts for the whole process. The policy
    // follows redirects except from HTTPS to HTTP.
    static QNetworkAccessManager *nam = [] {
        auto *m = new QNetworkAccessManager();
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *nam;
}

QNetworkRequest HttpClient::request(const QUrl &url, const Headers &headers)
{
    QNetworkRequest req(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        req.setRawHeader(it.key(), it.value());
    return req;
}

QCoro::Task<HttpResponse> HttpClient::get(const QUrl &url, int timeoutMs, const Headers &headers)
{
    QNetworkReply *reply = manager().get(request(url, headers));
    co_return co_await finish(reply, timeoutMs);
}

QCoro::Task<HttpResponse> HttpClient::post(const QUrl &url, const QByteArray &body, const Headers &headers,
                                           int timeoutMs)
{
    QNetworkRequest req = request(url, headers);
    // The lookup matches the byte key exactly. Without a "Content-Type" entry the body is sent as
    // application/octet-stream.
    if (!headers.contains("Content-Type"))
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    QNetworkReply *reply = manager().post(req, body);
    co_return co_await finish(reply, timeoutMs);
}

QCoro::Task<HttpResponse> HttpClient::postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields,
                                               const Headers &headers, int timeoutMs)
{
    // application/x-www-form-urlencoded: every byte outside the unreserved
    // set is percent-encoded, so "&", "=" and "+" in values survive.
    QByteArray body;
    // Pairs are joined with "&" in list order. For example ("q", "a b&c") becomes q=a%20b%26c, and
    // an empty list gives an empty body.
    for (const auto &f : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    Headers h = headers;
    // insert replaces any Content-Type the caller passed.
    h.insert("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    co_return co_await post(url, body, h, timeoutMs);
}

QCoro::Task<HttpResponse> HttpClient::postMultipart(const QUrl &url, QHttpMultiPart *multipart,
                                                    const Headers &headers, UploadProgress onProgress,
                                                    int timeoutMs)
{
    QNetworkReply *reply = manager().post(request(url, headers), multipart);
    // The reply becomes the parent, so the body is freed when finish releases the reply. Callers
    // must not delete it themselves.
    multipart->setParent(reply);
    if (onProgress) {
        // Progress is reported only while the reply exists, because the reply is the connection's
        // context.
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [onProgress](qint64 sent, qint64 total) { onProgress(sent, total); });
    }
    co_return co_await finish(reply, timeoutMs);
}

void HttpClient::addCaCertificates(const QString &pemPath)
{
    // Reads the default configuration, adds the PEM file's certificates and installs the result
    // again for the whole process.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(pemPath);
    QSslConfiguration::setDefaultConfiguration(conf);
}
