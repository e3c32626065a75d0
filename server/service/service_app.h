#pragma once

#include "service_config.h"
#include "service_crypto.h"
#include "service_db.h"
#include "service_mailer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>

// The signed-in user of a request, always read from the store by the token.
struct Caller {
    QString email;
    QString org;
    QString role;   // "owner", "admin", "subadmin", "user"
    QString status; // "pending", "active", "banned"
    QString displayName;
    bool verified = false;

    bool isAdmin() const;
    int rank() const; // owner 3, admin 2, subadmin 1, user 0
};

class ServiceApp;

// One request to a REST endpoint: its fields, its caller and its reply.
class Ctx
{
public:
    Ctx(ServiceApp &app, const httplib::Request &req, httplib::Response &res)
        : app(app), req(req), res(res) {}

    ServiceApp &app;
    const httplib::Request &req;
    httplib::Response &res;
    QHash<QString, QString> form; // first value of each URL-encoded field
    QByteArray body;              // the raw body of a non-multipart request
    std::optional<Caller> caller;

    bool has(const char *name) const { return form.contains(QLatin1String(name)); }
    QString field(const char *name) const { return form.value(QLatin1String(name)); }
    QString trimmed(const char *name) const { return field(name).trimmed(); }
    const Caller &me() const { return *caller; }

    // {"status": "success", ...extra}
    void ok(const QJsonObject &extra = {});
    // {"status": "error", "message": message, ...extra}
    void fail(const QString &message, int httpStatus = 200, const QJsonObject &extra = {});
    void sendJson(const QJsonValue &value, int httpStatus = 200);
};

enum class Access {
    Public, // no token needed
    Signed, // a valid token of a verified, not banned account (also while pending approval)
    Active, // a valid token of an active account
};

struct Endpoint {
    Access access = Access::Active;
    // Run the handler while holding the store lock (false for handlers that
    // hash passwords or stream files and take the lock themselves).
    bool lockStore = true;
    std::function<void(Ctx &)> handler;
    // Multipart uploads: the handler reads the body itself.
    std::function<void(Ctx &, const httplib::ContentReader &)> uploadHandler;
};

// Failed sign-ins per account: too many within a minute lock the account's
// sign-in for a while.
class LoginLimiter
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qint64 kLockMs = 5 * 60 * 1000;

    bool isLocked(const QString &email, qint64 now);
    void recordFailure(const QString &email, qint64 now);
    void reset(const QString &email);

private:
    struct Entry {
        QList<qint64> failures;
        qint64 lockedUntil = 0;
    };
    std::mutex _mutex;
    QHash<QString, Entry> _entries;
};

enum class CodeCheck { Ok, Wrong, Invalid, TooManyTries };

class ServiceApp
{
public:
    static constexpr qint64 kCodeLifetimeMs = 30 * 60 * 1000;
    static constexpr int kCodeMaxTries = 5;
    static constexpr qint64 kMaxFormBody = 2 * 1024 * 1024;
    static inline const QString kIndependent = QStringLiteral("Independent");

    explicit ServiceApp(const ServiceConfig &config);
    ~ServiceApp();

    bool init(QString *error);
    // Binds and serves until stop(); false when the address cannot be bound.
    bool run();
    void stop();

    void addEndpoint(const QString &name, Endpoint endpoint);

    const ServiceConfig &config() const { return _config; }
    Db &db() { return _db; }
    Mailer &mailer() { return *_mailer; }
    const ServiceCrypto::SecretKey &secretKey() const { return _secretKey; }
    LoginLimiter &loginLimiter() { return _limiter; }
    httplib::Server &http() { return _server; }

    QString dataDir() const { return _config.dataDir; }
    QString uploadsDir() const { return _config.dataDir + QStringLiteral("/uploads"); }
    QString tmpDir() const { return _config.dataDir + QStringLiteral("/tmp"); }
    QString publicUrl() const;
    // The public address of a stored file, from its path below the uploads folder.
    QString uploadUrl(const QString &relPath) const;
    qint64 now() const;

    // Store helpers; the caller holds the store lock.
    std::optional<Caller> loadUser(const QString &email);
    // True when `admin` administers `target`: an active owner, admin or subadmin
    // of the same (real) organisation, never on themselves; with
    // `mustOutrank` the admin's role must also rank above the target's.
    bool administers(const Caller &admin, const Caller &target, bool mustOutrank) const;
    // Creates a fresh single-use code of `kind` for `email`, replacing an older one.
    QString issueCode(const QString &email, const QString &kind);
    // Checks and, when right, consumes the code.
    CodeCheck checkCode(const QString &email, const QString &kind, const QString &code);
    void revokeTokens(const QString &email);
    // The stored spelling of an organisation name (matched without regard to
    // ASCII case), or "" when there is none; optionally its answer hash.
    QString findOrg(const QString &name, QString *answerHash = nullptr);
    bool hasInvitation(const QString &email, const QString &org);
    // After `email` left `org` (moved or deleted): when the organisation has no
    // owner any more, its senior-most remaining member becomes owner; an
    // organisation without members is removed.
    void afterMemberLeft(const QString &org);
    // Removes a stored file and its record (path below the uploads folder).
    void removeStoredFile(const QString &relPath);

private:
    void dispatch(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    // Fills ctx.caller; answers 401/403 itself and returns false when refused.
    bool authenticate(Ctx &ctx, Access access);

    ServiceConfig _config;
    Db _db;
    std::unique_ptr<Mailer> _mailer;
    ServiceCrypto::SecretKey _secretKey;
    LoginLimiter _limiter;
    httplib::Server _server;
    QHash<QString, Endpoint> _endpoints;
    int _boundPort = 0;
};

// Endpoint groups.
void registerAccountEndpoints(ServiceApp &app);
void registerProfileEndpoints(ServiceApp &app);
void registerTeamEndpoints(ServiceApp &app);
void registerProductEndpoints(ServiceApp &app);
void registerFileRoutes(ServiceApp &app);
