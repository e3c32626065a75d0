#pragma once

#include "app/screen.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>

class AppText;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in screen: the entry point whenever nobody is signed in. Opening
// it signs out fully and fills in remembered credentials; signing in stores
// the session, restores the user's products from the service and opens the
// main window.
class LoginScreen : public Screen
{
    Q_OBJECT
public:
    explicit LoginScreen(QWidget *parent = nullptr);

    // True once the opening sign-out and the remembered credentials are done.
    bool isOpened() const { return _opened; }
    bool obscurePassword() const { return _obscurePassword; }
    bool rememberMe() const { return _rememberMe; }
    bool isLoading() const { return _isLoading; }
    QString statusText() const { return _statusText; }

    // The description of this computer sent with every sign-in.
    static QString _getDeviceInfo();

    // How long the restored count stays in the button before the main window opens.
    static constexpr int kLaunchDelayMs = 500;
    static constexpr int kSyncErrorSnackMs = 5000;

signals:
    void opened();

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> _open();
    QCoro::Task<void> _login();
    // Writes the keys of a successful sign-in, in their fixed order.
    QCoro::Task<void> _storeSession(const QVariantMap &result, const QString &email, const QString &password);
    void _setObscurePassword(bool obscure);
    void _setLoading(bool loading);
    void _setStatusText(const QString &text);
    void _openCreateAccount();
    void _openForgotPassword();
    void retranslate();

    QLineEdit *_emailField;
    QLineEdit *_passwordField;
    QAction *_eyeAction;
    QCheckBox *_rememberCheck;
    QPushButton *_loginButton;
    QPushButton *_forgotLink;
    QPushButton *_createLink;

    bool _opened = false;
    bool _obscurePassword = true;
    bool _rememberMe = false;
    bool _isLoading = false;
    QString _statusText;
};
