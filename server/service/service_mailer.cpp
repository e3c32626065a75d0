/*
 * Sends outgoing messages by writing each one as a JSON file to the outbox folder and logging it,
 * then, when an SMTP URL is configured, handing it to a background thread that delivers it with
 * libcurl. start must run before send: it creates the outbox folder and, only with SMTP
 * configured, reads the password file and starts the thread. One mutex guards the queue, the stop
 * flag and the file sequence counter. send pushes under it and wakes the thread, which pops one
 * message at a time and delivers it outside the lock.
 */
#include "service_mailer.h"

#include "service_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <curl/curl.h>

namespace {

// Cursor over the message bytes that libcurl pulls through readPayload.
struct ReadState {
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl calls this repeatedly for upload data; each call copies at most size*count bytes from
// the current offset, and returning 0 once all bytes are sent ends the message.
size_t readPayload(char *buffer, size_t size, size_t count, void *userData)
{
    auto *state = static_cast<ReadState *>(userData);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = state->data.size() - state->offset;
    const qsizetype n = std::min(room, left);
    if (n <= 0)
        return 0;
    memcpy(buffer, state->data.constData() + state->offset, size_t(n));
    state->offset += n;
    return size_t(n);
}

// Header values come from validated addresses and fixed texts; line breaks
// are removed anyway so that nothing can add headers.
QByteArray headerSafe(const QString &text)
{
    QString clean = text;
    clean.remove(QLatin1Char('\r'));
    clean.remove(QLatin1Char('\n'));
    return clean.toUtf8();
}

} // namespace

Mailer::Mailer(const ServiceConfig &config, const QString &outboxDir)
    : _config(config)
    , _outboxDir(outboxDir)
{
}

Mailer::~Mailer()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The flag is set under the mutex so the sender thread cannot miss the wake-up between
        // checking its predicate and starting to wait.
        _stopping = true;
    }
    _wake.notify_all();
    // Joining waits until every message still queued has been handled, because senderLoop exits
    // only once the queue is empty.
    if (_thread.joinable())
        _thread.join();
}

bool Mailer::start(QString *error)
{
    if (!QDir().mkpath(_outboxDir)) {
        *error = QStringLiteral("cannot create outbox folder ") + _outboxDir;
        return false;
    }
    // Without SMTP only the outbox is used, so no password is read and no thread is started.
    if (_config.smtpUrl.isEmpty())
        return true;
    if (!_config.smtpPasswordFile.isEmpty()) {
        QFile file(_config.smtpPasswordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read SMTP password file ") + _config.smtpPasswordFile;
            return false;
        }
        _smtpPassword = file.readAll();
        // Trailing line breaks, such as the newline that ends most text files, are stripped from
        // the password.
        while (_smtpPassword.endsWith('\n') || _smtpPassword.endsWith('\r'))
            _smtpPassword.chop(1);
    }
    // The thread uses this object, so it must not outlive the Mailer; the destructor stops and
    // joins it.
    _thread = std::thread([this] { senderLoop(); });
    return true;
}

void Mailer::send(const OutboundMessage &message)
{
    // The outbox file is written synchronously on every call, before any SMTP attempt.
    writeOutbox(message);
    if (message.code.isEmpty())
        serviceLog(QStringLiteral("Outbox: %1 message for %2").arg(message.kind, message.to));
    else
        serviceLog(QStringLiteral("Outbox: %1 code for %2: %3").arg(message.kind, message.to, message.code));
    // Nothing is queued without SMTP, since no thread exists to drain the queue.
    if (_config.smtpUrl.isEmpty())
        return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _queue.push_back(message);
    }
    _wake.notify_one();
}

void Mailer::writeOutbox(const OutboundMessage &message)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 sequence;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The counter tells apart messages written within the same millisecond.
        sequence = ++_sequence;
    }
    QJsonObject json{{QStringLiteral("to"), message.to},
                     {QStringLiteral("kind"), message.kind},
                     {QStringLiteral("code"), message.code},
                     {QStringLiteral("subject"), message.subject},
                     {QStringLiteral("body"), message.body},
                     {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODateWithMs)}};
    if (!message.org.isEmpty())
        json.insert(QStringLiteral("org"), message.org);
    if (!message.invitedBy.isEmpty())
        json.insert(QStringLiteral("invited_by"), message.invitedBy);
    // Names sort in the order the messages were written.
    const QString name = QStringLiteral("%1-%2-%3.json")
                             .arg(now, 13, 10, QLatin1Char('0'))
                             .arg(sequence, 6, 10, QLatin1Char('0'))
                             .arg(message.kind);
    // Example: now 5 and sequence 7 give "0000000000005-000007-<kind>.json". QSaveFile writes to a
    // temporary file and renames it on commit, so the final name never holds a partial file.
    QSaveFile file(_outboxDir + QLatin1Char('/') + name);
    // A write failure is only logged; send carries on with logging and queueing.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        serviceLog(QStringLiteral("Outbox: cannot write %1").arg(name));
}

void Mailer::senderLoop()
{
    for (;;) {
        OutboundMessage message;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // Woken by send or by the destructor; the predicate also covers spurious wake-ups.
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            // Returns only when the queue is empty, so after _stopping is set any remaining
            // messages are still delivered first.
            if (_queue.empty())
                return;
            message = _queue.front();
            _queue.pop_front();
        }
        QString error;
        // Delivery runs without the lock so send is not blocked during the network exchange; a
        // failed message is logged and dropped, not retried.
        if (deliver(message, &error))
            serviceLog(QStringLiteral("Mail: %1 message sent to %2").arg(message.kind, message.to));
        else
            serviceLog(QStringLiteral("Mail: sending to %1 failed: %2").arg(message.to, error));
    }
}

bool Mailer::deliver(const OutboundMessage &message, QString *error) const
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        *error = QStringLiteral("curl unavailable");
        return false;
    }
    ReadState payload;
    // Headers, a blank line and the body form the message text; headerSafe strips CR and LF from
    // each header value so none can begin a new header line.
    payload.data = "From: Boothmark <" + headerSafe(_config.smtpFrom) + ">\r\n"
                   "To: <" + headerSafe(message.to) + ">\r\n"
                   "Subject: " + headerSafe(message.subject) + "\r\n"
                   "Date: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\n"
                   "MIME-Version: 1.0\r\n"
                   "Content-Type: text/plain; charset=UTF-8\r\n"
                   "\r\n" + message.body.toUtf8() + "\r\n";

    const QByteArray url = _config.smtpUrl.toUtf8();
    const QByteArray from = "<" + headerSafe(_config.smtpFrom) + ">";
    const QByteArray to = "<" + headerSafe(message.to) + ">";
    const QByteArray user = _config.smtpUser.toUtf8();
    const QByteArray caFile = _config.smtpCaFile.toUtf8();
    // The recipient list must stay alive until curl_easy_perform returns, and it is freed right
    // after.
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    // payload is read during curl_easy_perform, so it lives on this function's stack for the whole
    // transfer.
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    // UPLOAD makes libcurl send the read data as the message content of the SMTP transaction.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // NOSIGNAL stops libcurl from using signals for timeouts, which matters because this runs on a
    // worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Credentials only ever travel over TLS.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, user.isEmpty() ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, _smtpPassword.constData());
    }
    // Without a CA file libcurl uses its default certificate store.
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    const CURLcode rc = curl_easy_perform(curl);
    // Both are released whatever the outcome, before the result is checked.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        *error = QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    return true;
}
