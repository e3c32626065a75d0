/*
 * Builds the sign-in page: a logo, a white card holding the e-mail and password fields, a remember
 * checkbox and the login button, plus links to password reset and registration, all inside a
 * scroll area. Construction starts `_open`, which signs out, moves any password kept in plain
 * preferences into `SecureStore`, restores remembered credentials, and only then sets `_opened`
 * and enables the button. `_login` authenticates through `ApiService`, saves the reply with
 * `_storeSession`, loads the session, restores product history and replaces this screen with
 * `MainScreen`; an unverified account is sent to `VerificationScreen`. `_isLoading` and `_opened`
 * together gate both the button and `_login`, and while loading the button shows `_statusText`
 * through `retranslate`.
 */
#include "screens/login_screen.h"

#include "app/navigator.h"
#include "app/theme.h"
#include "l10n/app_locale_controller.h"
#include "platform/app_paths.h"
#include "platform/device_info.h"
#include "platform/preference_store.h"
#include "screens/create_account_screen.h"
#include "screens/forgot_password_screen.h"
#include "screens/main_screen.h"
#include "screens/verification_screen.h"
#include "services/api_service.h"
#include "services/product_restore_service.h"
#include "services/secure_store.h"
#include "services/session_manager.h"
#include "utils/reply_values.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaType>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace {

// A relative path, resolved at load time through `AppPaths::assetPath`.
const QString kLogoAsset = QStringLiteral("assets/images/BoothmarkLogoWithName.png");

// Small line icons for the fields, drawn in code.
enum class Glyph { Mail, Lock, Eye, EyeOff, BrokenImage };

// The shapes are drawn in a 24-unit box and scaled by size/24. With size 100 the scale is about
// 4.17, so the 1.8-unit pen becomes about 7.5 pixels wide.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 24)
{
    QPixmap pm(size, size);
    // The pixmap is filled with transparency so that only the strokes show over the field
    // background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 24.0;
    p.scale(s, s);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Mail:
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 1.5, 1.5);
        p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13), QPointF(20.5, 7)}));
        break;
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 1.5, 1.5);
        // Arc angles are in sixteenths of a degree, so 0 to 180 × 16 draws the upper half of the
        // ellipse, which forms the shackle.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        p.drawPoint(QPointF(12, 16));
        break;
    case Glyph::Eye:
    case Glyph::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // `EyeOff` is the `Eye` drawing with a diagonal stroke across it.
        if (glyph == Glyph::EyeOff)
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    }
    case Glyph::BrokenImage:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3, 15), QPointF(8, 10), QPointF(11, 13)}));
        p.drawPolyline(QPolygonF({QPointF(13, 15), QPointF(16, 12), QPointF(21, 17)}));
        p.drawLine(QPointF(3, 21), QPointF(21, 3));
        break;
    }
    // The painter is ended before the pixmap is wrapped in an icon, so the drawing is finished.
    p.end();
    return QIcon(pm);
}

