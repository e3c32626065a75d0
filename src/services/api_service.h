#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <stdexcept>

// The failure of a product push. text() is what callers show (the force-sync
// report's "Last Error: " line, console lines): "Exception: " + reason(),
// where reason() is "Exception: HTTP Status: <code>" for a status other than
// 200, "Exception: " + the service's message (or "Unknown Server Error") for a
// refusal, or the error's own text when the request failed or the reply was
// not JSON.
class SyncError : public std::runtime_error
{
public:
    explicit SyncError(const QString &reason);
    QString reason() const { return _reason; }
    QString text() const { return QStringLiteral("Exception: ") + _reason; }

private:
    QString _reason;
};

// The one way the application talks to the Boothmark REST service: form or
// JSON POSTs to PHP endpoints below AppConfig::apiBaseUrl(), with the
// signed-in user's token in "X-Auth-Token". Every operation turns its reply
// into a plain result and never lets a network or parsing error escape; the
// product push alone raises SyncError.
//
// Result kinds: envelope operations give the decoded reply map whatever the
// HTTP status, or the error envelope {"status": "error", "message": ...};
// boolean operations give true only for a reply whose "status" is
// "success"; list operations give the reply's objects for a 200 array reply
// and an empty list otherwise; void operations give nothing.
class ApiService
{
public:
    using AuthFailureHandler = std::function<QCoro::Task<void>()>;
    using FormFields = QList<QPair<QString, QString>>;
    // Progress of a product push: (status text, fraction 0..1, detail text).
    using PushProgress = std::function<void(const QString &, double, const QString &)>;
    // Progress of one upload: (fraction 0..1, speed text).
    using UploadProgress = std::function<void(double, const QString &)>;

    // A request body: URL-encoded form fields, or raw bytes (JSON).
    struct Body {
        FormFields fields;
        std::optional<QByteArray> raw;
        static Body form(FormFields f) { return Body{std::move(f), std::nullopt}; }
        static Body json(QByteArray bytes) { return Body{{}, std::move(bytes)}; }
    };

    // ---- token cache -----------------------------------------------------
    // Reads the credential store on the first call only.
    static QCoro::Task<std::optional<QString>> getToken();
    static QCoro::Task<bool> hasToken();
    // An empty text counts as absent; absent removes the stored key.
    static QCoro::Task<void> _setToken(const std::optional<QString> &token);
    // The token as cached right now, without touching the store (the
    // realtime channel's ping frames).
    static std::optional<QString> cachedToken();

    // ---- auth failure ----------------------------------------------------
    static void setAuthFailureHandler(AuthFailureHandler handler);
    // 401 with a held token starts the handler without waiting for it.
    static void _checkAuth(int status);

    // ---- transport -------------------------------------------------------
    static QCoro::Task<HttpClient::Headers> _headers(const HttpClient::Headers &extra = {});
    static QCoro::Task<HttpResponse> _post(const QString &endpoint, const Body &body,
                                           const HttpClient::Headers &headers = {}, int timeoutMs = -1);
    // The reply body as a map; a JSON value that is not an object gives the
    // error envelope "Unexpected server response"; a body that is not JSON
    // gives std::nullopt with the parse error in *parseError.
    static std::optional<QVariantMap> _decodeMap(const QByteArray &body, QString *parseError = nullptr);
    // The reference of the file an upload reply says was stored, or nothing.
    static std::optional<QString> storedFileUrl(const HttpResponse &response);
    static QVariantMap errorEnvelope(const QString &message);
    static QString endpointUrl(const QString &endpoint);

    // ---- account and sign-in ---------------------------------------------
    // No token header, no auth check, no time limit. Stores the token of a
    // successful reply.
    static QCoro::Task<QVariantMap> login(const QString &username, const QString &password,
                                          const QString &deviceInfo);
    // Revokes the token on the service (bounded by 8 s) and always clears it locally.
    static QCoro::Task<void> logout(const QString &deviceToken = QString());
    static QCoro::Task<QVariantMap> registerUser(const QString &email, const QString &orgName,
                                                 const QString &password, const QString &securityAnswer,
                                                 const QString &securityQuestion = QString());
    static QCoro::Task<QVariantMap> verifyEmail(const QString &email, const QString &code);
    static QCoro::Task<QVariantMap> requestPasswordReset(const QString &email);
    static QCoro::Task<QVariantMap> finalizePasswordReset(const QString &email, const QString &newPassword,
                                                          const QString &resetCode);
    // On true the token is cleared.
    static QCoro::Task<bool> deleteAccount(const QString &email);

