/*
 * Runs the service's HTTP front end. init() creates the data folders, loads the secret key, opens
 * the store, starts the mailer, configures the httplib server and registers the routes; run() then
 * binds and serves. Every POST to /api/boothmark/<name>.php goes through dispatch(). dispatch()
 * finds the endpoint by name, checks the X-Auth-Token against the tokens table, and reads a
 * size-capped form body or hands a multipart body to an upload handler. It then runs the handler,
 * holding the store mutex if the endpoint asks for it. The remaining ServiceApp methods are store
 * helpers (one-time codes, tokens, organisations) that expect the caller to hold that mutex;
 * LoginLimiter keeps its own lock.
 */
#include "service_app.h"

#include "service_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <sodium.h>

namespace {

// Request start time, set by the pre-routing handler and read by the logger. Both run on the
// thread serving the request, so each worker thread sees only its own request's time.
thread_local std::chrono::steady_clock::time_point t_requestStart;

// A request without a length and without chunks has no body (the HTTP
// library would otherwise wait for the connection to close).
bool hasBody(const httplib::Request &req)
{
    // Checked first because a chunked body carries no Content-Length. A substring match also
    // accepts lists such as "gzip, chunked".
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos)
        return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// Reads and discards whatever is left of a request body, so that the client
// receives the answer instead of a reset connection.
void drainBody(const httplib::Request &req, const httplib::ContentReader &reader)
{
    // Returning early when there is no body avoids the blocking read described above.
    if (!hasBody(req))
        return;
    // A multipart body must be read with both a part-header callback and a data callback. Every
    // callback returns true, so reading goes on to the end and all data is thrown away.
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData &) { return true; },
               [](const char *, size_t) { return true; });
    } else {
        reader([](const char *, size_t) { return true; });
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Caller

bool Caller::isAdmin() const
{
    // Any role other than the three admin roles, including "user" or an unknown value, is not an
    // admin.
    return role == QLatin1String("owner") || role == QLatin1String("admin") || role == QLatin1String("subadmin");
}

// Numeric order used by administers() when mustOutrank is set; an unknown role ranks 0, like
// "user".
int Caller::rank() const
{
    if (role == QLatin1String("owner"))
        return 3;
    if (role == QLatin1String("admin"))
        return 2;
    if (role == QLatin1String("subadmin"))
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Ctx

void Ctx::sendJson(const QJsonValue &value, int httpStatus)
{
    // QJsonDocument holds only an array or an object. Any other value goes through toObject(),
    // which yields an empty object, so the reply becomes "{}".
    const QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    res.status = httpStatus;
    // Tells clients and proxies not to cache any JSON reply sent through Ctx.
    res.set_header("Cache-Control", "no-store");
    res.set_content(text.toStdString(), "application/json; charset=utf-8");
}

void Ctx::ok(const QJsonObject &extra)
{
    QJsonObject reply = extra;
    // insert() overwrites a "status" key passed in extra, so callers cannot change the outcome
    // marker.
    reply.insert(QStringLiteral("status"), QStringLiteral("success"));
    sendJson(reply);
}

// With the default status 200, errors are reported through the "status" field rather than the HTTP
// code, unless the caller passes a code.
void Ctx::fail(const QString &message, int httpStatus, const QJsonObject &extra)
{
    QJsonObject reply = extra;
    reply.insert(QStringLiteral("status"), QStringLiteral("error"));
    reply.insert(QStringLiteral("message"), message);
    sendJson(reply, httpStatus);
}

// ---------------------------------------------------------------------------
// LoginLimiter

bool LoginLimiter::isLocked(const QString &email, qint64 now)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const auto it = _entries.constFind(email);
    // An expired lock counts as unlocked; the entry stays until a sweep or reset() removes it.
    return it != _entries.constEnd() && it->lockedUntil > now;
}

// Example: failures at 0 s, 10 s, 20 s, 30 s and 40 s are all within 60 s. The fifth makes the
// count 5, so sign-in is locked until 340 s and the list is cleared. After the lock ends the
// account gets five fresh tries.
void LoginLimiter::recordFailure(const QString &email, qint64 now)
{
    std::lock_guard<std::mutex> lock(_mutex);
    Entry &entry = _entries[email];
    entry.failures.append(now);
    // Keeps only failures strictly inside the last kWindowMs. This relies on `now` never
    // decreasing between calls, so the oldest failure is always first.
    while (!entry.failures.isEmpty() && entry.failures.first() <= now - kWindowMs)
        entry.failures.removeFirst();
    if (entry.failures.size() >= kMaxFailures) {
        entry.lockedUntil = now + kLockMs;
        entry.failures.clear();
    }
    // Forget accounts that have been quiet for a while so the table stays small.
    if (_entries.size() > 10000) {
        // The sweep runs only on a failure and only above 10000 entries. It drops entries whose
        // lock has ended and whose latest failure is out of the window, so locked or recently
        // failing accounts survive and the table can stay above the limit.
        for (auto it = _entries.begin(); it != _entries.end();) {
            if (it->lockedUntil <= now && (it->failures.isEmpty() || it->failures.last() <= now - kWindowMs))
                it = _entries.erase(it);
            else
                ++it;
        }
    }
}

void LoginLimiter::reset(const QString &email)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Clears both the failure history and any running lock for the address.
    _entries.remove(email);
}

