/*
 * Wraps calls to the service's PHP endpoints over HttpClient. An auth token is read lazily from
 * SecureStore into a process-wide cache, sent as X-Auth-Token by _headers, and cleared on logout
 * or account deletion. A 401 on a request made through _post or an upload while a token is held
 * calls the registered auth-failure handler. Most endpoints post form fields through one of four
 * helpers, which turn the reply into an envelope map, a bool, a list of maps or nothing, each with
 * its own fallback. syncProduct uploads a product's local media files first, then posts the
 * product as JSON and saves the result locally.
 */
#include "services/api_service.h"

#include "l10n/app_locale_controller.h"
#include "platform/app_config.h"
#include "services/database_service.h"
#include "services/media_reference_service.h"
#include "services/secure_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcApi, "boothmark.api")

namespace {
// loaded tells "not read yet" apart from "read and empty". token is nullopt in both cases, but
// only the first sends getToken to SecureStore.
struct TokenCache {
    std::optional<QString> token;
    bool loaded = false;
};

// A function-local static, so the one cache is built on first use and shared by every call in the
// process.
TokenCache &cache()
{
    static TokenCache c;
    return c;
}

// Holds the single registered handler; an empty std::function means none is set, which _checkAuth
// tests.
ApiService::AuthFailureHandler &handlerSlot()
{
    static ApiService::AuthFailureHandler h;
    return h;
}
} // namespace

// Reads SecureStore only until the cache is loaded. After that every call is answered from memory,
// and _setToken keeps memory and store in step.
QCoro::Task<std::optional<QString>> ApiService::getToken()
{
    if (!cache().loaded) {
        std::optional<QString> stored = co_await SecureStore::readAuthToken();
        // Another call may have set the token while the store was read.
        if (!cache().loaded) {
            // An empty stored string counts as no token, the same rule _setToken applies.
            cache().token = (stored && !stored->isEmpty()) ? stored : std::nullopt;
            cache().loaded = true;
        }
    }
    // A copy: QCoro's co_return moves from any non-const lvalue it is given,
    // which would empty the cache.
    const std::optional<QString> token = cache().token;
    co_return token;
}

// True only for a present, non-empty token.
QCoro::Task<bool> ApiService::hasToken()
{
    const std::optional<QString> token = co_await getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<void> ApiService::_setToken(const std::optional<QString> &token)
{
    // Normalised first, so an empty string is stored as no token at all; _setToken(QString())
    // clears it.
    const std::optional<QString> value = (token && !token->isEmpty()) ? token : std::nullopt;
    // The cache changes before the store write is awaited. Calls made meanwhile already see the
    // new value, and a getToken still reading the store will not overwrite it.
    cache().token = value;
    cache().loaded = true;
    co_await SecureStore::writeAuthToken(value);
}

// Synchronous and without a store read; it also returns nullopt while the cache has not been
// loaded.
std::optional<QString> ApiService::cachedToken()
{
    return cache().token;
}

void ApiService::setAuthFailureHandler(AuthFailureHandler handler)
{
    handlerSlot() = std::move(handler);
}

// Acts only on a 401 while a token is held and a handler is registered; a 401 without a token
// calls nothing.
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

// Builds the headers of every authenticated request: the token when there is one, then each extra
// header in turn.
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

// For example, endpoint "login.php" gives the configured base URL, a slash, then "login.php".
QString ApiService::endpointUrl(const QString &endpoint)
{
    return AppConfig::apiBaseUrl() + QLatin1Char('/') + endpoint;
}

// A raw body, as Body::json makes, is posted as it is; otherwise the fields are form-encoded.
// timeoutMs goes straight to HttpClient.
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
    // The auth check needs a status, which a transport failure does not have.
    if (response.transportOk())
        _checkAuth(response.status);
    co_return response;
}

// Has three outcomes. A JSON object becomes its map; valid JSON of another shape becomes an error
// envelope; text that is not JSON at all gives nullopt and, when asked for, a parse message.
std::optional<QVariantMap> ApiService::_decodeMap(const QByteArray &body, QString *parseError)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error == QJsonParseError::NoError) {
        if (doc.isObject())
            return doc.object().toVariantMap();
        return errorEnvelope(QStringLiteral("Unexpected server response"));
    }
    // QJsonDocument reads only arrays and objects; a lone number, text,
    // boolean or null is still JSON, just not the object expected.
    QJsonParseError wrappedErr{};
    // Wrapping the body in brackets lets a lone scalar parse: a body of 42 becomes [42], an array
    // of one.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + body + "]", &wrappedErr);
    // The size check tells one scalar from several: a body of 1,2 wraps to [1,2], which has two
    // elements and so still counts as not JSON.
    if (wrappedErr.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return errorEnvelope(QStringLiteral("Unexpected server response"));
    if (parseError)
        *parseError = QStringLiteral("FormatException: ") + err.errorString();
    return std::nullopt;
}

