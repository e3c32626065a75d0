/*
 * Runs the reference service as a child process and talks to it over HTTP with blocking calls.
 * start makes a temporary data folder and lets the service choose a port. launch reads the bound
 * port from stdout, then polls /health until it answers. restart relaunches with the same port and
 * folder, so stored data and URLs survive. Request helpers build URLs under /api/boothmark/, add
 * the token header when given one, and return (status, body), or (0, error text) on transport
 * failure.
 */
#include "support/test_service.h"

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {

QPair<int, QByteArray> toPair(const HttpResponse &r)
{
    // Status 0 marks a request that got no HTTP reply at all.
    if (!r.transportOk())
        return {0, r.error.toUtf8()};
    return {r.status, r.body};
}

HttpClient::Headers tokenHeader(const QString &token)
{
    HttpClient::Headers headers;
    // An empty token sends no header, so the request is anonymous.
    if (!token.isEmpty())
        headers.insert("X-Auth-Token", token.toUtf8());
    return headers;
}

constexpr int kRequestTimeoutMs = 30000;

} // namespace

TestService::TestService(QObject *parent)
    : QObject(parent)
{
}

TestService::~TestService()
{
    // Stops the child process so that no service outlives the test object.
    stop();
}

bool TestService::start(const QStringList &extraArgs)
{
    stop();
    // Replacing the pointer deletes the previous QTemporaryDir, which removes its folder.
    _dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/boothmark-service-XXXXXX"));
    if (!_dir->isValid())
        return false;
    // Kept so that restart passes the same options again.
    _extraArgs = extraArgs;
    return launch(0);
}

bool TestService::restart()
{
    // restart needs a successful launch first; without a folder or a port there is nothing to
    // reuse.
    if (!_dir || _port == 0)
        return false;
    stop();
    return launch(_port);
}

bool TestService::launch(int port)
{
    const QString program = QStringLiteral(BOOTHMARK_BIN_DIR) + QStringLiteral("/boothmark-service");
    // Port 0 asks the service to choose; restart passes the remembered port instead.
    QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                     QString::number(port), QStringLiteral("--data"), _dir->path()};
    args += _extraArgs;

    _process = new QProcess(this);
    // stderr goes straight to the test's own output, while stdout is read below to find the port.
    _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process->start(program, args);
    if (!_process->waitForStarted(5000)) {
        qWarning("TestService: cannot start %s", qPrintable(program));
        delete _process;
        _process = nullptr;
        return false;
    }

    // The service prints "Listening on http://127.0.0.1:<port>" once bound.
    static const QRegularExpression listening(QStringLiteral("Listening on http://127\\.0\\.0\\.1:(\\d+)"));
    // One 10-second deadline covers both the wait for the listening line and the health checks.
    QDeadlineTimer deadline(10000);
    QByteArray out;
    int found = 0;
    while (!deadline.hasExpired()) {
        if (_process->state() != QProcess::Running)
            break;
        _process->waitForReadyRead(100);
        out += _process->readAllStandardOutput();
        // Matches against all output so far, so a line split across two reads is still found.
        const auto match = listening.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            found = match.captured(1).toInt();
            break;
        }
    }
    // Fails when no port was printed, when a restart bound a different port than asked, or when
    // the process has exited.
    if (found == 0 || (port != 0 && found != port) || _process->state() != QProcess::Running) {
        qWarning("TestService: the service did not start listening");
        stop();
        return false;
    }
    _port = found;
    while (!deadline.hasExpired()) {
        // Polls every 50 ms until /health answers 200 or the shared deadline runs out.
        if (get(QStringLiteral("/health")).first == 200)
            return true;
        QThread::msleep(50);
    }
    qWarning("TestService: the service does not answer");
    stop();
    return false;
}

void TestService::stop()
{
    if (!_process)
        return;
    if (_process->state() != QProcess::NotRunning) {
        // kill does not let the service shut down gracefully; waitForFinished then reaps it.
        _process->kill();
        _process->waitForFinished(5000);
    }
    delete _process;
    _process = nullptr;
}

bool TestService::isRunning() const
{
    return _process && _process->state() == QProcess::Running;
}

QString TestService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

QString TestService::dataDir() const
{
    return _dir ? _dir->path() : QString();
}

int TestService::port() const
{
    return _port;
}