// Returns true only when the key exists with a non-null value; a missing key yields an invalid
// `QVariant`. `_storeSession` uses it so that optional reply fields only overwrite stored
// preferences when they are actually sent.
bool isPresent(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    return v.isValid() && !v.isNull();
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    // The page is indigo; the scroll area and its content let it show through.
    setAttribute(Qt::WA_StyledBackground, true);
    // The first rule is limited to this object name, so only the page itself gets the primary
    // colour, which is filled into `%1` by its colour name.
    setStyleSheet(QStringLiteral("LoginScreen#loginScreen { background: %1; }"
                                 "QScrollArea#loginScroll, QScrollArea#loginScroll > QWidget,"
                                 " QWidget#loginContent, QWidget#loginColumn { background: transparent; }")
                      .arg(Theme::primary.name()));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content fills the viewport, so the stretches can centre the
    // column, and scrolling only appears when the content is taller than the window.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The content widget is created without a parent; `setWidget` gives the scroll area ownership
    // of it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loginContent"));
    content->setAutoFillBackground(false);
    scroll->setWidget(content);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Content centred in both directions, at most 420 pixels wide.
    auto *column = new QWidget(content);
    column->setObjectName(QStringLiteral("loginColumn"));
    column->setMaximumWidth(420);
    // Side stretches of 1 around a column with factor 10, capped at 420 pixels, centre the column
    // horizontally.
    auto *hbox = new QHBoxLayout(content);
    hbox->setContentsMargins(24, 24, 24, 24);
    hbox->addStretch(1);
    hbox->addWidget(column, 10);
    hbox->addStretch(1);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    // This stretch, together with the one added after the links, centres the column vertically.
    v->addStretch(1);

    auto *logo = new QLabel(column);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap logoPixmap(AppPaths::assetPath(kLogoAsset));
    if (!logoPixmap.isNull()) {
        // Wider images shrink to 260 pixels and smaller ones are never enlarged: an 800-pixel logo
        // becomes 260 wide, while a 200-pixel logo stays 200.
        logo->setPixmap(logoPixmap.scaledToWidth(qMin(260, logoPixmap.width()), Qt::SmoothTransformation));
        // The property records which branch ran, whether the image loaded or the fallback was
        // used.
        logo->setProperty("logoLoaded", true);
    } else {
        // If the image fails to load, a white 100-pixel broken-image glyph takes its place.
        logo->setPixmap(glyphIcon(Glyph::BrokenImage, Qt::white, 100).pixmap(100, 100));
        logo->setProperty("logoLoaded", false);
    }
    v->addWidget(logo, 0, Qt::AlignHCenter);

    auto *card = new QFrame(column);
    card->setObjectName(QStringLiteral("loginCard"));
    // `%1` is the primary colour and `%2` is amber. The disabled login button keeps the primary
    // background but uses smaller, normal-weight text, which holds the status messages shown while
    // signing in.
    card->setStyleSheet(QStringLiteral(
        "QFrame#loginCard { background: white; border-radius: 10px; }"
        "QFrame#loginCard QLineEdit { border: 1px solid #BDBDBD; border-radius: 4px; padding: 8px;"
        " font-size: 15px; background: white; }"
        "QFrame#loginCard QLineEdit:focus { border: 2px solid %1; }"
        "QPushButton#loginButton { background: %1; color: white; border: none; border-radius: 4px;"
        " font-size: 16px; font-weight: bold; }"
        "QPushButton#loginButton:disabled { background: %1; color: white; font-size: 12px;"
        " font-weight: normal; }"
        "QPushButton#loginButton:focus { border: 2px solid %2; }")
                            .arg(Theme::primary.name(), Theme::amber.name()));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 90));
    card->setGraphicsEffect(shadow);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(14);

    const QColor iconGrey(0x61, 0x61, 0x61);
    _emailField = new QLineEdit(card);
    _emailField->setObjectName(QStringLiteral("emailField"));
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _emailField->addAction(glyphIcon(Glyph::Mail, iconGrey), QLineEdit::LeadingPosition);
    cardLayout->addWidget(_emailField);

    _passwordField = new QLineEdit(card);
    _passwordField->setObjectName(QStringLiteral("passwordField"));
    _passwordField->addAction(glyphIcon(Glyph::Lock, iconGrey), QLineEdit::LeadingPosition);
    // The action is kept so that `_setObscurePassword` can swap its icon.
    _eyeAction = _passwordField->addAction(glyphIcon(Glyph::Eye, iconGrey), QLineEdit::TrailingPosition);
    _eyeAction->setObjectName(QStringLiteral("togglePasswordAction"));
    connect(_eyeAction, &QAction::triggered, this, [this] { _setObscurePassword(!_obscurePassword); });
    cardLayout->addWidget(_passwordField);

    _rememberCheck = new QCheckBox(card);
    _rememberCheck->setObjectName(QStringLiteral("rememberMeCheck"));
    // `_rememberMe` mirrors the checkbox and is read by `_storeSession` after a successful
    // sign-in.
    connect(_rememberCheck, &QCheckBox::toggled, this, [this](bool on) { _rememberMe = on; });
    cardLayout->addWidget(_rememberCheck);

    _loginButton = new QPushButton(card);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setFixedHeight(50);
    _loginButton->setCursor(Qt::PointingHandCursor);
    // Usable once the opening sign-out is done, so a quick sign-in can never
    // be undone by the sign-out still running underneath it.
    _loginButton->setEnabled(false);
    // The returned task is not kept; the guards in `_login` handle repeated clicks.
    connect(_loginButton, &QPushButton::clicked, this, [this] { _login(); });
    cardLayout->addWidget(_loginButton);
    v->addWidget(card);

    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    _forgotLink = new QPushButton(column);
    _forgotLink->setObjectName(QStringLiteral("forgotPasswordLink"));
    _forgotLink->setFlat(true);
    _forgotLink->setCursor(Qt::PointingHandCursor);
    _forgotLink->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; padding: 6px; }"
                                              "QPushButton:focus { text-decoration: underline; }"));
    connect(_forgotLink, &QPushButton::clicked, this, &LoginScreen::_openForgotPassword);
    _createLink = new QPushButton(column);
    _createLink->setObjectName(QStringLiteral("createAccountLink"));
    _createLink->setFlat(true);
    _createLink->setCursor(Qt::PointingHandCursor);
    _createLink->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px;"
                                              " font-weight: bold; }"
                                              "QPushButton:focus { text-decoration: underline; }")
                                   .arg(Theme::amber.name()));
    connect(_createLink, &QPushButton::clicked, this, &LoginScreen::_openCreateAccount);
    links->addWidget(_forgotLink);
    links->addStretch(1);
    links->addWidget(_createLink);
    v->addLayout(links);
    v->addStretch(1);

    // Enter in either field signs in.
    connect(_emailField, &QLineEdit::returnPressed, this, [this] { _login(); });
    connect(_passwordField, &QLineEdit::returnPressed, this, [this] { _login(); });

    setFocusProxy(_emailField);
    // Starts with the password hidden and the open-eye icon showing.
    _setObscurePassword(true);
    // Fills in every text for the first time; `_isLoading` is still false, so the button reads
    // "LOGIN".
    retranslate();
    // The task is not awaited, so construction finishes while the sign-out and credential restore
    // continue. The button stays disabled until `_open` sets `_opened`.
    _open();
}