// This is the map shape that failures are returned in: status "error" plus the message, the keys
// that callers such as VerificationScreen read.
QVariantMap ApiService::errorEnvelope(const QString &message)
{
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("error")},
                       {QStringLiteral("message"), message}};
}

// ---- result kinds ---------------------------------------------------------

namespace {
const QString kRequestFailed = QStringLiteral("ApiService request failed: ");

void logFailure(const QString &prefix, const QString &error)
{
    qCWarning(lcApi).noquote() << prefix + error;
}

// The status must be the text "success"; a boolean true or a number does not count.
bool isSuccess(const QVariantMap &map)
{
    const QVariant status = map.value(QStringLiteral("status"));
    return status.typeId() == QMetaType::QString && status.toString() == QLatin1String("success");
}

// Never fails outright: transport and parse failures become error envelopes. The HTTP status is
// not checked, so a non-200 reply whose body is a JSON object is returned as the service wrote it.
QCoro::Task<QVariantMap> envelopeCall(QString endpoint, ApiService::FormFields fields)
{
    const ApiService::Body body = ApiService::Body::form(std::move(fields));
    const HttpClient::Headers none;
    const HttpResponse r = co_await ApiService::_post(endpoint, body, none);
    if (!r.transportOk())
        co_return ApiService::errorEnvelope(r.error);
    QString parseError;
    const std::optional<QVariantMap> map = ApiService::_decodeMap(r.body, &parseError);
    if (!map)
        co_return ApiService::errorEnvelope(parseError);
    co_return *map;
}

// `logPrefix` empty: failures are silent.
QCoro::Task<bool> booleanCall(QString endpoint, ApiService::FormFields fields, QString logPrefix = QString())
{
    const ApiService::Body body = ApiService::Body::form(std::move(fields));
    const HttpClient::Headers none;
    const HttpResponse r = co_await ApiService::_post(endpoint, body, none);
    if (!r.transportOk()) {
        if (!logPrefix.isEmpty())
            logFailure(logPrefix, r.error);
        co_return false;
    }
    QString parseError;
    const std::optional<QVariantMap> map = ApiService::_decodeMap(r.body, &parseError);
    if (!map) {
        if (!logPrefix.isEmpty())
            logFailure(logPrefix, parseError);
        co_return false;
    }
    // A reply that parses but lacks a "success" status gives false without being logged.
    co_return isSuccess(*map);
}

// An empty list stands for every failure. Transport and parse errors are logged with logPrefix; a
// non-200 status or a body that is not an array returns empty silently.
QCoro::Task<QList<QVariantMap>> listCall(QString endpoint, ApiService::FormFields fields,
                                         QString logPrefix = kRequestFailed)
{
    QList<QVariantMap> out;
    const ApiService::Body body = ApiService::Body::form(std::move(fields));
    const HttpClient::Headers none;
    const HttpResponse r = co_await ApiService::_post(endpoint, body, none);
    if (!r.transportOk()) {
        logFailure(logPrefix, r.error);
        co_return out;
    }
    if (r.status != 200)
        co_return out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError) {
        logFailure(logPrefix, QStringLiteral("FormatException: ") + err.errorString());
        co_return out;
    }
    if (!doc.isArray())
        co_return out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        // One element that is not an object throws away the whole list, objects already read
        // included; an object followed by a number gives an empty list.
        if (!v.isObject()) {
            logFailure(logPrefix, QStringLiteral("Unexpected list element in reply of ") + endpoint);
            co_return QList<QVariantMap>();
        }
        out.append(v.toObject().toVariantMap());
    }
    co_return out;
}

// Only a transport failure is logged; the reply's status and body are never read.
QCoro::Task<void> voidCall(QString endpoint, ApiService::FormFields fields)
{
    const ApiService::Body body = ApiService::Body::form(std::move(fields));
    const HttpClient::Headers none;
    const HttpResponse r = co_await ApiService::_post(endpoint, body, none);
    if (!r.transportOk())
        logFailure(kRequestFailed, r.error);
}

QString trimmedLower(const QString &text)
{
    return text.trimmed().toLower();
}

