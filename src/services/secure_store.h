#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The program's secrets in the platform's credential store: the service's
// token ("bm_auth_token"), the SMTP password ("bm_smtp_pass") and the
// remembered sign-in password ("saved_pass"). Failures are logged, never
// raised; a failed read counts as absent.
class SecureStore
{
public:
    static inline const QString authTokenKey = QStringLiteral("bm_auth_token");
    static inline const QString smtpPassKey = QStringLiteral("bm_smtp_pass");
    static inline const QString savedPassKey = QStringLiteral("saved_pass");

    static QCoro::Task<std::optional<QString>> readAuthToken();
    static QCoro::Task<void> writeAuthToken(const std::optional<QString> &token);
    // The SMTP password, "" when none. Moves a legacy plain "smtp_pass"
    // preference into the credential store first.
    static QCoro::Task<QString> readSmtpPass();
    static QCoro::Task<void> writeSmtpPass(const QString &password);

    static QCoro::Task<std::optional<QString>> _read(const QString &key);
    // Deletes the key when the value is absent or empty.
    static QCoro::Task<void> _write(const QString &key, const std::optional<QString> &value);

private:
    static QCoro::Task<bool> _writeChecked(const QString &key, const std::optional<QString> &value);
};