// The device description is sent with every sign-in request.
QString LoginScreen::_getDeviceInfo()
{
    return DeviceInfo::describe();
}

void LoginScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    Screen::changeEvent(event);
}

void LoginScreen::retranslate()
{
    _emailField->setPlaceholderText(::tr(QStringLiteral("Email")));
    _passwordField->setPlaceholderText(::tr(QStringLiteral("Password")));
    _rememberCheck->setText(::tr(QStringLiteral("Save Password")));
    // While loading, the button shows the translated status text instead of "LOGIN".
    _loginButton->setText(_isLoading ? ::tr(_statusText) : ::tr(QStringLiteral("LOGIN")));
    _forgotLink->setText(::tr(QStringLiteral("Forgot Password?")));
    _createLink->setText(::tr(QStringLiteral("Create Account")));
}

void LoginScreen::_setObscurePassword(bool obscure)
{
    _obscurePassword = obscure;
    _passwordField->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    // The open eye shows while the password is hidden, and the crossed eye while it is visible.
    _eyeAction->setIcon(glyphIcon(obscure ? Glyph::Eye : Glyph::EyeOff, QColor(0x61, 0x61, 0x61)));
}

void LoginScreen::_setLoading(bool loading)
{
    _isLoading = loading;
    // The button needs both conditions: `_setLoading(false)` before `_open` has finished still
    // leaves it disabled.
    _loginButton->setEnabled(!loading && _opened);
    retranslate();
}

void LoginScreen::_setStatusText(const QString &text)
{
    _statusText = text;
    // Calling `retranslate` here updates the button text at once while a sign-in is running.
    retranslate();
}

