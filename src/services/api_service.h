#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// The one way the application talks to the Boothmark REST service: form or
// JSON POSTs to PHP endpoints below AppConfig::apiBaseUrl(), with the
// signed-in user's token in "X-Auth-Token". Every operation turns its reply
// into a plain result and never lets a network or parsing error escape.
class ApiService
{
public:
    using AuthFailureHandler = std::function<QCoro::Task<void>()>;
    using FormFields = QList<QPair<QString, QString>>;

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
    static QVariantMap errorEnvelope(const QString &message);
    static QString endpointUrl(const QString &endpoint);

    // ---- operations ------------------------------------------------------
    // Revokes the token on the service (bounded by 8 s) and always clears it locally.
    static QCoro::Task<void> logout(const QString &deviceToken = QString());
    static QCoro::Task<QVariantMap> getProfile(const QString &email);

    // Forgets the cached token and handler (tests).
    static void resetForTests();

    static constexpr int kLogoutTimeoutMs = 8000;
};
