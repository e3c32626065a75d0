/*
 * Wraps the platform's secret backend in coroutines. Reads turn any backend error into absence,
 * and writes of an absent or empty value become removals. Every failure is logged under the
 * lcSecure category and never passed back as an error. Reading the SMTP password first moves a
 * plain "smtp_pass" preference into the credential store, and the plain copy stays only while that
 * move fails.
 */
#include "services/secure_store.h"

#include "platform/preference_store.h"
#include "platform/secret_backend.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSecure, "boothmark.securestore")

QCoro::Task<std::optional<QString>> SecureStore::_read(const QString &key)
{
    // The backend signals failure by a non-empty error text. In that case the value is thrown
    // away, and the caller gets nullopt exactly as for a key that was never stored.
    const SecretBackend::ReadResult r = co_await SecretBackend::instance().read(key);
    if (!r.error.isEmpty()) {
        qCWarning(lcSecure).noquote() << "SecureStore read failed: " + r.error;
        co_return std::nullopt;
    }
    co_return r.value;
}

QCoro::Task<void> SecureStore::_write(const QString &key, const std::optional<QString> &value)
{
    co_await _writeChecked(key, value);
}

QCoro::Task<bool> SecureStore::_writeChecked(const QString &key, const std::optional<QString> &value)
{
    QString error;
    // Both nullopt and "" lead to removal, so an emptied token or password never lingers in the
    // store as an empty secret.
    if (!value || value->isEmpty())
        error = co_await SecretBackend::instance().remove(key);
    else
        error = co_await SecretBackend::instance().write(key, *value);
    if (!error.isEmpty()) {
        qCWarning(lcSecure).noquote() << "SecureStore write failed: " + error;
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> SecureStore::readAuthToken()
{
    co_return co_await _read(authTokenKey);
}

QCoro::Task<void> SecureStore::writeAuthToken(const std::optional<QString> &token)
{
    co_await _write(authTokenKey, token);
}

QCoro::Task<QString> SecureStore::readSmtpPass()
{
    PreferenceStore &prefs = PreferenceStore::instance();
    if (prefs.contains(QStringLiteral("smtp_pass"))) {
        const QString legacy = prefs.value(QStringLiteral("smtp_pass")).toString();
        // The plain copy goes only once the credential store holds it, so a
        // locked or missing keyring never loses the password.
        const bool moved = legacy.isEmpty() || co_await _writeChecked(smtpPassKey, legacy);
        if (moved)
            prefs.remove(QStringLiteral("smtp_pass"));
        else
            co_return legacy;
    }
    // This is reached when there was no legacy key or it was moved. An empty legacy value counts
    // as moved without any write, and a missing or unreadable secret gives "".
    co_return (co_await _read(smtpPassKey)).value_or(QString());
}

QCoro::Task<void> SecureStore::writeSmtpPass(const QString &password)
{
    // The plain preference is dropped before the write, so a failed write leaves no stored
    // password rather than a stale plain one.
    PreferenceStore::instance().remove(QStringLiteral("smtp_pass"));
    co_await _write(smtpPassKey, password);
}