// The file name as it may stand between the quotes of a Content-Disposition header.
QByteArray dispositionFileName(QString name)
{
    // For example, a"b.jpg becomes a%22b.jpg, and a line break becomes a space, so the name can
    // end neither the quoted value nor the header.
    name.replace(QLatin1Char('"'), QStringLiteral("%22"));
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name.toUtf8();
}

// A multipart form of one text part followed by one streamed file part
// (application/octet-stream, named after the file's last path segment).
// Null, with *error set, when the file cannot be opened.
QHttpMultiPart *buildUpload(const QString &textName, const QString &textValue, const QString &fileField,
                            const QString &filePath, QString *error, qint64 *fileSize)
{
    // The unique_ptr owns the file until the form exists, so an open failure frees it. Afterwards
    // the file is reparented to the multipart and lives as long as the form that streams it.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open file '%1': %2").arg(filePath, file->errorString());
        return nullptr;
    }
    *fileSize = file->size();

    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart text;
    // The text part comes first and carries textName and textValue, such as the server folder
    // under "path" for media uploads.
    text.setRawHeader("Content-Disposition", "form-data; name=\"" + textName.toUtf8() + "\"");
    text.setBody(textValue.toUtf8());
    multipart->append(text);

    QHttpPart filePart;
    filePart.setRawHeader("Content-Type", "application/octet-stream");
    filePart.setRawHeader("Content-Disposition",
                          "form-data; name=\"" + fileField.toUtf8() + "\"; filename=\""
                              + dispositionFileName(MediaReferenceService::uploadFileName(filePath)) + "\"");
    filePart.setBodyDevice(file.get());
    file.release()->setParent(multipart);
    multipart->append(filePart);
    return multipart;
}

// One media reference of a product made ready for the service: a local file
// that exists is uploaded and replaced by the returned reference.
struct PreparedReference {
    QString reference;
    // Set when a local file existed but its upload failed; reference then still holds the local
    // path.
    bool uploadFailed = false;
};

// Uploads only references that name an existing local file. Empty text, URLs and paths that are
// not files come back unchanged, with uploadFailed false.
QCoro::Task<PreparedReference> prepareReference(QString reference, QString folder,
                                                ApiService::PushProgress onProgress)
{
    PreparedReference out{reference, false};
    if (reference.isEmpty() || MediaReferenceService::isUrl(reference) || !QFileInfo(reference).isFile())
        co_return out;
    const QString status = tr(QStringLiteral("Uploading ") + MediaReferenceService::lastSegment(reference)
                              + QStringLiteral("..."));
    ApiService::UploadProgress upload;
    // A "Starting..." report at 0 goes out before the upload, and the upload's own reports then
    // carry the same status text.
    if (onProgress) {
        onProgress(status, 0.0, QStringLiteral("Starting..."));
        upload = [onProgress, status](double fraction, const QString &speed) { onProgress(status, fraction, speed); };
    }
    const std::optional<QString> stored = co_await ApiService::uploadMediaFile(reference, folder, upload);
    // On failure the local path is kept, so the row still points at the file and a later sync can
    // try again.
    if (stored)
        out.reference = *stored;
    else
        out.uploadFailed = true;
    co_return out;
}

// The "extra_media" object with its three lists in order; nullopt with
// *error when the text is not such an object.
std::optional<QJsonObject> extraMediaObject(const QString &text, QString *error)
{
    // Accepts an object whose three media keys are missing, null, or lists of text, and rejects
    // any other value for them with a message. Other keys pass through untouched.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        *error = QStringLiteral("FormatException: ") + err.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("extra_media is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject obj = doc.object();
    for (const char *key : {"photos", "videos", "vendor_media"}) {
        const QJsonValue list = obj.value(QLatin1String(key));
        // A missing or null list is allowed and simply skipped.
        if (list.isUndefined() || list.isNull())
            continue;
        if (!list.isArray()) {
            *error = QStringLiteral("extra_media \"%1\" is not a list").arg(QLatin1String(key));
            return std::nullopt;
        }
        for (const QJsonValue &entry : list.toArray()) {
            if (!entry.isString()) {
                *error = QStringLiteral("extra_media \"%1\" holds an entry that is not a text").arg(QLatin1String(key));
                return std::nullopt;
            }
        }
    }
    return obj;
}
} // namespace

// what() gets an "Exception: " prefix, while _reason keeps the text as given.
SyncError::SyncError(const QString &reason)
    : std::runtime_error((QStringLiteral("Exception: ") + reason).toStdString())
    , _reason(reason)
{
}

// ---- account and sign-in --------------------------------------------------