QString TestService::lastCode(const QString &email, const QString &kind) const
{
    // The address is trimmed and lower-cased before it is compared with each message's "to" field.
    const QString wanted = email.trimmed().toLower();
    QDir outbox(dataDir() + QStringLiteral("/outbox"));
    // File names sort in the order the messages were written.
    QStringList names = outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Walks from newest to oldest and returns the code of the first message matching both address
    // and kind. Gives an empty string when none match or the outbox is missing.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(outbox.filePath(*it));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject message = QJsonDocument::fromJson(file.readAll()).object();
        if (message.value(QStringLiteral("to")).toString() == wanted
            && message.value(QStringLiteral("kind")).toString() == kind)
            return message.value(QStringLiteral("code")).toString();
    }
    return QString();
}

bool TestService::createVerifiedUser(const QString &email, const QString &password, const QString &org,
                                     const QString &question, const QString &answer)
{
    const auto reg = postForm(QStringLiteral("register.php"), {{QStringLiteral("email"), email},
                                                              {QStringLiteral("password"), password},
                                                              {QStringLiteral("org_name"), org},
                                                              {QStringLiteral("security_question"), question},
                                                              {QStringLiteral("security_answer"), answer}});
    // Registration counts only when the JSON status is "success"; any other reply is logged and
    // fails.
    if (QJsonDocument::fromJson(reg.second).object().value(QStringLiteral("status")).toString()
        != QLatin1String("success")) {
        qWarning("TestService: registration failed: %s", reg.second.constData());
        return false;
    }
    // The verification code is read from the service's outbox rather than from any reply.
    const QString code = lastCode(email);
    const auto verify = postForm(QStringLiteral("verify_email.php"),
                                 {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
    return QJsonDocument::fromJson(verify.second).object().value(QStringLiteral("status")).toString()
           == QLatin1String("success");
}

QString TestService::login(const QString &email, const QString &password)
{
    const auto reply = postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email},
                                                             {QStringLiteral("password"), password},
                                                             {QStringLiteral("device_info"), QStringLiteral("Test PC")}});
    const QJsonObject map = QJsonDocument::fromJson(reply.second).object();
    // Gives an empty string unless the status is "success".
    if (map.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return QString();
    return map.value(QStringLiteral("token")).toString();
}

QPair<int, QByteArray> TestService::postForm(const QString &endpoint, const QList<QPair<QString, QString>> &fields,
                                             const QString &token)
{
    const QUrl url(baseUrl() + QStringLiteral("/api/boothmark/") + endpoint);
    return toPair(QCoro::waitFor(HttpClient::postForm(url, fields, tokenHeader(token), kRequestTimeoutMs)));
}

QPair<int, QByteArray> TestService::postJson(const QString &endpoint, const QByteArray &json, const QString &token)
{
    const QUrl url(baseUrl() + QStringLiteral("/api/boothmark/") + endpoint);
    HttpClient::Headers headers = tokenHeader(token);
    headers.insert("Content-Type", "application/json");
    return toPair(QCoro::waitFor(HttpClient::post(url, json, headers, kRequestTimeoutMs)));
}

QPair<int, QByteArray> TestService::postMultipart(const QString &endpoint,
                                                  const QList<QPair<QString, QString>> &textParts,
                                                  const QString &filePart, const QString &fileName,
                                                  const QByteArray &content, const QString &token)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : textParts) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(field.first));
        part.setBody(field.second.toUtf8());
        multipart->append(part);
    }
    if (!filePart.isEmpty()) {
        QHttpPart part;
        QString escaped = fileName;
        // Quotes in the file name become %22, so the filename parameter cannot end early.
        escaped.replace(QLatin1Char('"'), QStringLiteral("%22"));
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(filePart, escaped));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setBody(content);
        multipart->append(part);
    }
    const QUrl url(baseUrl() + QStringLiteral("/api/boothmark/") + endpoint);
    return toPair(QCoro::waitFor(HttpClient::postMultipart(url, multipart, tokenHeader(token), {}, kRequestTimeoutMs)));
}

QPair<int, QByteArray> TestService::get(const QString &path)
{
    // path is appended as is, so it must start with a slash.
    return toPair(QCoro::waitFor(HttpClient::get(QUrl(baseUrl() + path), kRequestTimeoutMs)));
}

namespace ServiceReplies {

QJsonObject obj(const QByteArray &body)
{
    // Invalid JSON gives an empty object rather than an error, so statusOf and messageOf then
    // return empty strings.
    return QJsonDocument::fromJson(body).object();
}

QJsonArray arr(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).array();
}

QString statusOf(const QPair<int, QByteArray> &reply)
{
    return obj(reply.second).value(QStringLiteral("status")).toString();
}

QString messageOf(const QPair<int, QByteArray> &reply)
{
    return obj(reply.second).value(QStringLiteral("message")).toString();
}

} // namespace ServiceReplies