// ---------------------------------------------------------------------------
// ServiceApp

ServiceApp::ServiceApp(const ServiceConfig &config)
    : _config(config)
{
    // Made absolute so every folder and file path derived from dataDir names the same place,
    // whatever the working directory.
    _config.dataDir = QDir(config.dataDir).absolutePath();
}

ServiceApp::~ServiceApp() = default;

QString ServiceApp::publicUrl() const
{
    if (!_config.publicUrl.isEmpty())
        return _config.publicUrl;
    QString host = _config.host;
    if (host == QLatin1String("0.0.0.0") || host == QLatin1String("::"))
        host = QStringLiteral("127.0.0.1");
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // Before run() has bound, _boundPort is 0, so the configured port is used.
    return QStringLiteral("http://%1:%2").arg(host).arg(_boundPort ? _boundPort : _config.port);
}

QString ServiceApp::uploadUrl(const QString &relPath) const
{
    // Each segment is percent-encoded on its own so the slashes stay separators: "a b/c#.png" ends
    // in "/uploads/a%20b/c%23.png".
    const QStringList parts = relPath.split(QLatin1Char('/'));
    QStringList encoded;
    for (const QString &part : parts)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return publicUrl() + QStringLiteral("/api/boothmark/uploads/") + encoded.join(QLatin1Char('/'));
}

