/*
 * Keeps the signed-in user's profile in public fields mirrored from the preference store.
 * loadSession copies the preference keys into the fields and emits changed().
 * refreshProfileFromServer and updateSetting write preferences first and then reload through
 * loadSession, so the fields and the signal follow the store. clearSession logs out on the server
 * while a token exists, then removes the session keys and resets the fields. A profile's SMTP
 * password goes to SecureStore, never to the preferences.
 */
#include "services/session_manager.h"

#include "platform/preference_store.h"
#include "services/api_service.h"
#include "services/secure_store.h"
#include "utils/reply_values.h"

#include <QMetaType>

SessionManager &SessionManager::instance()
{
    // Created on the first call and never deleted, so the returned reference stays valid for the
    // rest of the run.
    static SessionManager *s = new SessionManager();
    return *s;
}

bool SessionManager::isAdmin() const
{
    // Any of the three roles counts. The comparison is exact and case-sensitive, so "Admin" is not
    // an admin.
    return role == QLatin1String("owner") || role == QLatin1String("admin") || role == QLatin1String("subadmin");
}

QCoro::Task<void> SessionManager::loadSession()
{
    PreferenceStore &p = PreferenceStore::instance();
    email = p.stringOr(QStringLiteral("user_email"), QString());
    role = p.stringOr(QStringLiteral("user_role"), QStringLiteral("user"));
    displayName = p.stringOr(QStringLiteral("display_name"), QString());
    // A missing display name falls back to the text before the first '@' of the email. An email
    // without '@' is used whole, and an empty email gives an empty name.
    if (displayName.isEmpty())
        displayName = email.section(QLatin1Char('@'), 0, 0);
    orgName = p.stringOr(QStringLiteral("org_name"), QString());
    profilePhoto = p.stringOr(QStringLiteral("profile_photo"), QString());
    // Grandma mode is on when the key was never set.
    grandmaMode = p.boolOr(QStringLiteral("grandma_mode"), true);
    webhookUrl = p.stringOr(QStringLiteral("webhook_url"), QString());
    analyticsOptOut = p.boolOr(QStringLiteral("analytics_opt_out"), false);
    optOutLockedUntil = p.stringOr(QStringLiteral("opt_out_locked_until"), QString());
    emit changed();
    // Nothing here is awaited, but as a coroutine it can be co_awaited like the other session
    // loaders.
    co_return;
}

QCoro::Task<void> SessionManager::refreshProfileFromServer()
{
    // Without an email there is no profile to ask for, and the fields stay as they are.
    if (email.isEmpty())
        co_return;
    const QVariantMap r = co_await ApiService::getProfile(email);
    // A reply whose status is not "success" leaves both the stored profile and the fields
    // untouched.
    if (r.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        co_return;

    PreferenceStore &p = PreferenceStore::instance();
    // These keys are overwritten even when the reply lacks them, falling back to "user" or "". The
    // SMTP keys below are written only when present in the reply.
    p.setString(QStringLiteral("user_role"), ReplyValues::text(r, QStringLiteral("role"), QStringLiteral("user")));
    p.setString(QStringLiteral("display_name"), ReplyValues::text(r, QStringLiteral("display_name"), QString()));
    p.setString(QStringLiteral("profile_photo"), ReplyValues::text(r, QStringLiteral("profile_photo"), QString()));
    p.setString(QStringLiteral("org_name"), ReplyValues::text(r, QStringLiteral("org_name"), QString()));
    if (r.contains(QStringLiteral("smtp_host")))
        p.setString(QStringLiteral("smtp_host"), ReplyValues::text(r, QStringLiteral("smtp_host"), QString()));
    if (r.contains(QStringLiteral("smtp_port")))
        p.setString(QStringLiteral("smtp_port"), ReplyValues::text(r, QStringLiteral("smtp_port"), QString()));
    if (r.contains(QStringLiteral("smtp_user")))
        p.setString(QStringLiteral("smtp_user"), ReplyValues::text(r, QStringLiteral("smtp_user"), QString()));
    if (r.contains(QStringLiteral("smtp_pass")))
        co_await SecureStore::writeSmtpPass(ReplyValues::text(r, QStringLiteral("smtp_pass"), QString()));
    p.setString(QStringLiteral("webhook_url"), ReplyValues::text(r, QStringLiteral("webhook_url"), QString()));
    // Only the number 1 opts out; the text "1" or true do not.
    const QVariant optOut = r.value(QStringLiteral("analytics_opt_out"));
    // Decoded numbers may arrive as Double, Int or LongLong, so all three are accepted. 1.0 opts
    // out, while 0 or 2 do not.
    const bool isNumber = optOut.typeId() == QMetaType::Double || optOut.typeId() == QMetaType::Int
                          || optOut.typeId() == QMetaType::LongLong;
    p.setBool(QStringLiteral("analytics_opt_out"), isNumber && optOut.toDouble() == 1.0);
    p.setString(QStringLiteral("opt_out_locked_until"), ReplyValues::text(r, QStringLiteral("opt_out_locked_until"), QString()));
    // Reloading copies the freshly written preferences into the fields and emits changed().
    co_await loadSession();
}

QCoro::Task<void> SessionManager::updateSetting(const QString &key, const QVariant &value)
{
    PreferenceStore &p = PreferenceStore::instance();
    // Float is widened to double. Every integer kind goes through toLongLong and is stored with
    // setInt.
    switch (value.typeId()) {
    case QMetaType::Bool: p.setBool(key, value.toBool()); break;
    case QMetaType::QString: p.setString(key, value.toString()); break;
    case QMetaType::Double:
    case QMetaType::Float: p.setDouble(key, value.toDouble()); break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: p.setInt(key, value.toLongLong()); break;
    default: break;
    }
    co_await loadSession();
}

void SessionManager::resetFields()
{
    email.clear();
    // Same value as the field's default and the fallback in loadSession.
    role = QStringLiteral("user");
    displayName.clear();
    orgName.clear();
    profilePhoto.clear();
    webhookUrl.clear();
    analyticsOptOut = false;
    optOutLockedUntil.clear();
}

QCoro::Task<void> SessionManager::clearSession()
{
    // The logout is sent only while a token is held. Its result is not inspected before the local
    // session is cleared.
    if (co_await ApiService::hasToken()) {
        // This desktop has no push-notification service, so no device token.
        co_await ApiService::logout(QString());
    }
    PreferenceStore &p = PreferenceStore::instance();
    // Grandma mode and the SMTP settings are not among these keys, so they survive sign-out.
    // resetFields likewise leaves grandmaMode unchanged.
    for (const char *key : {"user_email", "user_role", "display_name", "org_name", "profile_photo",
                            "webhook_url", "analytics_opt_out", "opt_out_locked_until"})
        p.remove(QString::fromLatin1(key));
    resetFields();
    emit changed();
}