QCoro::Task<QVariantMap> ApiService::login(const QString &username, const QString &password,
                                           const QString &deviceInfo)
{
    FormFields fields;
    fields.append({QStringLiteral("username"), username});
    fields.append({QStringLiteral("password"), password});
    fields.append({QStringLiteral("device_info"), deviceInfo});
    const QUrl url(endpointUrl(QStringLiteral("login.php")));
    const HttpClient::Headers none;
    // Posted straight through HttpClient, not _post, so no token header is sent and a 401 here
    // never reaches the auth-failure handler.
    const HttpResponse r = co_await HttpClient::postForm(url, fields, none);
    if (!r.transportOk())
        co_return errorEnvelope(QStringLiteral("Connection Error: ") + r.error);
    // Unlike envelopeCall, a non-200 status is an error here, whatever the body says.
    if (r.status != 200)
        co_return errorEnvelope(QStringLiteral("Server Error: ") + QString::number(r.status));
    const std::optional<QVariantMap> map = _decodeMap(r.body);
    if (!map)
        co_return errorEnvelope(QStringLiteral("Invalid Server Response: ") + QString::fromUtf8(r.body));
    const QVariant token = map->value(QStringLiteral("token"));
    // The token is stored only from a successful reply that carries it as text. Every other reply
    // is returned without touching the stored token.
    if (isSuccess(*map) && token.typeId() == QMetaType::QString) {
        const std::optional<QString> value = token.toString();
        co_await _setToken(value);
    }
    co_return *map;
}

// The service is told only when a token is held. A transport failure is logged, but the local
// token is cleared anyway.
QCoro::Task<void> ApiService::logout(const QString &deviceToken)
{
    FormFields fields;
    fields.append({QStringLiteral("device_token"), deviceToken});
    const std::optional<QString> token = co_await getToken();
    if (token && !token->isEmpty()) {
        HttpClient::Headers headers;
        headers.insert("X-Auth-Token", token->toUtf8());
        const QUrl url(endpointUrl(QStringLiteral("logout.php")));
        const HttpResponse r = co_await HttpClient::postForm(url, fields, headers, kLogoutTimeoutMs);
        if (!r.transportOk())
            logFailure(QStringLiteral("Logout request failed: "), r.error);
    }
    // The token is cleared in every case, so signing out locally never depends on the network.
    co_await _setToken(std::nullopt);
}

QCoro::Task<QVariantMap> ApiService::registerUser(const QString &email, const QString &orgName,
                                                  const QString &password, const QString &securityAnswer,
                                                  const QString &securityQuestion)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("password"), password});
    fields.append({QStringLiteral("org_name"), orgName});
    fields.append({QStringLiteral("security_question"), securityQuestion});
    fields.append({QStringLiteral("security_answer"), securityAnswer});
    co_return co_await envelopeCall(QStringLiteral("register.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::verifyEmail(const QString &email, const QString &code)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("code"), code});
    co_return co_await envelopeCall(QStringLiteral("verify_email.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::requestPasswordReset(const QString &email)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("request")});
    // Surrounding spaces and capitals are removed from the email, and finalizePasswordReset does
    // the same, so both steps send the same address.
    fields.append({QStringLiteral("email"), trimmedLower(email)});
    co_return co_await envelopeCall(QStringLiteral("password_reset.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::finalizePasswordReset(const QString &email, const QString &newPassword,
                                                           const QString &resetCode)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("finalize")});
    fields.append({QStringLiteral("email"), trimmedLower(email)});
    // The reset code is only trimmed, so it keeps its case.
    fields.append({QStringLiteral("token"), resetCode.trimmed()});
    fields.append({QStringLiteral("password"), newPassword});
    co_return co_await envelopeCall(QStringLiteral("password_reset.php"), fields);
}

QCoro::Task<bool> ApiService::deleteAccount(const QString &email)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("delete_account")});
    fields.append({QStringLiteral("email"), email});
    // No log prefix is passed, so a failed deletion is silent.
    const bool ok = co_await booleanCall(QStringLiteral("update_profile.php"), fields);
    // The token is cleared only when the service confirms the deletion.
    if (ok)
        co_await _setToken(std::nullopt);
    co_return ok;
}

// ---- profile and organisation ---------------------------------------------

QCoro::Task<QVariantMap> ApiService::getProfile(const QString &email)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    co_return co_await envelopeCall(QStringLiteral("get_profile.php"), fields);
}

QCoro::Task<bool> ApiService::updateProfile(const QString &email, const QString &displayName)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("update_name")});
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("name"), displayName});
    // Unlike the organisation and user-status updates, failures here are logged.
    co_return co_await booleanCall(QStringLiteral("update_profile.php"), fields, kRequestFailed);
}