qint64 ServiceApp::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Every failure path writes through `error`, so it must not be null. The steps run in order and
// the first failure stops init, leaving later parts unset.
bool ServiceApp::init(QString *error)
{
    // mkpath also creates missing parents and succeeds when the folder already exists.
    for (const QString &dir : {_config.dataDir, uploadsDir(), tmpDir()}) {
        if (!QDir().mkpath(dir)) {
            *error = QStringLiteral("cannot create folder ") + dir;
            return false;
        }
    }
    // Leftovers of uploads interrupted by a crash.
    QDir tmp(tmpDir());
    // Only files, hidden ones included, are removed; subfolders of tmp are kept.
    for (const QString &name : tmp.entryList(QDir::Files | QDir::Hidden))
        tmp.remove(name);

    const QString keyFile = _config.secretKeyFile.isEmpty() ? _config.dataDir + QStringLiteral("/secret.key")
                                                            : _config.secretKeyFile;
    if (!_secretKey.loadOrCreate(keyFile, error))
        return false;
    try {
        _db.open(_config.dataDir + QStringLiteral("/service.db"));
    } catch (const DbError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    _mailer = std::make_unique<Mailer>(_config, _config.dataDir + QStringLiteral("/outbox"));
    if (!_mailer->start(error))
        return false;

    // The library rejects larger bodies with 413. The limit is 1 MiB above the largest upload so a
    // full-size file plus its multipart framing fits; plain form bodies get the tighter
    // kMaxFormBody cap in dispatch().
    _server.set_payload_max_length(size_t(_config.maxUploadBytes) + 1024 * 1024);
    _server.set_read_timeout(30, 0);
    _server.set_write_timeout(30, 0);
    // Returning Unhandled lets normal routing go on; only the timestamp is recorded.
    _server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        t_requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    _server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now()
                                                                                    - t_requestStart);
        // Elapsed microseconds are shown as milliseconds with one decimal, e.g. "GET /health 200
        // 0.2 ms".
        serviceLog(QStringLiteral("%1 %2 %3 %4 ms")
                       .arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                       .arg(res.status)
                       .arg(double(elapsed.count()) / 1000.0, 0, 'f', 1));
    });
    _server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        // A body already written by a handler, such as a ctx.fail() reply with 401, is kept. Only
        // error replies with an empty body get the generic JSON below.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        QString message;
        switch (res.status) {
        case 404: message = QStringLiteral("Not found"); break;
        case 405: message = QStringLiteral("Method not allowed"); break;
        case 413: message = QStringLiteral("Request body too large"); break;
        case 400: message = QStringLiteral("Bad request"); break;
        default: message = QStringLiteral("Request failed"); break;
        }
        const QJsonObject reply{{QStringLiteral("status"), QStringLiteral("error")},
                                {QStringLiteral("message"), message}};
        res.set_content(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // Exceptions that escape a route become a fixed JSON 500 reply. dispatch() catches
    // std::exception itself, so this covers other exception types and other routes.
    _server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"status":"error","message":"Internal server error"})", "application/json; charset=utf-8");
    });

    // The regex capture becomes the endpoint name that dispatch() reads from req.matches[1]. The
    // content-reader form leaves reading the body to dispatch().
    _server.Post(R"(/api/boothmark/([A-Za-z0-9_]+\.php))",
                 [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                     dispatch(req, res, reader);
                 });
    // GET on an endpoint path answers 405 with an Allow header instead of falling through to 404.
    _server.Get(R"(/api/boothmark/([A-Za-z0-9_]+\.php))", [](const httplib::Request &, httplib::Response &res) {
        res.status = 405;
        res.set_header("Allow", "POST");
        res.set_content(R"({"status":"error","message":"Use POST"})", "application/json; charset=utf-8");
    });
    _server.Get("/health", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"status":"success","service":"boothmark"})", "application/json; charset=utf-8");
    });

    registerAccountEndpoints(*this);
    registerProfileEndpoints(*this);
    registerTeamEndpoints(*this);
    registerProductEndpoints(*this);
    registerFileRoutes(*this);
    return true;
}

bool ServiceApp::run()
{
    const std::string host = _config.host.toStdString();
    if (_config.port == 0) {
        // Port 0 asks the system for a free port; bind_to_any_port returns it, or a value <= 0 on
        // failure.
        _boundPort = _server.bind_to_any_port(host);
        if (_boundPort <= 0)
            return false;
    } else {
        if (!_server.bind_to_port(host, _config.port))
            return false;
        _boundPort = _config.port;
    }
    // Tests read this line to learn the port.
    std::printf("Listening on %s\n", publicUrl().toUtf8().constData());
    // stdout may be block-buffered when piped; flushing makes the line visible before listen
    // blocks.
    std::fflush(stdout);
    serviceLog(QStringLiteral("Boothmark service on %1:%2, data in %3")
                   .arg(_config.host)
                   .arg(_boundPort)
                   .arg(_config.dataDir));
    // Blocks, serving requests, until stop() is called from another thread.
    return _server.listen_after_bind();
}

void ServiceApp::stop()
{
    _server.stop();
}

void ServiceApp::addEndpoint(const QString &name, Endpoint endpoint)
{
    // A second endpoint with the same name replaces the first.
    _endpoints.insert(name, std::move(endpoint));
}

