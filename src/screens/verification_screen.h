#pragma once

#include "app/screen.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;

// The 4-digit code that activates a new account. Each box takes one digit
// and passes the focus on; the fourth box starts the check. A pasted code
// fills all four boxes.
class VerificationScreen : public Screen
{
    Q_OBJECT
public:
    explicit VerificationScreen(const QString &email, QWidget *parent = nullptr);

    QString email() const { return _email; }
    bool isVerifying() const { return _isVerifying; }
    // The four boxes joined.
    QString code() const;

    static constexpr int kCodeLength = 4;

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> _verifyCode();
    void _onBoxEdited(int index, const QString &text);
    void _fillFrom(int index, const QString &digits);
    void _setVerifying(bool verifying);
    void retranslate();

    QString _email;
    QLabel *_prompt;
    QList<QLineEdit *> _boxes;
    QProgressBar *_progress;
    bool _isVerifying = false;
};