// The reference of a file an upload stored: the reply's "url" when the
// status is 200 and the reply says "success". An empty or missing reference
// would put nothing in place of the file, so it counts as a failure.
std::optional<QString> ApiService::storedFileUrl(const HttpResponse &r)
{
    if (!r.transportOk()) {
        logFailure(kRequestFailed, r.error);
        return std::nullopt;
    }
    // Multipart uploads do not pass through _post, so the 401 check is made here.
    _checkAuth(r.status);
    if (r.status != 200)
        return std::nullopt;
    QString parseError;
    const std::optional<QVariantMap> map = _decodeMap(r.body, &parseError);
    if (!map) {
        logFailure(kRequestFailed, parseError);
        return std::nullopt;
    }
    const QVariant stored = map->value(QStringLiteral("url"));
    // A reply with status "success" but url "" still returns nullopt.
    if (!isSuccess(*map) || stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
        return std::nullopt;
    return stored.toString();
}

QCoro::Task<std::optional<QString>> ApiService::uploadProfilePhoto(const QString &email, const QString &imagePath)
{
    // Copies are taken before the first co_await, because the reference parameters point at the
    // caller's strings, which need not outlive the suspension.
    const QString emailText = email;
    const QString path = imagePath;
    const HttpClient::Headers none;
    const HttpClient::Headers headers = co_await _headers(none);
    QString error;
    qint64 size = 0;
    QHttpMultiPart *multipart = buildUpload(QStringLiteral("email"), emailText, QStringLiteral("photo"), path,
                                            &error, &size);
    if (!multipart) {
        logFailure(kRequestFailed, error);
        co_return std::nullopt;
    }
    const QUrl url(endpointUrl(QStringLiteral("upload_profile_photo.php")));
    const HttpClient::UploadProgress noProgress;
    // No progress is reported for profile photos.
    const HttpResponse r = co_await HttpClient::postMultipart(url, multipart, headers, noProgress);
    co_return storedFileUrl(r);
}

QCoro::Task<QVariantMap> ApiService::checkOrganization(const QString &orgName)
{
    FormFields fields;
    fields.append({QStringLiteral("org_name"), orgName});
    const Body body = Body::form(fields);
    const HttpClient::Headers none;
    const HttpResponse r = co_await _post(QStringLiteral("check_org.php"), body, none);
    // Any failure reads as the organisation not existing.
    const QVariantMap notFound{{QStringLiteral("exists"), false}};
    if (!r.transportOk())
        co_return notFound;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        co_return notFound;
    // The HTTP status is not checked, so any JSON object is returned as sent.
    co_return doc.object().toVariantMap();
}

QCoro::Task<QVariantMap> ApiService::changeOrganization(const QString &email, const QString &newOrg,
                                                        const QString &securityAnswer)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("new_org"), newOrg});
    fields.append({QStringLiteral("answer"), securityAnswer});
    co_return co_await envelopeCall(QStringLiteral("change_org.php"), fields);
}

QCoro::Task<bool> ApiService::updateOrgSecurity(const QString &securityAnswer, const QString &orgName,
                                                const QString &securityQuestion)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("update_security")});
    fields.append({QStringLiteral("org_name"), orgName});
    fields.append({QStringLiteral("question"), securityQuestion});
    fields.append({QStringLiteral("answer"), securityAnswer});
    co_return co_await booleanCall(QStringLiteral("update_org.php"), fields);
}

QCoro::Task<bool> ApiService::updateOrgNickname(const QString &orgName, const QString &nickname)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("set_nickname")});
    fields.append({QStringLiteral("org_name"), orgName});
    fields.append({QStringLiteral("nickname"), nickname});
    co_return co_await booleanCall(QStringLiteral("update_org.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::saveSettings(const QString &email, const QString &webhookUrl, bool optOut)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("webhook_url"), webhookUrl});
    // The flag is sent as text: "1" for true, "0" for false.
    fields.append({QStringLiteral("opt_out"), optOut ? QStringLiteral("1") : QStringLiteral("0")});
    co_return co_await envelopeCall(QStringLiteral("update_settings.php"), fields);
}

QCoro::Task<void> ApiService::saveSmtpSettings(const QString &email, const QString &host, const QString &port,
                                               const QString &user, const QString &pass)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("host"), host});
    fields.append({QStringLiteral("port"), port});
    fields.append({QStringLiteral("user"), user});
    fields.append({QStringLiteral("pass"), pass});
    co_await voidCall(QStringLiteral("update_smtp.php"), fields);
}

// ---- users, team and chat -------------------------------------------------