// Every early refusal drains the body before answering, so the client reads the reply instead of a
// reset connection.
void ServiceApp::dispatch(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader)
{
    Ctx ctx(*this, req, res);
    try {
        const QString name = QString::fromStdString(req.matches[1].str());
        const auto it = _endpoints.constFind(name);
        if (it == _endpoints.constEnd()) {
            drainBody(req, reader);
            ctx.fail(QStringLiteral("Unknown endpoint"), 404);
            return;
        }
        const Endpoint &endpoint = *it;
        // authenticate() writes its own 401/403 reply.
        if (endpoint.access != Access::Public && !authenticate(ctx, endpoint.access)) {
            drainBody(req, reader);
            return;
        }

        // Upload handlers read the body themselves and run without the store lock taken here,
        // whatever lockStore says.
        if (endpoint.uploadHandler) {
            if (!req.is_multipart_form_data() || !hasBody(req)) {
                drainBody(req, reader);
                ctx.fail(QStringLiteral("Expected a multipart upload"), 400);
                return;
            }
            endpoint.uploadHandler(ctx, reader);
            return;
        }

        if (req.is_multipart_form_data()) {
            drainBody(req, reader);
            ctx.fail(QStringLiteral("Unsupported content type"), 415);
            return;
        }
        bool tooLarge = false;
        QByteArray body;
        // With no body, `read` is true and the body stays empty. Once the total would pass
        // kMaxFormBody (2097152 bytes), the buffer is cleared and later chunks are discarded while
        // reading continues.
        const bool read = !hasBody(req) || reader([&](const char *data, size_t length) {
            if (tooLarge || qint64(body.size()) + qint64(length) > kMaxFormBody) {
                tooLarge = true;
                body.clear();
                return true; // keep reading so the client gets the answer
            }
            body.append(data, qsizetype(length));
            return true;
        });
        // Checked before `read`, because an oversized body makes the library set 413 and the
        // reader fail; this way the client gets 413, not 400.
        if (tooLarge || res.status == 413) {
            ctx.fail(QStringLiteral("Request body too large"), 413);
            return;
        }
        if (!read) {
            ctx.fail(QStringLiteral("Could not read the request body"), 400);
            return;
        }
        ctx.body = body;
        const std::string contentType = req.get_header_value("Content-Type");
        // JSON bodies are kept only in ctx.body and leave form empty; any other or missing type is
        // parsed as URL-encoded.
        if (contentType.find("application/json") == std::string::npos) {
            httplib::Params params;
            httplib::detail::parse_query_text(body.toStdString(), params);
            for (const auto &[key, value] : params) {
                const QString k = QString::fromStdString(key);
                // For repeated keys the first value wins: "a=1&a=2" gives a = "1".
                if (!ctx.form.contains(k))
                    ctx.form.insert(k, QString::fromStdString(value));
            }
        }

        if (endpoint.lockStore) {
            // The handler runs entirely under the store mutex. authenticate() has already released
            // it, and std::mutex is not recursive, so the order matters.
            std::lock_guard<std::mutex> lock(_db.mutex());
            endpoint.handler(ctx);
        } else {
            endpoint.handler(ctx);
        }
    } catch (const std::exception &e) {
        serviceLog(QStringLiteral("Internal error in %1: %2")
                       .arg(QString::fromStdString(req.path), QString::fromUtf8(e.what())));
        ctx.fail(QStringLiteral("Internal server error"), 500);
    }
}

