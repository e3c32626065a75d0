#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;
class QHttpMultiPart;

// One HTTP reply as the services see it. `error` is set only when no HTTP
// reply arrived at all (connection refused, DNS, TLS, time limit); an HTTP
// error status is a reply like any other.
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QString error;
    bool timedOut = false;

    bool transportOk() const { return error.isEmpty(); }
};

// The process-wide HTTP client over one QNetworkAccessManager. Every call is
// asynchronous; a time limit bounds the whole exchange, not just silence.
class HttpClient
{
public:
    using Headers = QHash<QByteArray, QByteArray>;
    // Called with (bytes sent, bytes total) while a body is uploaded.
    using UploadProgress = std::function<void(qint64, qint64)>;

    static QNetworkAccessManager &manager();

    static QCoro::Task<HttpResponse> get(const QUrl &url, int timeoutMs = -1, const Headers &headers = {});
    static QCoro::Task<HttpResponse> post(const QUrl &url, const QByteArray &body, const Headers &headers,
                                          int timeoutMs = -1);
    // Posts a form of text fields, URL-encoded in UTF-8.
    static QCoro::Task<HttpResponse> postForm(const QUrl &url, const QList<QPair<QString, QString>> &fields,
                                              const Headers &headers, int timeoutMs = -1);
    // Posts a multipart body; the multipart object is owned by the call.
    static QCoro::Task<HttpResponse> postMultipart(const QUrl &url, QHttpMultiPart *multipart,
                                                   const Headers &headers, UploadProgress onProgress = {},
                                                   int timeoutMs = -1);

    // Trust an extra CA certificate file for TLS (tests with self-signed peers).
    static void addCaCertificates(const QString &pemPath);

private:
    static QNetworkRequest request(const QUrl &url, const Headers &headers);
};
