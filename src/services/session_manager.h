#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

// Who is signed in: a mirror of the session keys of the preference store.
// Loaded at start-up, written by sign-in, refreshed from the service's
// profile, cleared at sign-out. Emits changed() after every load and clear.
class SessionManager : public QObject
{
    Q_OBJECT
public:
    static SessionManager &instance();

    QString email;
    QString role = QStringLiteral("user");
    QString displayName;
    QString orgName;
    QString profilePhoto;
    bool grandmaMode = true;
    QString webhookUrl;
    bool analyticsOptOut = false;
    QString optOutLockedUntil;

    bool isAdmin() const;

    QCoro::Task<void> loadSession();
    QCoro::Task<void> refreshProfileFromServer();
    // Writes one preference by the value's type (bool, text, double,
    // integer; anything else is not written), then reloads the session.
    QCoro::Task<void> updateSetting(const QString &key, const QVariant &value);
    // Server logout while a token is held, then removal of the session keys.
    QCoro::Task<void> clearSession();

signals:
    void changed();

private:
    SessionManager() = default;
    void resetFields();
};