// Tokens are stored only as hashes, so the lookup is by ServiceCrypto::tokenHash of the trimmed
// header. The lock is held from the lookup through the last_seen update and released on return.
bool ServiceApp::authenticate(Ctx &ctx, Access access)
{
    const QString token = QString::fromStdString(ctx.req.get_header_value("X-Auth-Token")).trimmed();
    if (token.isEmpty()) {
        ctx.fail(QStringLiteral("Authentication required"), 401);
        return false;
    }
    const qint64 t = now();
    std::lock_guard<std::mutex> lock(_db.mutex());
    const QString hash = ServiceCrypto::tokenHash(token);
    Stmt find(_db, "SELECT email, expires_at FROM tokens WHERE token_hash = :h");
    find.bind(":h", hash);
    if (!find.next()) {
        ctx.fail(QStringLiteral("Invalid session. Please sign in again."), 401);
        return false;
    }
    const QString email = find.text(0);
    // A token whose expiry equals now counts as expired; it is deleted the first time it is
    // presented after that.
    if (find.integer(1) <= t) {
        Stmt(_db, "DELETE FROM tokens WHERE token_hash = :h").bind(":h", hash).run();
        ctx.fail(QStringLiteral("Session expired. Please sign in again."), 401);
        return false;
    }
    std::optional<Caller> caller = loadUser(email);
    // An unknown, unverified, banned or deleted account gets the same message as a bad token.
    if (!caller || !caller->verified || caller->status == QLatin1String("banned")) {
        ctx.fail(QStringLiteral("Invalid session. Please sign in again."), 401);
        return false;
    }
    // Signed access lets pending accounts through; Active requires status "active".
    if (access == Access::Active && caller->status != QLatin1String("active")) {
        ctx.fail(QStringLiteral("Your account is pending approval by an administrator."), 403);
        return false;
    }
    // last_seen is written at most once every 30 s. With last_seen 100000 and t 120000, 100000 is
    // not below 90000, so nothing is written; at t 140000 it is below 110000 and the row updates.
    Stmt(_db, "UPDATE users SET last_seen = :t WHERE email = :e AND (last_seen IS NULL OR last_seen < :old)")
        .bind(":t", t)
        .bind(":e", email)
        .bind(":old", t - 30000)
        .run();
    ctx.caller = std::move(caller);
    return true;
}

std::optional<Caller> ServiceApp::loadUser(const QString &email)
{
    Stmt s(_db, "SELECT email, org_name, role, status, display_name, verified FROM users WHERE email = :e");
    s.bind(":e", email);
    // An unknown email gives nullopt.
    if (!s.next())
        return std::nullopt;
    Caller c;
    c.email = s.text(0);
    c.org = s.text(1);
    c.role = s.text(2);
    c.status = s.text(3);
    c.displayName = s.text(4);
    c.verified = s.integer(5) != 0;
    return c;
}

// Example: an admin (2) over a subadmin (1) passes with mustOutrank, but not over another admin
// (2). An empty or kIndependent organisation is never administered.
bool ServiceApp::administers(const Caller &admin, const Caller &target, bool mustOutrank) const
{
    if (!admin.isAdmin() || admin.status != QLatin1String("active") || admin.email == target.email)
        return false;
    if (admin.org.isEmpty() || admin.org == kIndependent || admin.org != target.org)
        return false;
    return !mustOutrank || admin.rank() > target.rank();
}

QString ServiceApp::issueCode(const QString &email, const QString &kind)
{
    // Only a keyed hash of "kind:email:code" is stored, so a code matches only the same kind and
    // address. Each new code starts with 0 tries and expires kCodeLifetimeMs (30 min) from now.
    const QString code = ServiceCrypto::randomCode();
    Stmt(_db, "INSERT OR REPLACE INTO codes(email, kind, code_hash, expires_at, tries) VALUES(:e, :k, :h, :x, 0)")
        .bind(":e", email)
        .bind(":k", kind)
        .bind(":h", _secretKey.keyedHash(kind + QLatin1Char(':') + email + QLatin1Char(':') + code))
        .bind(":x", now() + kCodeLifetimeMs)
        .run();
    return code;
}