QCoro::Task<QList<QVariantMap>> ApiService::getAllUsers(const QString &email, const QString &role)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("role"), role});
    co_return co_await listCall(QStringLiteral("get_users.php"), fields);
}

QCoro::Task<bool> ApiService::updateUserStatus(const QString &targetEmail, const QString &action,
                                               const QString &adminEmail)
{
    FormFields fields;
    fields.append({QStringLiteral("target_email"), targetEmail});
    fields.append({QStringLiteral("action"), action});
    fields.append({QStringLiteral("admin_email"), adminEmail});
    co_return co_await booleanCall(QStringLiteral("update_user.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::autoInvite(const QString &email, const QString &orgName)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), trimmedLower(email)});
    fields.append({QStringLiteral("org_name"), orgName});
    co_return co_await envelopeCall(QStringLiteral("auto_invite.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::inviteFriend(const QString &myEmail, const QString &friendEmail)
{
    FormFields fields;
    fields.append({QStringLiteral("my_email"), myEmail});
    fields.append({QStringLiteral("friend_email"), friendEmail});
    co_return co_await envelopeCall(QStringLiteral("invite_friend.php"), fields);
}

QCoro::Task<bool> ApiService::sendMessage(const QString &messageId, const QString &groupId,
                                          const QString &senderEmail, const QString &senderName,
                                          const QString &content, const QString &type)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("send")});
    fields.append({QStringLiteral("uuid"), messageId});
    fields.append({QStringLiteral("group_id"), groupId});
    fields.append({QStringLiteral("sender"), senderEmail});
    fields.append({QStringLiteral("sender_name"), senderName});
    fields.append({QStringLiteral("content"), content});
    fields.append({QStringLiteral("type"), type});
    const Body body = Body::form(fields);
    const HttpClient::Headers none;
    // kSendMessageTimeoutMs bounds this request instead of the default timeout.
    const HttpResponse r = co_await _post(QStringLiteral("sync_chat.php"), body, none, kSendMessageTimeoutMs);
    // Only a transport failure or a non-200 status marks the message as failed before the body is
    // read.
    if (!r.transportOk() || r.status != 200)
        co_return false;
    // Anything but an object with a status counts as delivered.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        co_return true;
    const QJsonValue status = doc.object().value(QStringLiteral("status"));
    if (status.isUndefined() || status.isNull())
        co_return true;
    // A status that is present but not text, or any other text, means not delivered; status
    // "failed" gives false.
    co_return status.isString()
        && (status.toString() == QLatin1String("success") || status.toString() == QLatin1String("ok"));
}

QCoro::Task<bool> ApiService::createChatGroup(const QString &groupId, const QString &name)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("create_group")});
    fields.append({QStringLiteral("group_id"), groupId});
    fields.append({QStringLiteral("name"), name});
    co_return co_await booleanCall(QStringLiteral("sync_chat.php"), fields, QStringLiteral("createChatGroup failed: "));
}

QCoro::Task<QList<QVariantMap>> ApiService::listChatGroups()
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("list_groups")});
    co_return co_await listCall(QStringLiteral("sync_chat.php"), fields, QStringLiteral("listChatGroups failed: "));
}

QCoro::Task<QList<QVariantMap>> ApiService::getChatMessages(const QString &groupId)
{
    FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("fetch")});
    fields.append({QStringLiteral("group_id"), groupId});
    co_return co_await listCall(QStringLiteral("sync_chat.php"), fields);
}

QCoro::Task<QList<QVariantMap>> ApiService::syncAllChats(const QString &email, const QString &orgName,
                                                         const QString &lastSync)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    fields.append({QStringLiteral("org_name"), orgName});
    fields.append({QStringLiteral("last_sync"), lastSync});
    co_return co_await listCall(QStringLiteral("sync_all_chats.php"), fields);
}

// ---- products and directory -----------------------------------------------

QString ApiService::uploadSpeedText(qint64 bytes, qint64 elapsedMs)
{
    // Below half a second the rate would be noise, so a placeholder is shown. For example,
    // 2,097,152 bytes in 1,000 ms is above 1,048,576 B/s and gives "2.00 MB/s"; 512,000 bytes in
    // 1,000 ms gives "500.00 KB/s".
    if (elapsedMs <= 500)
        return QStringLiteral("Calculating...");
    const double speed = double(bytes) / double(elapsedMs) * 1000.0;
    if (speed > 1048576.0)
        return QString::number(speed / 1048576.0, 'f', 2) + QStringLiteral(" MB/s");
    return QString::number(speed / 1024.0, 'f', 2) + QStringLiteral(" KB/s");
}

