/*
 * Builds a two-page password reset flow in a stacked widget: the first page takes an e-mail
 * address and asks for a code, and the second takes the code and a new password. `_setStep`
 * switches the page, moves focus and reruns `retranslate`, so the prompt on the second page shows
 * the address that was entered. `_sendCode` and `_resetPassword` are coroutines guarded by
 * `_isLoading` and `_step`. While a request is in flight, `_setLoading` disables both buttons, and
 * a `QPointer` checked with `mounted` stops the work if the screen was destroyed during the await.
 * Failed replies go to `_showFailure`, and a successful reset pops the screen.
 */
#include "screens/forgot_password_screen.h"

#include "app/navigator.h"
#include "l10n/app_locale_controller.h"
#include "l10n/ui/app_text.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Creates a line edit owned by `parent`, with an object name for lookup and styling, at least 38
// pixels tall.
QLineEdit *field(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(38);
    return edit;
}

// Sets the dynamic property `primary`, which style sheets can match with a property selector. The
// button is at least 48 pixels tall.
QPushButton *primaryButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("primary", true);
    button->setMinimumHeight(48);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Uses zero margins so each page lines up with the edges of the stacked widget; 14 pixels of
// spacing separate the controls.
QVBoxLayout *pageLayout(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    return v;
}
} // namespace

ForgotPasswordScreen::ForgotPasswordScreen(QWidget *parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The bar's back signal pops this screen. The navigator is checked for null because the screen
    // may not be inside one.
    auto *bar = new AppBar(QStringLiteral("Reset Password"), true, this);
    connect(bar, &AppBar::backRequested, this, [this] {
        if (Navigator *nav = navigator())
            nav->popScreen(this);
    });
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    // This padding applies to every line edit on both pages, because they are descendants of
    // `body`.
    body->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 8px; }"));
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    _steps = new QStackedWidget(body);
    _steps->setObjectName(QStringLiteral("resetSteps"));
    _steps->setMaximumWidth(560);
    // The stretches of 1 on each side and the factor of 10 for the steps, capped at 560 pixels,
    // keep the form centred on wide windows.
    bodyLayout->addStretch(1);
    bodyLayout->addWidget(_steps, 10, Qt::AlignTop);
    bodyLayout->addStretch(1);
    outer->addWidget(body, 1);

    auto *step1 = new QWidget(_steps);
    step1->setObjectName(QStringLiteral("resetStep1"));
    auto *v1 = pageLayout(step1);
    auto *intro = new AppText(QStringLiteral("Enter your account email to receive a password reset code."), step1);
    intro->setWordWrap(true);
    v1->addWidget(intro);
    _emailField = field(QStringLiteral("emailField"), step1);
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    v1->addWidget(_emailField);
    _sendButton = primaryButton(QStringLiteral("sendCodeButton"), step1);
    v1->addWidget(_sendButton);
    v1->addStretch(1);
    // The first page is added first, so it sits at index 0; `_setStep` maps step n to index n − 1.
    _steps->addWidget(step1);

    auto *step2 = new QWidget(_steps);
    step2->setObjectName(QStringLiteral("resetStep2"));
    auto *v2 = pageLayout(step2);
    _step2Prompt = new QLabel(step2);
    _step2Prompt->setObjectName(QStringLiteral("resetPrompt"));
    _step2Prompt->setWordWrap(true);
    v2->addWidget(_step2Prompt);
    _codeField = field(QStringLiteral("resetCodeField"), step2);
    _codeField->setInputMethodHints(Qt::ImhDigitsOnly);
    v2->addWidget(_codeField);
    _newPasswordField = field(QStringLiteral("newPasswordField"), step2);
    _newPasswordField->setEchoMode(QLineEdit::Password);
    v2->addWidget(_newPasswordField);
    _resetButton = primaryButton(QStringLiteral("resetPasswordButton"), step2);
    v2->addWidget(_resetButton);
    v2->addStretch(1);
    _steps->addWidget(step2);

    // Enter in a field starts the same request as its button. Repeated triggers are filtered by
    // the guards at the top of each coroutine.
    connect(_sendButton, &QPushButton::clicked, this, [this] { _sendCode(); });
    connect(_emailField, &QLineEdit::returnPressed, this, [this] { _sendCode(); });
    connect(_resetButton, &QPushButton::clicked, this, [this] { _resetPassword(); });
    connect(_codeField, &QLineEdit::returnPressed, this, [this] { _resetPassword(); });
    connect(_newPasswordField, &QLineEdit::returnPressed, this, [this] { _resetPassword(); });

    // The Escape shortcut only fires while focus is inside this screen. It re-emits the bar's
    // `backRequested`, so it takes the same pop path as the back button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, bar, &AppBar::backRequested);

    // Focus starts on the e-mail field; `_setStep(2)` moves the proxy to the code field.
    setFocusProxy(_emailField);
    // Besides choosing the first page, this call runs `retranslate`, which fills in every label
    // and placeholder for the first time.
    _setStep(1);
}