QCoro::Task<void> LoginScreen::_open()
{
    QPointer<LoginScreen> self(this);
    // Opening the sign-in screen always signs out fully.
    co_await SessionManager::instance().clearSession();

    PreferenceStore &prefs = PreferenceStore::instance();
    // Older versions kept the remembered password in the plain preferences.
    if (prefs.contains(SecureStore::savedPassKey)) {
        const QString legacy = prefs.value(SecureStore::savedPassKey).toString();
        if (!legacy.isEmpty())
            co_await SecureStore::_write(SecureStore::savedPassKey, legacy);
        // A non-empty legacy value is copied into `SecureStore` first. The plain key is then
        // removed in every case, including when it held an empty string.
        prefs.remove(SecureStore::savedPassKey);
    }

    // `remember_me` defaults to false, and the secure store is read only when it is true.
    const bool remember = prefs.boolOr(QStringLiteral("remember_me"), false);
    QString savedPass;
    // `value_or` turns a missing stored password into an empty string.
    if (remember)
        savedPass = (co_await SecureStore::_read(SecureStore::savedPassKey)).value_or(QString());

    // This is the first widget access after the awaits, so the check protects a screen deleted
    // while they ran.
    if (!mounted(self))
        co_return;
    _rememberMe = remember;
    _rememberCheck->setChecked(remember);
    if (remember) {
        // The e-mail and password are put back only for a remembered sign-in.
        _emailField->setText(prefs.stringOr(QStringLiteral("saved_email"), QString()));
        _passwordField->setText(savedPass);
    }
    // `_opened` is set only after the fields are filled. The button is then enabled unless a
    // sign-in is already loading.
    _opened = true;
    _loginButton->setEnabled(!_isLoading);
    emit opened();
}

QCoro::Task<void> LoginScreen::_storeSession(const QVariantMap &result, const QString &email,
                                             const QString &password)
{
    // `_rememberMe` is read once at the start, so toggling the checkbox during the awaits below
    // cannot change which values are saved.
    const bool remember = _rememberMe;
    PreferenceStore &p = PreferenceStore::instance();
    p.setString(QStringLiteral("user_email"), email);
    // Missing reply fields fall back to defaults: an empty organisation and the role "user".
    p.setString(QStringLiteral("org_name"), ReplyValues::text(result, QStringLiteral("org"), QString()));
    p.setString(QStringLiteral("user_role"), ReplyValues::text(result, QStringLiteral("role"), QStringLiteral("user")));
    p.setString(QStringLiteral("display_email"), email);
    p.setString(QStringLiteral("display_name"), ReplyValues::text(result, QStringLiteral("display_name"), QString()));
    // Optional fields are written only when present, so a reply without them keeps the previously
    // stored values.
    if (isPresent(result, QStringLiteral("profile_photo")))
        p.setString(QStringLiteral("profile_photo"), ReplyValues::text(result, QStringLiteral("profile_photo"), QString()));
    if (isPresent(result, QStringLiteral("smtp_host")))
        p.setString(QStringLiteral("smtp_host"), ReplyValues::text(result, QStringLiteral("smtp_host"), QString()));
    if (isPresent(result, QStringLiteral("smtp_user")))
        p.setString(QStringLiteral("smtp_user"), ReplyValues::text(result, QStringLiteral("smtp_user"), QString()));
    if (isPresent(result, QStringLiteral("smtp_port")))
        p.setString(QStringLiteral("smtp_port"), ReplyValues::text(result, QStringLiteral("smtp_port"), QString()));
    // The SMTP password goes to `SecureStore`, not to the plain preferences.
    if (isPresent(result, QStringLiteral("smtp_pass")))
        co_await SecureStore::writeSmtpPass(ReplyValues::text(result, QStringLiteral("smtp_pass"), QString()));
    // `saved_email` is written only when remembering; otherwise the old value stays in place.
    if (remember)
        p.setString(QStringLiteral("saved_email"), email);
    const std::optional<QString> pass = remember ? std::optional<QString>(password) : std::nullopt;
    // The saved-password entry is written on every sign-in, holding the password when remembering
    // and an empty optional otherwise.
    co_await SecureStore::_write(SecureStore::savedPassKey, pass);
    // `remember_me` is written last, after the secure write has completed.
    p.setBool(QStringLiteral("remember_me"), remember);
}

