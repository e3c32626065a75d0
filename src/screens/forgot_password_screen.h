#pragma once

#include "app/screen.h"

#include <QCoro/QCoroTask>
#include <QString>

class AppText;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Password reset in two steps: ask for a code by e-mail, then send the code
// with the new password. Success returns to the sign-in screen.
class ForgotPasswordScreen : public Screen
{
    Q_OBJECT
public:
    explicit ForgotPasswordScreen(QWidget *parent = nullptr);

    int step() const { return _step; }
    bool isLoading() const { return _isLoading; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _resetPassword();
    void _setStep(int step);
    void _setLoading(bool loading);
    void _showFailure(const QVariantMap &result);
    void retranslate();

    int _step = 1;
    bool _isLoading = false;
    QStackedWidget *_steps;
    QLineEdit *_emailField;
    QPushButton *_sendButton;
    QLabel *_step2Prompt;
    QLineEdit *_codeField;
    QLineEdit *_newPasswordField;
    QPushButton *_resetButton;
};