QCoro::Task<std::optional<QString>> ApiService::uploadMediaFile(const QString &filePath, const QString &serverFolder,
                                                                UploadProgress onProgress)
{
    const QString path = filePath;
    const QString folder = serverFolder;
    const HttpClient::Headers none;
    const HttpClient::Headers headers = co_await _headers(none);
    QString error;
    qint64 fileSize = 0;
    QHttpMultiPart *multipart = buildUpload(QStringLiteral("path"), folder, QStringLiteral("file"), path, &error,
                                            &fileSize);
    if (!multipart) {
        logFailure(kRequestFailed, error);
        co_return std::nullopt;
    }

    QElapsedTimer started;
    started.start();
    HttpClient::UploadProgress progress;
    if (onProgress) {
        // The timer is copied into the lambda; a copy of a started QElapsedTimer measures from the
        // same start.
        progress = [onProgress, fileSize, started](qint64 sent, qint64 total) {
            if (total <= 0)
                return;
            // The form's own lines precede and follow the file; count file bytes only.
            const qint64 fileBytes = std::clamp<qint64>(sent - (total - fileSize), 0, fileSize);
            // For example, a 1,000-byte file in a 1,200-byte form with 700 bytes sent gives 700 −
            // 200 = 500 file bytes, a fraction of 0.5. An empty file reports 0 until everything is
            // sent, then 1.
            const double fraction = fileSize > 0 ? double(fileBytes) / double(fileSize) : (sent >= total ? 1.0 : 0.0);
            onProgress(fraction, uploadSpeedText(fileBytes, started.elapsed()));
        };
    }
    const QUrl url(endpointUrl(QStringLiteral("upload_media.php")));
    const HttpResponse r = co_await HttpClient::postMultipart(url, multipart, headers, progress);
    co_return storedFileUrl(r);
}

// Returns true or throws SyncError; it never returns false.
QCoro::Task<bool> ApiService::syncProduct(QVariantMap product, PushProgress onProgress)
{
    QVariantMap copy = product;
    // Every upload of this product goes to one server folder derived from the product.
    const QString folder = MediaReferenceService::serverFolder(copy);
    QStringList failedUploads;

    // The three single-file fields are uploaded one after another. Only a changed reference is
    // written back, so a missing key is never added as empty text.
    for (const QString key : {QStringLiteral("photo"), QStringLiteral("vendor_photo"), QStringLiteral("voice_memo")}) {
        const QString reference = copy.value(key).toString();
        const PreparedReference prepared = co_await prepareReference(reference, folder, onProgress);
        if (prepared.uploadFailed)
            failedUploads.append(MediaReferenceService::lastSegment(reference));
        if (prepared.reference != reference)
            copy.insert(key, prepared.reference);
    }

    const QString extraKey = QStringLiteral("extra_media");
    const QString extraText = copy.value(extraKey).toString();
    if (!extraText.isEmpty()) {
        QString error;
        const std::optional<QJsonObject> object = extraMediaObject(extraText, &error);
        // An unreadable extra_media is logged and left as it was, and the sync goes on without
        // uploading its files.
        if (!object) {
            logFailure(QStringLiteral("ApiService extra_media upload failed: "), error);
        } else {
            MediaReferenceService::ExtraMedia media;
            // Keys other than the three lists are carried over as they are.
            media.otherKeys = *object;
            const std::pair<const char *, QStringList *> lists[] = {
                {"photos", &media.photos}, {"videos", &media.videos}, {"vendor_media", &media.vendorMedia}};
            for (const auto &[key, target] : lists) {
                const QJsonArray entries = object->value(QLatin1String(key)).toArray();
                // Removed so that otherKeys holds only the remaining keys, while the lists come
                // from media's own fields.
                media.otherKeys.remove(QLatin1String(key));
                for (const QJsonValue &entry : entries) {
                    const QString reference = entry.toString();
                    const PreparedReference prepared = co_await prepareReference(reference, folder, onProgress);
                    if (prepared.uploadFailed)
                        failedUploads.append(MediaReferenceService::lastSegment(reference));
                    // Every entry keeps its place, uploaded or not, so each list's order and
                    // length stay the same.
                    target->append(prepared.reference);
                }
            }
            copy.insert(extraKey, MediaReferenceService::extraMediaJson(media));
        }
    }

    if (onProgress)
        onProgress(tr(QStringLiteral("Finalizing Data Sync...")), 1.0, tr(QStringLiteral("Done")));

    // The product goes as compact JSON with an explicit JSON content type, through _post so the
    // token is sent.
    const Body body = Body::json(QJsonDocument(QJsonObject::fromVariantMap(copy)).toJson(QJsonDocument::Compact));
    HttpClient::Headers jsonHeader;
    jsonHeader.insert("Content-Type", "application/json");
    const HttpResponse r = co_await _post(QStringLiteral("sync_product.php"), body, jsonHeader);
    // Each failure from here to the reply check throws before anything is written locally.
    if (!r.transportOk())
        throw SyncError(r.error);
    if (r.status != 200)
        throw SyncError(QStringLiteral("Exception: HTTP Status: ") + QString::number(r.status));
    QString parseError;
    const std::optional<QVariantMap> reply = _decodeMap(r.body, &parseError);
    if (!reply)
        throw SyncError(parseError);
    if (!isSuccess(*reply)) {
        const QVariant message = reply->value(QStringLiteral("message"));
        const QString text = (message.isValid() && !message.isNull()) ? message.toString()
                                                                      : QStringLiteral("Unknown Server Error");
        throw SyncError(QStringLiteral("Exception: ") + text);
    }

    // The local row takes the service's references in place of the uploaded
    // paths. A file that could not be uploaded keeps the product pending, so
    // that a later pass sends it instead of leaving it behind for good.
    copy.insert(QStringLiteral("synced"), failedUploads.isEmpty() ? 1 : 0);
    // The row is written even when some uploads failed, so the references that did upload are
    // kept.
    try {
        co_await DatabaseService::insertProduct(copy);
    } catch (const std::exception &e) {
        throw SyncError(QString::fromUtf8(e.what()));
    }
    // Thrown after the row is saved, so the caller sees the failure while the partial result stays
    // stored.
    if (!failedUploads.isEmpty())
        throw SyncError(QStringLiteral("Exception: Media upload failed: ") + failedUploads.join(QStringLiteral(", ")));
    co_return true;
}

