// Upload throughput of ApiService::uploadMediaFile against the curl
// command-line tool, both sending the same 50 MB file to the same endpoint
// of a local reference service started for the run.
//
//   build/bench/upload_bench [--size-mb N] [--rounds N] [--service PATH]
//
// Target: uploadMediaFile within 1.3x of curl's time.

#include "platform/http_client.h"
#include "platform/memory_secret_backend.h"
#include "services/api_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// Compares ApiService::uploadMediaFile with curl against a local service that this program
// launches. parseOptions fills Options, and startService runs the service and reads its address
// from stdout. BOOTHMARK_SERVICE_URL then points ApiService at that address, and signIn registers,
// verifies and logs in so a token is cached in the in-memory secret backend. main writes that
// token to a header file for curl, writes the test file, does one warm-up upload each, alternates
// timed rounds, reports medians, and kills the service.
struct Options {
    qint64 sizeMb = 50;
    int rounds = 5;
    QString servicePath;
};

Options parseOptions(const QStringList &args)
{
    Options o;
    o.servicePath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/boothmark-service");
    // A flag is read only when a value follows it, so a trailing flag and any unknown argument are
    // ignored. A non-numeric size or round count becomes 0.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--size-mb"))
            o.sizeMb = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            o.rounds = args[++i].toInt();
        else if (args[i] == QLatin1String("--service"))
            o.servicePath = args[++i];
    }
    return o;
}

// Starts the reference service on a free loopback port; returns its address.
QString startService(QProcess &process, const Options &o, const QString &dataDir)
{
    // The service's stderr is passed through to this console, while its stdout is kept so it can
    // be read here.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The upload limit is the file size plus 16 MB of headroom for form overhead; 50 becomes 66
    // MiB, or 69 206 016 bytes.
    process.start(o.servicePath, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                  QStringLiteral("0"), QStringLiteral("--data"), dataDir, QStringLiteral("--max-upload"),
                                  QString::number((o.sizeMb + 16) * 1024 * 1024)});
    // An empty string tells main that startup failed.
    if (!process.waitForStarted(5000))
        return {};
    static const QRegularExpression listening(QStringLiteral("Listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray out;
    QDeadlineTimer deadline(10000);
    // Polls stdout in 100 ms slices for up to 10 s and accumulates it, because the "Listening on"
    // line may arrive in pieces. The loop gives up early if the process exits.
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

// Returns an empty object when the body is not JSON; signIn ignores these replies either way.
QJsonObject postForm(const QString &base, const QString &endpoint, const QList<QPair<QString, QString>> &fields)
{
    const HttpResponse r = QCoro::waitFor(
        HttpClient::postForm(QUrl(base + QStringLiteral("/api/boothmark/") + endpoint), fields, {}, 10000));
    return QJsonDocument::fromJson(r.body).object();
}

// Registers and verifies a throwaway account (the code is read from the
// service's outbox folder), then signs in through ApiService.
bool signIn(const QString &base, const QString &dataDir)
{
    const QString email = QStringLiteral("bench@bench.test");
    const QString password = QStringLiteral("bench-password");
    // Empty organization fields register an independent account, so no security question is
    // needed.
    postForm(base, QStringLiteral("register.php"),
             {{"email", email}, {"password", password}, {"org_name", ""}, {"security_question", ""},
              {"security_answer", ""}});
    QString code;
    QDir outbox(dataDir + QStringLiteral("/outbox"));
    // Files are visited in name order and each one overwrites code, so the last readable file's
    // code is used.
    for (const QString &name : outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(outbox.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            code = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("code")).toString();
    }
    postForm(base, QStringLiteral("verify_email.php"), {{"email", email}, {"code", code}});
    // Succeeds only when ApiService reports status "success"; that login is what caches the token
    // used later.
    const QVariantMap r = QCoro::waitFor(ApiService::login(email, password, QStringLiteral("bench")));
    return r.value(QStringLiteral("status")).toString() == QLatin1String("success");
}

// Fills a 1 MiB chunk with a repeating byte pattern and writes it until the size is reached,
// trimming the final piece. A 50 MiB file takes 50 full writes. Any write error shows up in
// f.error().
bool writeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, '\0');
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131 + 7) & 0xff);
    for (qint64 left = bytes; left > 0; left -= chunk.size())
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return f.error() == QFile::NoError;
}

