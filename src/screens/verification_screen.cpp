/*
 * Builds a row of kCodeLength one-digit boxes and sends their joined text for checking once all of
 * them are filled. Each box's edits go to _onBoxEdited, which keeps one digit per box, moves the
 * focus forward and spreads pasted codes through _fillFrom. The event filter adds select-on-focus
 * and Backspace-to-previous. _verifyCode runs at most one check at a time. On success it replaces
 * the navigation with a new sign-in screen; on failure it clears the boxes and shows the service's
 * message.
 */
#include "screens/verification_screen.h"

#include "app/navigator.h"
#include "app/theme.h"
#include "l10n/app_locale_controller.h"
#include "screens/login_screen.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QVBoxLayout>

VerificationScreen::VerificationScreen(const QString &email, QWidget *parent)
    : Screen(parent)
    , _email(email)
{
    setObjectName(QStringLiteral("verificationScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Verify Account"), true, this);
    connect(bar, &AppBar::backRequested, this, [this] {
        if (Navigator *nav = navigator())
            nav->popScreen(this);
    });
    outer->addWidget(bar);

    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(24, 32, 24, 24);
    v->setSpacing(24);
    _prompt = new QLabel(body);
    _prompt->setObjectName(QStringLiteral("verificationPrompt"));
    _prompt->setAlignment(Qt::AlignCenter);
    _prompt->setWordWrap(true);
    QFont f = _prompt->font();
    f.setPointSizeF(f.pointSizeF() * 1.15);
    _prompt->setFont(f);
    v->addWidget(_prompt);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // A box holds one digit; up to four are accepted so that a pasted code
    // arrives whole and can be spread over the boxes.
    const QRegularExpression digits(QStringLiteral("[0-9]{0,%1}").arg(kCodeLength));
    for (int i = 0; i < kCodeLength; ++i) {
        auto *box = new QLineEdit(body);
        box->setObjectName(QStringLiteral("codeBox%1").arg(i));
        box->setAlignment(Qt::AlignCenter);
        box->setFixedSize(56, 64);
        box->setMaxLength(kCodeLength);
        box->setValidator(new QRegularExpressionValidator(digits, box));
        box->setInputMethodHints(Qt::ImhDigitsOnly);
        box->setStyleSheet(QStringLiteral("QLineEdit { font-size: 26px; font-weight: bold; border: 1px solid #BDBDBD;"
                                          " border-radius: 6px; }"
                                          "QLineEdit:focus { border: 2px solid %1; }")
                               .arg(Theme::primary.name()));
        // The screen filters every box's events, and eventFilter finds the box by its place in
        // _boxes.
        box->installEventFilter(this);
        // textEdited fires only for user edits, not for setText, so the setText calls in
        // _onBoxEdited and _fillFrom do not re-enter this handler.
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString &text) { _onBoxEdited(i, text); });
        // Enter in any box tries a check; _verifyCode returns at once while the code is
        // incomplete.
        connect(box, &QLineEdit::returnPressed, this, [this] { _verifyCode(); });
        _boxes.append(box);
        row->addWidget(box);
        if (i + 1 < kCodeLength)
            row->addStretch(1);
    }
    row->addStretch(1);
    auto *rowHolder = new QWidget(body);
    rowHolder->setMaximumWidth(360);
    rowHolder->setLayout(row);
    v->addWidget(rowHolder, 0, Qt::AlignHCenter);

    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("verifyProgress"));
    // A 0..0 range makes the bar an endless busy indicator, shown only while a check is running.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedSize(160, 6);
    _progress->hide();
    v->addWidget(_progress, 0, Qt::AlignHCenter);
    v->addStretch(1);
    outer->addWidget(body, 1);

    // Escape re-emits the app bar's backRequested, so it pops the screen just as the back button
    // does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, bar, &AppBar::backRequested);

    // The first box takes the focus whenever the screen itself is given it.
    setFocusProxy(_boxes.first());
    retranslate();
}

// Empty boxes add nothing, so a partly filled row gives a shorter string, such as "12" with two
// boxes filled. For that reason _verifyCode checks the length.
QString VerificationScreen::code() const
{
    QString joined;
    for (QLineEdit *box : _boxes)
        joined += box->text();
    return joined;
}

void VerificationScreen::changeEvent(QEvent *event)
{
    // A language switch rebuilds the prompt in the new language.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    Screen::changeEvent(event);
}

void VerificationScreen::retranslate()
{
    _prompt->setText(::tr(QStringLiteral("Enter the 4-digit code sent to ") + _email));
}