// Order: no row gives Invalid; an expired row is deleted and gives Invalid; a row with too many
// tries is deleted. A right code is consumed. With kCodeMaxTries 5, wrong guesses at tries 0 to 3
// give Wrong and count up; the wrong guess at tries 4 deletes the row, so each code allows at most
// five guesses.
CodeCheck ServiceApp::checkCode(const QString &email, const QString &kind, const QString &code)
{
    Stmt find(_db, "SELECT code_hash, expires_at, tries FROM codes WHERE email = :e AND kind = :k");
    find.bind(":e", email).bind(":k", kind);
    if (!find.next())
        return CodeCheck::Invalid;
    const QByteArray stored = find.text(0).toLatin1();
    const qint64 expires = find.integer(1);
    const qint64 tries = find.integer(2);
    auto remove = [&] { Stmt(_db, "DELETE FROM codes WHERE email = :e AND kind = :k").bind(":e", email).bind(":k", kind).run(); };
    if (expires <= now()) {
        remove();
        return CodeCheck::Invalid;
    }
    if (tries >= kCodeMaxTries) {
        remove();
        return CodeCheck::TooManyTries;
    }
    // The entered code is trimmed and hashed exactly as issueCode() hashed it.
    const QByteArray given = _secretKey.keyedHash(kind + QLatin1Char(':') + email + QLatin1Char(':') + code.trimmed()).toLatin1();
    // The lengths are compared first because sodium_memcmp needs equal sizes; it then compares in
    // constant time.
    if (given.size() == stored.size() && sodium_memcmp(given.constData(), stored.constData(), size_t(given.size())) == 0) {
        remove();
        return CodeCheck::Ok;
    }
    if (tries + 1 >= kCodeMaxTries) {
        remove();
        return CodeCheck::TooManyTries;
    }
    Stmt(_db, "UPDATE codes SET tries = tries + 1 WHERE email = :e AND kind = :k").bind(":e", email).bind(":k", kind).run();
    return CodeCheck::Wrong;
}

void ServiceApp::revokeTokens(const QString &email)
{
    Stmt(_db, "DELETE FROM tokens WHERE email = :e").bind(":e", email).run();
}

void ServiceApp::removeStoredFile(const QString &relPath)
{
    // An empty path is ignored so the uploads folder itself is never targeted.
    if (relPath.isEmpty())
        return;
    // A failed file removal is ignored; the record is deleted anyway.
    QFile::remove(uploadsDir() + QLatin1Char('/') + relPath);
    Stmt(_db, "DELETE FROM uploads WHERE rel_path = :p").bind(":p", relPath).run();
}

QString ServiceApp::findOrg(const QString &name, QString *answerHash)
{
    Stmt s(_db, "SELECT name, answer_hash FROM orgs WHERE name = :n");
    s.bind(":n", name);
    if (!s.next())
        return QString();
    // answerHash is optional and written only when the organisation exists.
    if (answerHash)
        *answerHash = s.text(1);
    return s.text(0);
}

bool ServiceApp::hasInvitation(const QString &email, const QString &org)
{
    // Only invitations that have not yet expired count.
    Stmt s(_db, "SELECT 1 FROM invitations WHERE email = :e AND org_name = :o AND expires_at > :t");
    s.bind(":e", email).bind(":o", org).bind(":t", now());
    return s.next();
}

void ServiceApp::afterMemberLeft(const QString &org)
{
    // The Independent pseudo-organisation and an empty name are never removed or handed on.
    if (org.isEmpty() || org == kIndependent)
        return;
    Stmt members(_db, "SELECT COUNT(*) FROM users WHERE org_name = :o");
    members.bind(":o", org);
    // A failed count is treated like zero members, removing the organisation and its invitations.
    if (!members.next() || members.integer(0) == 0) {
        Stmt(_db, "DELETE FROM orgs WHERE name = :o").bind(":o", org).run();
        Stmt(_db, "DELETE FROM invitations WHERE org_name = :o").bind(":o", org).run();
        return;
    }
    Stmt owner(_db, "SELECT 1 FROM users WHERE org_name = :o AND role = 'owner'");
    owner.bind(":o", org);
    if (owner.next())
        return;
    // The heir is the earliest created active, verified admin, then subadmin, then any other
    // member. Without such a member the organisation stays without an owner.
    Stmt heir(_db, "SELECT email FROM users WHERE org_name = :o AND status = 'active' AND verified = 1 "
                   "ORDER BY CASE role WHEN 'admin' THEN 0 WHEN 'subadmin' THEN 1 ELSE 2 END, created_at LIMIT 1");
    heir.bind(":o", org);
    if (heir.next()) {
        const QString email = heir.text(0);
        Stmt(_db, "UPDATE users SET role = 'owner' WHERE email = :e").bind(":e", email).run();
        serviceLog(QStringLiteral("Organization %1 passed to a new owner").arg(org));
    }
}