    // ---- profile and organisation ----------------------------------------
    static QCoro::Task<QVariantMap> getProfile(const QString &email);
    static QCoro::Task<bool> updateProfile(const QString &email, const QString &displayName);
    // The stored photo's "url", or absent.
    static QCoro::Task<std::optional<QString>> uploadProfilePhoto(const QString &email, const QString &imagePath);
    // On any error {"exists": false}.
    static QCoro::Task<QVariantMap> checkOrganization(const QString &orgName);
    static QCoro::Task<QVariantMap> changeOrganization(const QString &email, const QString &newOrg,
                                                       const QString &securityAnswer);
    static QCoro::Task<bool> updateOrgSecurity(const QString &securityAnswer, const QString &orgName,
                                               const QString &securityQuestion);
    static QCoro::Task<bool> updateOrgNickname(const QString &orgName, const QString &nickname);
    static QCoro::Task<QVariantMap> saveSettings(const QString &email, const QString &webhookUrl, bool optOut);
    static QCoro::Task<void> saveSmtpSettings(const QString &email, const QString &host, const QString &port,
                                              const QString &user, const QString &pass);

    // ---- users, team and chat --------------------------------------------
    static QCoro::Task<QList<QVariantMap>> getAllUsers(const QString &email, const QString &role);
    static QCoro::Task<bool> updateUserStatus(const QString &targetEmail, const QString &action,
                                              const QString &adminEmail);
    static QCoro::Task<QVariantMap> autoInvite(const QString &email, const QString &orgName);
    static QCoro::Task<QVariantMap> inviteFriend(const QString &myEmail, const QString &friendEmail);
    // Delivered unless the request fails, takes longer than 15 s, has a status
    // other than 200, or answers an object whose non-null "status" is neither
    // "success" nor "ok".
    static QCoro::Task<bool> sendMessage(const QString &messageId, const QString &groupId,
                                         const QString &senderEmail, const QString &senderName,
                                         const QString &content, const QString &type);
    static QCoro::Task<bool> createChatGroup(const QString &groupId, const QString &name);
    static QCoro::Task<QList<QVariantMap>> listChatGroups();
    static QCoro::Task<QList<QVariantMap>> getChatMessages(const QString &groupId);
    static QCoro::Task<QList<QVariantMap>> syncAllChats(const QString &email, const QString &orgName,
                                                        const QString &lastSync);

    // ---- products and directory ------------------------------------------
    // Uploads the product's local media files, posts it as JSON and, when the
    // service accepts it, rewrites the local row with the returned references
    // and "synced" = 1. Returns true or throws SyncError. The caller's map is
    // not changed.
    static QCoro::Task<bool> syncProduct(QVariantMap product, PushProgress onProgress = {});
    // Streams one file into `serverFolder` ("uploads/<org>/<show>/"). Returns
    // the service's reference of the stored file, or absent; never throws.
    static QCoro::Task<std::optional<QString>> uploadMediaFile(const QString &filePath, const QString &serverFolder,
                                                               UploadProgress onProgress = {});
    // Posts the product unchanged; the raw reply text whatever the status.
    static QCoro::Task<QString> debugSyncProduct(QVariantMap product);
    static QCoro::Task<QList<QVariantMap>> getUserProducts(const QString &targetEmail);
    static QCoro::Task<QList<QVariantMap>> getAllProducts();
    static QCoro::Task<void> deleteServerProduct(const QString &uuid);
    static QCoro::Task<QVariantMap> getFactoryIntel(const QString &email);

    // The speed text of an upload after `bytes` in `elapsedMs`:
    // "Calculating..." up to 500 ms, then KB/s, or MB/s above 1048576 bytes/s.
    static QString uploadSpeedText(qint64 bytes, qint64 elapsedMs);

    // Forgets the cached token and handler (tests).
    static void resetForTests();

    static constexpr int kLogoutTimeoutMs = 8000;
    static constexpr int kSendMessageTimeoutMs = 15000;
};