// Posts the product exactly as given, with no media uploads and no local write, and returns the
// raw reply text whatever its status.
QCoro::Task<QString> ApiService::debugSyncProduct(QVariantMap product)
{
    const Body body = Body::json(QJsonDocument(QJsonObject::fromVariantMap(product)).toJson(QJsonDocument::Compact));
    HttpClient::Headers jsonHeader;
    jsonHeader.insert("Content-Type", "application/json");
    const HttpResponse r = co_await _post(QStringLiteral("sync_product.php"), body, jsonHeader);
    if (!r.transportOk())
        co_return tr(QStringLiteral("Connection Error: ") + r.error);
    co_return QString::fromUtf8(r.body);
}

QCoro::Task<QList<QVariantMap>> ApiService::getUserProducts(const QString &targetEmail)
{
    FormFields fields;
    fields.append({QStringLiteral("target_email"), targetEmail});
    co_return co_await listCall(QStringLiteral("get_user_products.php"), fields);
}

QCoro::Task<QList<QVariantMap>> ApiService::getAllProducts()
{
    FormFields fields;
    // Always asks with role "owner", whoever is signed in.
    fields.append({QStringLiteral("role"), QStringLiteral("owner")});
    co_return co_await listCall(QStringLiteral("get_all_products.php"), fields);
}

QCoro::Task<void> ApiService::deleteServerProduct(const QString &uuid)
{
    FormFields fields;
    fields.append({QStringLiteral("uuid"), uuid});
    co_await voidCall(QStringLiteral("delete_product.php"), fields);
}

QCoro::Task<QVariantMap> ApiService::getFactoryIntel(const QString &email)
{
    FormFields fields;
    fields.append({QStringLiteral("email"), email});
    const Body body = Body::form(fields);
    const HttpClient::Headers none;
    const HttpResponse r = co_await _post(QStringLiteral("get_factory_intel.php"), body, none);
    // Every failure returns this one message; a non-200 status is the one failure that is not
    // logged.
    const QVariantMap failed = errorEnvelope(QStringLiteral("Failed to connect to Intel Server"));
    if (!r.transportOk()) {
        logFailure(kRequestFailed, r.error);
        co_return failed;
    }
    if (r.status != 200)
        co_return failed;
    QString parseError;
    const std::optional<QVariantMap> map = _decodeMap(r.body, &parseError);
    if (!map) {
        logFailure(kRequestFailed, parseError);
        co_return failed;
    }
    co_return *map;
}

// After this, the next getToken reads SecureStore again, and a 401 calls nothing until a handler
// is set.
void ApiService::resetForTests()
{
    cache() = TokenCache{};
    handlerSlot() = nullptr;
}
