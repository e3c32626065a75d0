#include "services/api_service.h"

#include "platform/app_config.h"
#include "services/secure_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcApi, "boothmark.api")

namespace {
struct TokenCache {
    std::optional<QString> token;
    bool loaded = false;
};

TokenCache &cache()
{
    static TokenCache c;
    return c;
}

ApiService::AuthFailureHandler &handlerSlot()
{
    static ApiService::AuthFailureHandler h;
    return h;
}
} // namespace

QCoro::Task<std::optional<QString>> ApiService::getToken()
{
    if (!cache().loaded) {
        std::optional<QString> stored = co_await SecureStore::readAuthToken();
        // Another call may have set the token while the store was read.
        if (!cache().loaded) {
            cache().token = (stored && !stored->isEmpty()) ? stored : std::nullopt;
            cache().loaded = true;
        }
    }
    co_return cache().token;
}

QCoro::Task<bool> ApiService::hasToken()
{
    const std::optional<QString> token = co_await getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<void> ApiService::_setToken(const std::optional<QString> &token)
{
    const std::optional<QString> value = (token && !token->isEmpty()) ? token : std::nullopt;
    cache().token = value;
    cache().loaded = true;
    co_await SecureStore::writeAuthToken(value);
}

std::optional<QString> ApiService::cachedToken()
{
    return cache().token;
}

void ApiService::setAuthFailureHandler(AuthFailureHandler handler)
{
    handlerSlot() = std::move(handler);
}

void ApiService::_checkAuth(int status)
{
    if (status != 401)
        return;
    if (!cache().token || cache().token->isEmpty())
        return;
    if (!handlerSlot())
        return;
    // Started, not awaited: the task runs on by itself.
    handlerSlot()();
}

QCoro::Task<HttpClient::Headers> ApiService::_headers(const HttpClient::Headers &extra)
{
    HttpClient::Headers headers;
    const std::optional<QString> token = co_await getToken();
    if (token && !token->isEmpty())
        headers.insert("X-Auth-Token", token->toUtf8());
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        headers.insert(it.key(), it.value());
    co_return headers;
}

QString ApiService::endpointUrl(const QString &endpoint)
{
    return AppConfig::apiBaseUrl() + QLatin1Char('/') + endpoint;
}

QCoro::Task<HttpResponse> ApiService::_post(const QString &endpoint, const Body &body,
                                            const HttpClient::Headers &extraHeaders, int timeoutMs)
{
    const HttpClient::Headers headers = co_await _headers(extraHeaders);
    const QUrl url(endpointUrl(endpoint));
    HttpResponse response;
    if (body.raw)
        response = co_await HttpClient::post(url, *body.raw, headers, timeoutMs);
    else
        response = co_await HttpClient::postForm(url, body.fields, headers, timeoutMs);
    if (response.transportOk())
        _checkAuth(response.status);
    co_return response;
}

std::optional<QVariantMap> ApiService::_decodeMap(const QByteArray &body, QString *parseError)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError) {
        if (parseError)
            *parseError = QStringLiteral("FormatException: ") + err.errorString();
        return std::nullopt;
    }
    if (!doc.isObject())
        return errorEnvelope(QStringLiteral("Unexpected server response"));
    return doc.object().toVariantMap();
}

QVariantMap ApiService::errorEnvelope(const QString &message)
{
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("error")},
                       {QStringLiteral("message"), message}};
}

QCoro::Task<void> ApiService::logout(const QString &deviceToken)
{
    const std::optional<QString> token = co_await getToken();
    if (token && !token->isEmpty()) {
        HttpClient::Headers headers;
        headers.insert("X-Auth-Token", token->toUtf8());
        FormFields fields;
        fields.append({QStringLiteral("device_token"), deviceToken});
        const QUrl url(endpointUrl(QStringLiteral("logout.php")));
        const HttpResponse r = co_await HttpClient::postForm(url, fields, headers, kLogoutTimeoutMs);
        if (!r.transportOk())
            qCWarning(lcApi).noquote() << "Logout request failed: " + r.error;
    }
    co_await _setToken(std::nullopt);
}

QCoro::Task<QVariantMap> ApiService::getProfile(const QString &email)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    const HttpResponse r = co_await _post(QStringLiteral("get_profile.php"), Body::form(fields));
    if (!r.transportOk())
        co_return errorEnvelope(r.error);
    QString parseError;
    const std::optional<QVariantMap> map = _decodeMap(r.body, &parseError);
    if (!map)
        co_return errorEnvelope(parseError);
    co_return *map;
}

void ApiService::resetForTests()
{
    cache() = TokenCache{};
    handlerSlot() = nullptr;
}