void ForgotPasswordScreen::changeEvent(QEvent *event)
{
    // On a language change the texts are rebuilt before the base class handles the event.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    Screen::changeEvent(event);
}

void ForgotPasswordScreen::retranslate()
{
    _emailField->setPlaceholderText(::tr(QStringLiteral("Email")));
    _sendButton->setText(::tr(QStringLiteral("Send Code")));
    _step2Prompt->setText(::tr(QStringLiteral("Enter the code sent to ") + _emailField->text().trimmed()
                               + QStringLiteral(" and your new password.")));
    _codeField->setPlaceholderText(::tr(QStringLiteral("Reset Code")));
    _newPasswordField->setPlaceholderText(::tr(QStringLiteral("New Password")));
    _resetButton->setText(::tr(QStringLiteral("Reset Password")));
}

void ForgotPasswordScreen::_setStep(int step)
{
    _step = step;
    // Step 1 shows index 0 and step 2 shows index 1.
    _steps->setCurrentIndex(step - 1);
    retranslate();
    // Only step 2 moves focus, to the code field, so the user can type the code straight away.
    if (step == 2) {
        setFocusProxy(_codeField);
        _codeField->setFocus();
    }
}

void ForgotPasswordScreen::_setLoading(bool loading)
{
    // Both buttons follow the same flag because a single `_isLoading` guards both requests.
    _isLoading = loading;
    _sendButton->setEnabled(!loading);
    _resetButton->setEnabled(!loading);
}

void ForgotPasswordScreen::_showFailure(const QVariantMap &result)
{
    // The server's message is used only when the key exists with a non-null value. A reply without
    // `message` shows the generic text instead.
    const QVariant message = result.value(QStringLiteral("message"));
    const QString text = message.isValid() && !message.isNull()
                             ? ::tr(message.toString())
                             : ::tr(QStringLiteral("Something went wrong. Please try again."));
    SnackBar::show(this, text, SnackBar::Kind::Error);
}

QCoro::Task<void> ForgotPasswordScreen::_sendCode()
{
    // Returns silently on repeated clicks while a request runs, on calls from the second page, and
    // on an empty e-mail field.
    if (_isLoading || _step != 1 || _emailField->text().isEmpty())
        co_return;
    // The `QPointer` becomes null if the screen is deleted while the request is awaited;
    // `mounted(self)` checks it before any widget is touched.
    QPointer<ForgotPasswordScreen> self(this);
    _setLoading(true);
    const QVariantMap result = co_await ApiService::requestPasswordReset(_emailField->text());
    if (!mounted(self))
        co_return;
    _setLoading(false);
    // Only a `status` exactly equal to "success" counts as success. A missing or different status
    // goes to `_showFailure`.
    if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        // The page switches before the snackbar appears, so the confirmation is shown over the
        // code form.
        _setStep(2);
        SnackBar::show(this, ::tr(QStringLiteral("Reset code sent to your email.")));
    } else {
        _showFailure(result);
    }
}

QCoro::Task<void> ForgotPasswordScreen::_resetPassword()
{
    // Both the code and the new password must be non-empty before anything is sent.
    if (_isLoading || _step != 2 || _codeField->text().isEmpty() || _newPasswordField->text().isEmpty())
        co_return;
    QPointer<ForgotPasswordScreen> self(this);
    _setLoading(true);
    // Sign-in and registration send the password trimmed, so the new one is
    // trimmed too: blanks around it would otherwise lock the user out.
    const QString newPassword = _newPasswordField->text().trimmed();
    const QVariantMap result =
        co_await ApiService::finalizePasswordReset(_emailField->text(), newPassword, _codeField->text());
    // The screen may have been popped or deleted while the request ran, so the `mounted` check
    // comes before any widget access.
    if (!mounted(self))
        co_return;
    if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        SnackBar::show(this, ::tr(QStringLiteral("Password reset successfully! Please log in.")),
                       SnackBar::Kind::Success);
        // On success the loading state is left on, because the screen is popped and the coroutine
        // returns straight away.
        if (Navigator *nav = navigator())
            nav->popScreen(this);
        co_return;
    }
    // A failure re-enables both buttons and stays on the second page, so the user can correct the
    // code and try again.
    _setLoading(false);
    _showFailure(result);
}