QCoro::Task<void> LoginScreen::_login()
{
    // The guard blocks repeated sign-ins and any sign-in before `_open` has finished.
    if (_isLoading || !_opened)
        co_return;
    // Emptiness is checked on the raw text, before any trimming.
    if (_emailField->text().isEmpty() || _passwordField->text().isEmpty()) {
        SnackBar::show(this, ::tr(QStringLiteral("Missing Email/Password")));
        co_return;
    }
    QPointer<LoginScreen> self(this);
    // The status text is set before loading starts, so the first repaint of the disabled button
    // already shows it.
    _setStatusText(QStringLiteral("Authenticating..."));
    _setLoading(true);

    const QString email = _emailField->text().trimmed().toLower();
    const QString password = _passwordField->text().trimmed();
    const QString deviceInfo = _getDeviceInfo();

    // Exceptions thrown by any of the awaited calls below are caught and shown as a sync error.
    try {
        const QVariantMap result = co_await ApiService::login(email, password, deviceInfo);
        if (!mounted(self))
            co_return;
        if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
            // The reply is saved to preferences before `SessionManager` loads the session from
            // them.
            co_await _storeSession(result, email, password);
            co_await SessionManager::instance().loadSession();
            if (!mounted(self))
                co_return;
            _setStatusText(QStringLiteral("Downloading product history..."));
            const int restored = co_await ProductRestoreService::restoreForUser(email);
            if (!mounted(self))
                co_return;
            // The status shows the restored count, for example "Restored 12 items. Launching...".
            _setStatusText(QStringLiteral("Restored %1 items. Launching...").arg(restored));
            // Keeps the status visible on the button for `kLaunchDelayMs` before the screen
            // changes.
            co_await QCoro::sleepFor(std::chrono::milliseconds(kLaunchDelayMs));
            if (!mounted(self))
                co_return;
            if (Navigator *nav = navigator())
                nav->replace(new MainScreen());
        } else {
            // Uses the server message when the key exists, otherwise "Login Failed".
            const QString message = result.contains(QStringLiteral("message"))
                                        ? ReplyValues::text(result, QStringLiteral("message"), QString())
                                        : QStringLiteral("Login Failed");
            // Any message containing "not verified", such as "Email not verified", pushes the
            // verification screen for the trimmed, lower-cased address; the sign-in screen stays
            // beneath it.
            if (message.contains(QLatin1String("not verified"))) {
                SnackBar::show(this, ::tr(QStringLiteral("Account not verified. Redirecting...")),
                               SnackBar::Kind::Warning);
                if (Navigator *nav = navigator())
                    nav->push(new VerificationScreen(email));
            } else {
                SnackBar::show(this, ::tr(message), SnackBar::Kind::Error);
            }
        }
    } catch (const std::exception &e) {
        // The exception text is appended to the "Sync Error: " prefix and shown for
        // `kSyncErrorSnackMs`.
        if (mounted(self))
            SnackBar::show(this, ::tr(QStringLiteral("Sync Error: ") + QString::fromUtf8(e.what())),
                           SnackBar::Kind::Error, kSyncErrorSnackMs);
    }
    // This is reached after success, failure and exceptions alike. The loading state is cleared
    // only if the screen still exists, since `replace` may have removed it.
    if (mounted(self))
        _setLoading(false);
}

// Registration is pushed on top of this screen, so leaving it returns here.
void LoginScreen::_openCreateAccount()
{
    if (Navigator *nav = navigator())
        nav->push(new CreateAccountScreen());
}

// Pushed on top of this screen; after a successful reset the reset screen pops itself and the user
// is back at sign-in.
void LoginScreen::_openForgotPassword()
{
    if (Navigator *nav = navigator())
        nav->push(new ForgotPasswordScreen());
}