// One upload through the client; milliseconds, or -1 on failure.
double clientUpload(const QString &file)
{
    // The timer covers the whole awaited upload. The progress callback does nothing, so reporting
    // adds no cost.
    QElapsedTimer t;
    t.start();
    const std::optional<QString> url = QCoro::waitFor(
        ApiService::uploadMediaFile(file, QStringLiteral("uploads/bench/client/"), [](double, const QString &) {}));
    const double ms = t.nsecsElapsed() / 1e6;
    // A missing URL means the upload failed and returns -1.
    return url ? ms : -1.0;
}

// One upload through the curl tool; milliseconds, or -1 on failure. The token
// goes in through a header file, never on the command line.
double curlUpload(const QString &file, const QString &base, const QString &headerFile)
{
    // The timer starts before the process is launched, so curl's startup time counts against it.
    // -w prints only the HTTP status to stdout, while the response body goes to /dev/null.
    QProcess curl;
    QElapsedTimer t;
    t.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                QStringLiteral("%{http_code}"), QStringLiteral("-H"), QStringLiteral("@") + headerFile,
                QStringLiteral("-F"), QStringLiteral("path=uploads/bench/curl/"), QStringLiteral("-F"),
                QStringLiteral("file=@") + file + QStringLiteral(";type=application/octet-stream"),
                base + QStringLiteral("/api/boothmark/upload_media.php")});
    // A run that takes longer than 120 s counts as a failure.
    if (!curl.waitForFinished(120000))
        return -1.0;
    const double ms = t.nsecsElapsed() / 1e6;
    const QByteArray status = curl.readAllStandardOutput().trimmed();
    return status == "200" ? ms : -1.0;
}

// Takes a copy so sorting leaves the caller's list alone. With an even count it picks the upper of
// the two middle values; for [1, 2, 3, 4] it returns 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Options o = parseOptions(app.arguments());
    QTemporaryDir home;
    QTemporaryDir data;
    qputenv("BOOTHMARK_HOME", home.path().toUtf8());
    // The token from signIn is held by this in-memory backend, which must be installed before
    // login.
    SecretBackend::setInstance(std::make_unique<MemorySecretBackend>());

    QProcess service;
    const QString base = startService(service, o, data.path());
    if (base.isEmpty()) {
        std::fprintf(stderr, "upload_bench: cannot start %s (build the boothmark-service target first)\n",
                     qPrintable(o.servicePath));
        return 2;
    }
    // The variable is set once the address is known, so the later ApiService calls go to the local
    // service.
    qputenv("BOOTHMARK_SERVICE_URL", base.toUtf8());
    if (!signIn(base, data.path())) {
        std::fprintf(stderr, "upload_bench: cannot sign in to the local service\n");
        return 2;
    }

    const qint64 bytes = o.sizeMb * 1024 * 1024;
    const QString file = home.filePath(QStringLiteral("upload.bin"));
    const QString headerFile = home.filePath(QStringLiteral("headers.txt"));
    {
        QFile h(headerFile);
        h.open(QIODevice::WriteOnly);
        h.write("X-Auth-Token: " + ApiService::cachedToken().value_or(QString()).toUtf8() + "\n");
    }
    if (!writeFile(file, bytes)) {
        std::fprintf(stderr, "upload_bench: cannot write the test file\n");
        return 2;
    }

    // One warm-up each, then alternating rounds so both see the same machine.
    clientUpload(file);
    curlUpload(file, base, headerFile);
    QList<double> client, curl;
    for (int i = 0; i < o.rounds; ++i) {
        const double a = clientUpload(file);
        const double b = curlUpload(file, base, headerFile);
        // A failure on either side aborts with exit code 1 and prints both times, with -1 marking
        // the one that failed.
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "upload_bench: an upload failed (client %.1f ms, curl %.1f ms)\n", a, b);
            return 1;
        }
        client << a;
        curl << b;
    }

    const double clientMs = median(client);
    const double curlMs = median(curl);
    // Throughput is size over seconds; 50 MB in 500 ms prints 100.0 MB/s.
    const double mb = double(bytes) / (1024.0 * 1024.0);
    std::printf("upload of %.0f MB, median of %d rounds\n", mb, o.rounds);
    std::printf("  uploadMediaFile: %8.1f ms  %8.1f MB/s\n", clientMs, mb / (clientMs / 1000.0));
    std::printf("  curl:            %8.1f ms  %8.1f MB/s\n", curlMs, mb / (curlMs / 1000.0));
    std::printf("  ratio (client time / curl time): %.2fx (target <= 1.30x)\n", clientMs / curlMs);

    // The service is stopped only on the success path.
    service.kill();
    service.waitForFinished(5000);
    return 0;
}
