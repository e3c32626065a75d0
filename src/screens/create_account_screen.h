/*
 * Declares the registration screen. Its progress flags are private members read through the public
 * const accessors, and only the screen's own methods change them. `_register` and `_checkOrg`
 * return `QCoro` tasks, so they run as coroutines, while the other private helpers keep the
 * widgets in step with the flags.
 */
#pragma once

#include "app/screen.h"

#include <QCoro/QCoroTask>
#include <QString>

// The widget classes are only forward-declared because the header holds nothing but pointers to
// them.
class AppText;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Registration: e-mail and password, optionally creating or joining an
// organisation that is protected by a security question. A successful
// registration replaces this screen with the e-mail verification.
class CreateAccountScreen : public Screen
{
    Q_OBJECT
public:
    explicit CreateAccountScreen(QWidget *parent = nullptr);

    bool isRegistering() const { return _isRegistering; }
    bool isCheckingOrg() const { return _isCheckingOrg; }
    bool orgChecked() const { return _orgChecked; }
    bool orgExists() const { return _orgExists; }
    QString orgQuestion() const { return _orgQuestion; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> _register();
    QCoro::Task<void> _checkOrg();
    void _onOrgEdited();
    void _updateOrgBox();
    void _setCheckingOrg(bool checking);
    void _setRegistering(bool registering);
    void retranslate();

    QLineEdit *_emailField;
    QLineEdit *_passwordField;
    QLineEdit *_orgField;
    QPushButton *_checkButton;
    QProgressBar *_checkProgress;
    QFrame *_orgBox;
    AppText *_orgModeLabel;
    QLabel *_orgQuestionLabel;
    QLineEdit *_questionField;
    QLineEdit *_answerField;
    QPushButton *_registerButton;

    // Every flag starts false and `_orgQuestion` starts empty, so a new screen reports that
    // nothing is running and no organisation has been checked.
    bool _isRegistering = false;
    bool _registerRunning = false;
    bool _isCheckingOrg = false;
    bool _orgChecked = false;
    bool _orgExists = false;
    QString _orgQuestion;
};