bool VerificationScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Typing into a filled box replaces its digit; Backspace in an empty box
    // goes back to the previous one.
    if (event->type() == QEvent::FocusIn) {
        // Queued so that select-all runs after the box has finished its own focus handling. With
        // the digit selected, the next key replaces it and the text stays one character long.
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QMetaObject::invokeMethod(box, &QLineEdit::selectAll, Qt::QueuedConnection);
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int index = _boxes.indexOf(qobject_cast<QLineEdit *>(watched));
        // Applies only to boxes after the first, and only when they are empty. Backspace in a box
        // with a digit deletes it normally, and in the first box it does nothing extra.
        if (index > 0 && key->key() == Qt::Key_Backspace && _boxes.at(index)->text().isEmpty()) {
            _boxes.at(index - 1)->setFocus();
            _boxes.at(index - 1)->clear();
            // The event is consumed, so the empty box gets no Backspace of its own.
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

void VerificationScreen::_onBoxEdited(int index, const QString &text)
{
    QLineEdit *box = _boxes.at(index);
    if (text.isEmpty())
        return;
    // Four digits at once in any box are treated as a whole code and fill from the first box;
    // pasting into the third box still fills boxes 0 to 3.
    if (text.size() == kCodeLength) {
        // A whole code pasted into any box.
        _fillFrom(0, text);
        return;
    }
    if (text.size() == 2) {
        // A digit typed next to the one already there replaces it.
        const int cursor = box->cursorPosition();
        // cursorPosition is just after the digit typed. With "3" and the cursor at the end, typing
        // 7 gives "37" with cursor 2, so mid(1, 1) keeps "7". Typing at the start gives cursor 1,
        // so index 0 keeps the new digit.
        box->setText(text.mid(qBound(0, cursor - 1, 1), 1));
    } else if (text.size() == 3) {
        // Part of a code pasted: it spreads from this box on.
        _fillFrom(index, text);
        return;
    }
    // After a single or replaced digit the focus moves on; in the last box the check starts
    // instead.
    if (index + 1 < kCodeLength)
        _boxes.at(index + 1)->setFocus();
    else
        _verifyCode();
}

// Writes one character per box from index on and drops what does not fit. For example, "123" from
// box 2 fills boxes 2 and 3 with "1" and "2". Reaching the end focuses the last box and tries a
// check; otherwise the focus waits on the first box not written.
void VerificationScreen::_fillFrom(int index, const QString &digits)
{
    int i = index;
    for (const QChar c : digits) {
        if (i >= kCodeLength)
            break;
        _boxes.at(i++)->setText(QString(c));
    }
    if (i >= kCodeLength) {
        _boxes.last()->setFocus();
        _verifyCode();
    } else {
        _boxes.at(i)->setFocus();
    }
}

void VerificationScreen::_setVerifying(bool verifying)
{
    _isVerifying = verifying;
    _progress->setVisible(verifying);
}

QCoro::Task<void> VerificationScreen::_verifyCode()
{
    const QString joined = code();
    // An incomplete code is ignored, and so is a second request while one is in flight; Enter
    // pressed twice sends once.
    if (joined.size() != kCodeLength || _isVerifying)
        co_return;
    // The screen can be closed while the request runs. The guarded pointer lets mounted() tell, so
    // nothing below touches a screen that is gone.
    QPointer<VerificationScreen> self(this);
    _setVerifying(true);
    const QVariantMap result = co_await ApiService::verifyEmail(_email, joined);
    if (!mounted(self))
        co_return;
    if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        SnackBar::show(this, ::tr(QStringLiteral("Account verified! You may now log in.")), SnackBar::Kind::Success);
        // Success goes to a new sign-in screen through replaceAll, so this screen does not stay
        // behind it.
        if (Navigator *nav = navigator())
            nav->replaceAll(new LoginScreen());
        co_return;
    }
    // A failed check clears every box and returns to the first, so the next code is typed from
    // scratch.
    _setVerifying(false);
    for (QLineEdit *box : _boxes)
        box->clear();
    _boxes.first()->setFocus();
    // The service's message is shown when present and non-null; otherwise a fixed fallback is
    // shown.
    const QVariant message = result.value(QStringLiteral("message"));
    SnackBar::show(this,
                   message.isValid() && !message.isNull() ? ::tr(message.toString())
                                                          : ::tr(QStringLiteral("Invalid Code.")),
                   SnackBar::Kind::Error);
}
